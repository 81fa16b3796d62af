#include "SyntheticStyle.h"

#include "ClassicPushButton.h"
#include "Mnemonic.h"
#include "WindowFont.h"

#include <QFrame>
#include <QFontMetrics>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QStyleOption>
#include <QWidget>

#include <cmath>

namespace {

constexpr int rowsPerItalicStep = 3;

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

// The check box's square: 12 px at the design scale and 1 px more, so that
// its mark has a centre pixel (13, 16 and 19 px at 96, 120 and 144 dpi).
int indicatorSize(FormScaling::Scale scale)
{
    return scale.of(12) + 1;
}

// The classic face's largest strike.
constexpr int largestStrike = 20;

// The classic toolkit centres a caption on a cell 1 px taller than the 16
// and 20-px strikes, and its check box's focus rectangle holds a caption
// 1 px taller than the 20-px strike (measured against the reference drawing
// at 96, 120 and 144 dpi: tests/ui/tst_classicreference.cpp).
int centringHeight(const QFontMetrics &metrics)
{
    const int height = metrics.height();
    return height > FormScaling::designTextHeight ? height + 1 : height;
}

int focusedCaptionHeight(const QFontMetrics &metrics)
{
    const int height = metrics.height();
    return height >= largestStrike ? height + 1 : height;
}

// The check box's caption: after the square and half a "0" and 1 px more,
// as wide as its text, centred in the box's height.
QRect checkBoxCaption(const QStyleOptionButton &option, int indicator)
{
    const QFontMetrics &metrics = option.fontMetrics;
    const int left = indicator + metrics.horizontalAdvance(QLatin1Char('0')) / 2 + 1;
    const int top = (option.rect.height() - centringHeight(metrics)) / 2;
    return QRect(option.rect.x() + left, option.rect.y() + top,
                 metrics.horizontalAdvance(option.text), focusedCaptionHeight(metrics));
}

// The classic check mark in a square of n px: a short stroke down to the
// right and a long one up to it, each about n/3 px thick.
void drawCheckMark(QPainter *painter, const QPoint &origin, int n, const QColor &colour)
{
    const int thickness = (n + 2) / 3;
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            const int sum = x + y;
            const int difference = y - x;
            const bool shortStroke = difference >= thickness && sum >= thickness;
            const bool longStroke = sum >= n - 1;
            if (sum <= n + thickness - 2 && difference <= 2 * thickness - 1
                && (shortStroke || longStroke))
                painter->fillRect(origin.x() + x, origin.y() + y, 1, 1, colour);
        }
    }
}

// The sunken square: shadow and highlight outside, the darkest shadow and
// light inside, the well in the base colour.
void drawCheckBoxIndicator(QPainter *painter, const QStyleOption &option)
{
    const QPalette &palette = option.palette;
    const QRect r = option.rect;
    if (r.width() < 5 || r.height() < 5)
        return;
    const auto line = [painter](int x, int y, int w, int h, const QColor &colour) {
        painter->fillRect(x, y, w, h, colour);
    };
    line(r.left(), r.top(), r.width() - 1, 1, palette.color(QPalette::Dark));
    line(r.left(), r.top(), 1, r.height() - 1, palette.color(QPalette::Dark));
    line(r.left(), r.bottom(), r.width(), 1, palette.color(QPalette::Light));
    line(r.right(), r.top(), 1, r.height(), palette.color(QPalette::Light));
    line(r.left() + 1, r.top() + 1, r.width() - 3, 1, palette.color(QPalette::Shadow));
    line(r.left() + 1, r.top() + 1, 1, r.height() - 3, palette.color(QPalette::Shadow));
    line(r.left() + 1, r.bottom() - 1, r.width() - 2, 1, palette.color(QPalette::Midlight));
    line(r.right() - 1, r.top() + 1, 1, r.height() - 2, palette.color(QPalette::Midlight));
    const QRect well = r.adjusted(2, 2, -2, -2);
    const bool sunken = option.state & QStyle::State_Sunken;
    const bool enabled = option.state & QStyle::State_Enabled;
    painter->fillRect(well, sunken || !enabled ? palette.button() : palette.base());
    if (option.state & (QStyle::State_On | QStyle::State_NoChange))
        drawCheckMark(painter, well.topLeft() + QPoint(1, 1), well.width() - 2,
                      palette.color(enabled ? QPalette::Text : QPalette::Dark));
}

