#include "FormScaling.h"

#include <cstdlib>

namespace FormScaling {

int scaled(int value, int numerator, int denominator)
{
    const long long product = static_cast<long long>(value) * numerator;
    const long long half = std::llabs(denominator) / 2;
    const bool negative = (product < 0) != (denominator < 0);
    const long long magnitude = (std::llabs(product) + half) / std::llabs(denominator);
    return static_cast<int>(negative ? -magnitude : magnitude);
}

QRect scaledEdges(const QRect &rect, int numerator, int denominator)
{
    const int left = scaled(rect.x(), numerator, denominator);
    const int top = scaled(rect.y(), numerator, denominator);
    const int right = scaled(rect.x() + rect.width(), numerator, denominator);
    const int bottom = scaled(rect.y() + rect.height(), numerator, denominator);
    return QRect(left, top, right - left, bottom - top);
}

QSize scaledSize(const QSize &size, int numerator, int denominator)
{
    return QSize(scaled(size.width(), numerator, denominator),
                 scaled(size.height(), numerator, denominator));
}

int characterHeightAt(int dotsPerInch)
{
    return scaled(designCharacterHeight, dotsPerInch, designDensity);
}

} // namespace FormScaling
