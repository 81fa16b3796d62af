#include "SyntheticStyle.h"

#include "ClassicPushButton.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QStyleOption>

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

// The classic metrics at the design density. Qt's own grow with the
// screen's density.
int designMetric(QStyle::PixelMetric metric)
{
    switch (metric) {
    case QStyle::PM_IndicatorWidth:
    case QStyle::PM_IndicatorHeight:
        return 13;
    case QStyle::PM_ExclusiveIndicatorWidth:
    case QStyle::PM_ExclusiveIndicatorHeight:
        return 12;
    case QStyle::PM_CheckBoxLabelSpacing:
    case QStyle::PM_RadioButtonLabelSpacing:
    case QStyle::PM_ButtonMargin:
        return 6;
    case QStyle::PM_DefaultFrameWidth:
    case QStyle::PM_FocusFrameHMargin:
    case QStyle::PM_FocusFrameVMargin:
        return 2;
    default:
        return -1;
    }
}

// Whole pixels at every density: the classic bevel's lines and the pressed
// caption's step.
int fixedMetric(QStyle::PixelMetric metric)
{
    switch (metric) {
    case QStyle::PM_ButtonDefaultIndicator:
    case QStyle::PM_ButtonShiftHorizontal:
    case QStyle::PM_ButtonShiftVertical:
        return 1;
    default:
        return -1;
    }
}

} // namespace

int SyntheticStyle::pixelMetric(PixelMetric metric, const QStyleOption *option,
                                const QWidget *widget) const
{
    if (const int fixed = fixedMetric(metric); fixed >= 0)
        return fixed;
    if (const int design = designMetric(metric); design >= 0)
        return m_scale.of(design);
    return QProxyStyle::pixelMetric(metric, option, widget);
}

QRect SyntheticStyle::subElementRect(SubElement element, const QStyleOption *option,
                                     const QWidget *widget) const
{
    if (option && (element == SE_PushButtonFocusRect || element == SE_PushButtonContents))
        return classicPushButtonFocusRect(option->rect, m_scale);
    return QProxyStyle::subElementRect(element, option, widget);
}

void SyntheticStyle::drawControl(ControlElement element, const QStyleOption *option,
                                 QPainter *painter, const QWidget *widget) const
{
    const auto *button = qstyleoption_cast<const QStyleOptionButton *>(option);
    if (!button || (element != CE_PushButton && element != CE_PushButtonBevel)) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    drawClassicPushButtonBevel(painter, *button);
    if (element == CE_PushButtonBevel)
        return;
    QStyleOptionButton label = *button;
    label.rect = subElementRect(SE_PushButtonContents, button, widget);
    QProxyStyle::drawControl(CE_PushButtonLabel, &label, painter, widget);
    if (button->state & State_HasFocus) {
        QStyleOptionFocusRect focus;
        focus.QStyleOption::operator=(*button);
        focus.rect = subElementRect(SE_PushButtonFocusRect, button, widget);
        drawPrimitive(PE_FrameFocusRect, &focus, painter, widget);
    }
}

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
