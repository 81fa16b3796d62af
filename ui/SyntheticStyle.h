#pragma once

#include "FormScaling.h"

#include <QFont>
#include <QProxyStyle>

// The form's style. Where a bitmap face is asked for bold or italic
// (needsSyntheticStyle, WindowFont.h), the classic synthetic forms stand in:
// bold draws each glyph twice, 1 px apart; italic shifts the rows above the
// baseline right, one pixel every three rows. On a device of more than one
// pixel per unit, text in a bitmap face is drawn 1:1 and magnified without
// smoothing.
// Its metrics that scale (the check box's indicator, 12 px
// times the form's scale and 1 px more; the space before a caption, frame
// widths and margins) are the classic 96-dpi values times the form's scale,
// whatever the screen's density; the lines of a bevel, the default button's
// frame, the push button's focus inset (3 px) and a pressed caption's shift
// stay whole pixels. Push buttons are drawn as the classic push button
// (ClassicPushButton.h); check boxes as the classic check box: the sunken
// square with its check mark, the caption after half a "0", and the dotted
// focus rectangle around the caption (around the square's inner ring for a
// box without a caption).
//
// Focus rectangles are dotted where x + y is even in the control's own
// coordinates, each dot the inverted face colour.
class QStyleOptionButton;

class SyntheticStyle : public QProxyStyle
{
    Q_OBJECT

public:
    using QProxyStyle::QProxyStyle;

    // The scale the form was laid out with (FormScaling::scaleForm); until it
    // is set, the design scale.
    void setScale(FormScaling::Scale scale) { m_scale = scale; }
    FormScaling::Scale scale() const { return m_scale; }

    int pixelMetric(PixelMetric metric, const QStyleOption *option = nullptr,
                    const QWidget *widget = nullptr) const override;
    QRect subElementRect(SubElement element, const QStyleOption *option,
                         const QWidget *widget) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget = nullptr) const override;
    void drawItemText(QPainter *painter, const QRect &rect, int flags, const QPalette &palette,
                      bool enabled, const QString &text,
                      QPalette::ColorRole textRole = QPalette::NoRole) const override;

private:
    void drawUprightText(QPainter *painter, const QRect &rect, int flags,
                         const QPalette &palette, bool enabled, const QString &text,
                         QPalette::ColorRole textRole) const;
    void drawCheckBox(QPainter *painter, const QStyleOptionButton &box,
                      const QWidget *widget) const;
    void drawPushButtonCaption(QPainter *painter, const QStyleOptionButton &button,
                               const QWidget *widget) const;

    FormScaling::Scale m_scale;
};
