/*
 * Lays a form out for a density in one pass: it picks the window font, gives it to the form and
 * its controls, derives one fraction from the resulting text height, the density or the widest
 * text, and scales the geometry by it. The fraction stays a pair of integers throughout, so each
 * length is rounded once, from its design value. The geometry is scaled in place, so a form must
 * still have its design size when it is passed in.
 */
#include "FormScaling.h"

#include "WindowFont.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QStyle>
#include <QWidget>

#include <cstdlib>

namespace FormScaling {

int scaled(int value, int numerator, int denominator)
{
    // The product is taken in 64 bits, and rounding works on magnitudes so that both signs round
    // alike: -5 * 1 / 2 gives (5 + 1) / 2 = 3, then -3. The denominator must not be zero.
    const long long product = static_cast<long long>(value) * numerator;
    const long long half = std::llabs(denominator) / 2;
    const bool negative = (product < 0) != (denominator < 0);
    const long long magnitude = (std::llabs(product) + half) / std::llabs(denominator);
    return static_cast<int>(negative ? -magnitude : magnitude);
}

QRect scaledEdges(const QRect &rect, int numerator, int denominator)
{
    // At 3/2, a control at x 5 of width 5 gets edges 8 and 15, so width 7, and a neighbour
    // starting at 10 also lands on 15. Scaling the width by itself would give 8 and overlap it.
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

int syntheticOverhang(const QFont &font)
{
    if (!needsSyntheticStyle(font))
        return 0;
    // A synthesised bold italic 13 px high gets 1 + 6 = 7 px.
    int overhang = font.bold() ? 1 : 0;
    if (font.italic())
        overhang += (QFontMetrics(font).height() - 1) / 2;
    return overhang;
}

QSize fittedLabelSize(const QLabel *label)
{
    const QFontMetrics metrics(label->font());
    return QSize(metrics.horizontalAdvance(label->text()) + syntheticOverhang(label->font()),
                 metrics.height());
}

namespace {

// A true result also means the control is a QLabel, which the static casts below rely on.
bool autoSized(const QWidget *control)
{
    const auto *label = qobject_cast<const QLabel *>(control);
    return label && label->frameShape() == QFrame::NoFrame;
}

// A check box's indicator and the space after it, at the design scale: they
// grow with the form as the box's room does.
int indicatorPart(const QCheckBox *box)
{
    const QStyle *style = box->style();
    return style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, box)
           + style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, box);
}

// Raises numerator/denominator to the largest ratio of a text's width to the
// design width that holds it.
void widenForTexts(const QList<QWidget *> &controls, int &numerator, int &denominator)
{
    // Fractions are compared by cross-multiplying, without rounding. From 13/13, a text of 60 px
    // in a room of 50 gives 780 > 650, so the ratio becomes 60/50.
    for (const QWidget *control : controls) {
        int needed = 0;
        int room = control->width();
        if (autoSized(control)) {
            needed = fittedLabelSize(static_cast<const QLabel *>(control)).width();
        } else if (const auto *box = qobject_cast<const QCheckBox *>(control);
                   box && !box->text().isEmpty()) {
            // The indicator part is taken from both sides, leaving the caption's width against the
            // caption's room.
            const int part = indicatorPart(box);
            needed = box->sizeHint().width() - part;
            room -= part;
        }
        if (needed > 0 && room > 0
            && static_cast<long long>(needed) * denominator
                   > static_cast<long long>(room) * numerator) {
            numerator = needed;
            denominator = room;
        }
    }
}

// Whether a form scaled by height / designTextHeight is more than
// sizeTolerancePerMille from its size at the density.
bool offItsSize(int height, int dotsPerInch)
{
    // Both sides carry the factor 13 * 96, which avoids a division. At 108 dpi a height of 16
    // gives 1536 against 1404, and 132000 > 105300 counts as off.
    const long long bySize = static_cast<long long>(height) * designDensity;
    const long long byDensity = static_cast<long long>(designTextHeight) * dotsPerInch;
    return std::llabs(bySize - byDensity) * 1000 > byDensity * sizeTolerancePerMille;
}

} // namespace

Scale scaleForm(QWidget *form, int dotsPerInch, int devicePixelRatio)
{
    const bool classic = windowFace().bitmap;
    if (!classic)
        dotsPerInch = qBound(lowestDensity, dotsPerInch, highestDensity);
    int characterHeight = characterHeightAt(dotsPerInch);
    QFont windowFont = formFont(characterHeight);
    bool byDensity = false;
    if (classic && devicePixelRatio > 1 && offItsSize(textHeight(windowFont), dotsPerInch)) {
        byDensity = true;
        // The largest strike no taller than the density asks: the text
        // keeps to the room the form gives it.
        while (characterHeight > 1
               && static_cast<long long>(textHeight(windowFont)) * designDensity
                      > static_cast<long long>(designTextHeight) * dotsPerInch)
            windowFont = formFont(--characterHeight);
    }
    // Set before the controls are looked at, since those without a font of their own inherit it
    // and are measured with it below.
    form->setFont(windowFont);
    const int height = textHeight(windowFont);
    const int ownFontHeight = scaled(designCharacterHeight, height, designTextHeight);

    const QList<QWidget *> controls = form->findChildren<QWidget *>();
    for (QWidget *control : controls) {
        // Only bold and italic survive from a control's own font; its height is replaced. With a
        // text height of 16 it becomes 11 * 16 / 13, rounded to 14.
        if (control->testAttribute(Qt::WA_SetFont)) {
            const QFont own = control->font();
            control->setFont(formFont(ownFontHeight, own.bold(), own.italic()));
        }
    }

    int numerator = byDensity ? dotsPerInch : height;
    int denominator = byDensity ? designDensity : designTextHeight;
    // Needs the new fonts but the old geometry: it compares texts at their final size with design
    // widths.
    if (!classic)
        widenForTexts(controls, numerator, denominator);
    if (numerator != denominator) {
        for (QWidget *control : controls)
            control->setGeometry(scaledEdges(control->geometry(), numerator, denominator));
        form->resize(scaledSize(form->size(), numerator, denominator));
    }

    // Comes last, as scaling the edges would overwrite the fitted sizes, and runs even when the
    // ratio is 1, because the fonts may have changed.
    for (QWidget *control : controls) {
        if (autoSized(control))
            control->resize(fittedLabelSize(static_cast<QLabel *>(control)));
    }
    return {numerator, denominator};
}

} // namespace FormScaling
