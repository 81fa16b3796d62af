#include "SyntheticStyle.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QHash>
#include <QImage>
#include <QPainter>

#include <cmath>

namespace {

constexpr int rowsPerItalicStep = 3;

// Asked at every text draw; the answer for a family never changes.
bool bitmapFace(const QFont &font)
{
    static QHash<QString, bool> known;
    const QString family = font.family();
    const auto found = known.constFind(family);
    if (found != known.constEnd())
        return found.value();
    const bool bitmap = !QFontDatabase::isSmoothlyScalable(QFontInfo(font).family());
    known.insert(family, bitmap);
    return bitmap;
}

int baselineIn(const QRect &rect, int flags, const QFontMetrics &metrics)
{
    int top = 0;
    if (flags & Qt::AlignBottom)
        top = rect.height() - metrics.height();
    else if (flags & Qt::AlignVCenter)
        top = (rect.height() - metrics.height()) / 2;
    return top + metrics.ascent();
}

} // namespace

bool needsSyntheticStyle(const QFont &font)
{
    return (font.bold() || font.italic()) && bitmapFace(font);
}

QFont withSyntheticAdvance(QFont font)
{
    if (font.bold() && bitmapFace(font))
        font.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    return font;
}

void SyntheticStyle::drawItemText(QPainter *painter, const QRect &rect, int flags,
                                  const QPalette &palette, bool enabled, const QString &text,
                                  QPalette::ColorRole textRole) const
{
    const QFont font = painter->font();
    if (text.isEmpty() || !needsSyntheticStyle(font)) {
        QProxyStyle::drawItemText(painter, rect, flags, palette, enabled, text, textRole);
        return;
    }
    const bool bold = font.bold();
    if (!font.italic()) {
        QProxyStyle::drawItemText(painter, rect, flags, palette, enabled, text, textRole);
        QProxyStyle::drawItemText(painter, rect.translated(1, 0), flags, palette, enabled, text,
                                  textRole);
        return;
    }

    // Italic: draw upright into a transparent image, then copy it row by row
    // with each row's shift growing with its height above the baseline.
    QImage upright(rect.size(), QImage::Format_ARGB32_Premultiplied);
    upright.fill(Qt::transparent);
    {
        QPainter imagePainter(&upright);
        imagePainter.setFont(font);
        imagePainter.setPen(painter->pen());
        const QRect local(QPoint(0, 0), rect.size());
        QProxyStyle::drawItemText(&imagePainter, local, flags, palette, enabled, text, textRole);
        if (bold)
            QProxyStyle::drawItemText(&imagePainter, local.translated(1, 0), flags, palette,
                                      enabled, text, textRole);
    }
    const int baseline = baselineIn(rect, flags, QFontMetrics(font));
    for (int y = 0; y < upright.height(); ++y) {
        const int shift = static_cast<int>(
            std::floor(double(baseline - 1 - y) / rowsPerItalicStep));
        painter->drawImage(QPoint(rect.x() + shift, rect.y() + y), upright,
                           QRect(0, y, upright.width(), 1));
    }
}