// The 1-px bevel of a panel: the top and left lines light (dark when
// sunken), the bottom and right lines the other colour. Drawn as whole
// pixels of the form, so that on a screen of more device pixels its corners
// stay square blocks.
void drawPanelBevel(QPainter *painter, const QRect &r, const QPalette &palette, bool sunken)
{
    const QColor light = palette.color(QPalette::Light);
    const QColor dark = palette.color(QPalette::Dark);
    drawClassicRing(painter, r, sunken ? dark : light, sunken ? light : dark);
}

// The dots lie where x + y is even in the control's own coordinates, as the
// classic toolkit aligns its pattern to the window drawn in; each dot
// inverts the face.
void drawFocusDots(QPainter *painter, const QRect &rect, const QColor &face)
{
    const QColor dot(255 - face.red(), 255 - face.green(), 255 - face.blue());
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const bool edge = y == rect.top() || y == rect.bottom() || x == rect.left()
                              || x == rect.right();
            if (edge && ((x + y) & 1) == 0)
                painter->fillRect(x, y, 1, 1, dot);
        }
    }
}

} // namespace

void SyntheticStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option,
                                   QPainter *painter, const QWidget *widget) const
{
    if (element == PE_IndicatorCheckBox && option) {
        drawCheckBoxIndicator(painter, *option);
        return;
    }
    if (element == PE_FrameFocusRect && option) {
        if ((option->state & State_KeyboardFocusChange)
            || proxy()->styleHint(SH_UnderlineShortcut, option, widget))
            drawFocusDots(painter, option->rect, option->palette.color(QPalette::Button));
        return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

// The caption centred on the button's cell as the classic toolkit centres it,
// 1 px right and down when pressed; the mnemonic's underline 1 px thick,
// 1 px below the baseline, as long as its character without the synthetic
// bold's extra pixel.
void SyntheticStyle::drawPushButtonCaption(QPainter *painter, const QStyleOptionButton &button,
                                           const QWidget *widget) const
{
    int mnemonic = -1;
    const QString plain = withoutMnemonic(button.text, &mnemonic);
    const QFontMetrics metrics = button.fontMetrics;
    const int width = metrics.horizontalAdvance(plain);
    // The default button's frame moves the cell: the caption is then centred
    // on the strike's own height.
    const bool framed = (button.state & (State_HasFocus | State_Sunken | State_On))
                        || (button.features & QStyleOptionButton::DefaultButton);
    const int cell = framed ? metrics.height() : centringHeight(metrics);
    QRect caption((button.rect.width() - width) / 2, (button.rect.height() - cell) / 2, width,
                  metrics.height());
    caption.translate(button.rect.topLeft());
    if (button.state & (State_Sunken | State_On))
        caption.translate(pixelMetric(PM_ButtonShiftHorizontal, &button, widget),
                          pixelMetric(PM_ButtonShiftVertical, &button, widget));
    const bool enabled = button.state & State_Enabled;
    drawItemText(painter, caption, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                 button.palette, enabled, plain, QPalette::ButtonText);
    if (mnemonic < 0 || !proxy()->styleHint(SH_UnderlineShortcut, &button, widget))
        return;
    QFont upright = painter->font();
    upright.setLetterSpacing(QFont::AbsoluteSpacing, 0);
    const QFontMetrics plainMetrics(upright);
    const int x = caption.x() + metrics.horizontalAdvance(plain.left(mnemonic));
    const int length = plainMetrics.horizontalAdvance(plain.at(mnemonic));
    painter->fillRect(x, caption.y() + metrics.ascent() + 1, length, 1,
                      button.palette.color(enabled ? QPalette::ButtonText : QPalette::Dark));
}

// Qt's own check box asks its own style, not this one, where its parts go.
void SyntheticStyle::drawCheckBox(QPainter *painter, const QStyleOptionButton &box,
                                  const QWidget *widget) const
{
    QStyleOptionButton part = box;
    part.rect = subElementRect(SE_CheckBoxIndicator, &box, widget);
    proxy()->drawPrimitive(PE_IndicatorCheckBox, &part, painter, widget);
    if (!box.text.isEmpty())
        proxy()->drawItemText(painter, subElementRect(SE_CheckBoxContents, &box, widget),
                              Qt::AlignLeft | Qt::AlignTop | Qt::TextShowMnemonic
                                  | Qt::TextSingleLine,
                              box.palette, box.state & State_Enabled, box.text,
                              QPalette::WindowText);
    if (box.state & State_HasFocus) {
        QStyleOptionFocusRect focus;
        focus.QStyleOption::operator=(box);
        focus.rect = subElementRect(SE_CheckBoxFocusRect, &box, widget);
        proxy()->drawPrimitive(PE_FrameFocusRect, &focus, painter, widget);
    }
}

int SyntheticStyle::pixelMetric(PixelMetric metric, const QStyleOption *option,
                                const QWidget *widget) const
{
    if (const int fixed = fixedMetric(metric); fixed >= 0)
        return fixed;
    if (metric == PM_IndicatorWidth || metric == PM_IndicatorHeight)
        return indicatorSize(m_scale);
    if (const int design = designMetric(metric); design >= 0)
        return m_scale.of(design);
    return QProxyStyle::pixelMetric(metric, option, widget);
}

QRect SyntheticStyle::subElementRect(SubElement element, const QStyleOption *option,
                                     const QWidget *widget) const
{
    if (option && (element == SE_PushButtonFocusRect || element == SE_PushButtonContents))
        return classicPushButtonFocusRect(option->rect);
    const auto *box = qstyleoption_cast<const QStyleOptionButton *>(option);
    if (box && element == SE_CheckBoxIndicator) {
        const int size = indicatorSize(m_scale);
        // Without a caption the square sits 1 px above the centre of an odd
        // room; with one, it is centred on the caption and 1 px higher
        // (measured against the reference drawing).
        int top = (box->rect.height() - size - 1) / 2;
        if (!box->text.isEmpty()) {
            const QRect caption = checkBoxCaption(*box, size);
            top = caption.top() - box->rect.top() - 1 + (caption.height() - size) / 2;
        }
        return visualRect(box->direction, box->rect,
                          QRect(box->rect.x(), box->rect.y() + qMax(0, top), size, size));
    }
    // A box without a caption marks the focus on its inner ring.
    if (box && box->text.isEmpty() && element == SE_CheckBoxFocusRect)
        return subElementRect(SE_CheckBoxIndicator, option, widget).adjusted(1, 1, -1, -1);
    if (box && !box->text.isEmpty()
        && (element == SE_CheckBoxContents || element == SE_CheckBoxFocusRect)) {
        const QRect caption = checkBoxCaption(*box, indicatorSize(m_scale));
        const QRect rect = element == SE_CheckBoxContents ? caption
                                                           : caption.adjusted(-1, -1, 1, 1);
        return visualRect(box->direction, box->rect, rect);
    }
    return QProxyStyle::subElementRect(element, option, widget);
}

void SyntheticStyle::drawControl(ControlElement element, const QStyleOption *option,
                                 QPainter *painter, const QWidget *widget) const
{
    const auto *frame = qstyleoption_cast<const QStyleOptionFrame *>(option);
    if (element == CE_ShapedFrame && frame && frame->frameShape == QFrame::Panel
        && frame->lineWidth == 1 && (frame->state & (State_Raised | State_Sunken))) {
        drawPanelBevel(painter, frame->rect, frame->palette, frame->state & State_Sunken);
        return;
    }
    const auto *button = qstyleoption_cast<const QStyleOptionButton *>(option);
    if (button && element == CE_CheckBox) {
        drawCheckBox(painter, *button, widget);
        return;
    }
    if (!button || (element != CE_PushButton && element != CE_PushButtonBevel)) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    // A button that holds its window's focus stays the default button while
    // the window is inactive: the frame stays, the focus rectangle goes.
    QStyleOptionButton shown = *button;
    if (widget && widget->window()->focusWidget() == widget)
        shown.features |= QStyleOptionButton::DefaultButton;
    drawClassicPushButtonBevel(painter, shown);
    if (element == CE_PushButtonBevel)
        return;
    drawPushButtonCaption(painter, shown, widget);
    if (shown.state & State_HasFocus) {
        QStyleOptionFocusRect focus;
        focus.QStyleOption::operator=(shown);
        focus.rect = subElementRect(SE_PushButtonFocusRect, &shown, widget);
        drawPrimitive(PE_FrameFocusRect, &focus, painter, widget);
    }
}

// A bitmap face on a device of more than one pixel per unit: Qt would draw
// the strike's glyphs at their own size, spaced for the larger one. The text
// is drawn 1:1 into an image and magnified without smoothing, each pixel of
// the strike a block of whole device pixels. Can go when Qt draws a strike at
// a ratio of n as n x n blocks of its pixels (tst_density and tst_golden at
// 192 and 288 dpi without the image).
void SyntheticStyle::drawUprightText(QPainter *painter, const QRect &rect, int flags,
                                     const QPalette &palette, bool enabled, const QString &text,
                                     QPalette::ColorRole textRole) const
{
    // The device painted on: a widget's painting may be redirected to an
    // image of another ratio (QWidget::render).
    const QPaintEngine *engine = painter->paintEngine();
    const QPaintDevice *device = engine && engine->paintDevice() ? engine->paintDevice()
                                                                 : painter->device();
    if (!device || device->devicePixelRatio() <= 1.0 || !bitmapFace(painter->font())) {
        QProxyStyle::drawItemText(painter, rect, flags, palette, enabled, text, textRole);
        return;
    }
    // Room for glyphs that reach past the rectangle, as they may when drawn
    // directly.
    const int margin = QFontMetrics(painter->font()).height();
    QImage strike(rect.size().grownBy(QMargins(margin, margin, margin, margin)),
                  QImage::Format_ARGB32_Premultiplied);
    strike.fill(Qt::transparent);
    {
        QPainter strikePainter(&strike);
        strikePainter.setFont(painter->font());
        strikePainter.setPen(painter->pen());
        QProxyStyle::drawItemText(&strikePainter,
                                  QRect(QPoint(margin, margin), rect.size()), flags, palette,
                                  enabled, text, textRole);
    }
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter->drawImage(rect.topLeft() - QPoint(margin, margin), strike);
    painter->restore();
}

void SyntheticStyle::drawItemText(QPainter *painter, const QRect &rect, int flags,
                                  const QPalette &palette, bool enabled, const QString &text,
                                  QPalette::ColorRole textRole) const
{
    const QFont font = painter->font();
    if (text.isEmpty() || !needsSyntheticStyle(font)) {
        drawUprightText(painter, rect, flags, palette, enabled, text, textRole);
        return;
    }
    const bool bold = font.bold();
    if (!font.italic()) {
        drawUprightText(painter, rect, flags, palette, enabled, text, textRole);
        drawUprightText(painter, rect.translated(1, 0), flags, palette, enabled, text, textRole);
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
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
    for (int y = 0; y < upright.height(); ++y) {
        const int shift = static_cast<int>(
            std::floor(double(baseline - 1 - y) / rowsPerItalicStep));
        painter->drawImage(QPoint(rect.x() + shift, rect.y() + y), upright,
                           QRect(0, y, upright.width(), 1));
    }
    painter->restore();
}
