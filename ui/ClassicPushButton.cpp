/*
 * Paints a push button's face and its edges as nested one-pixel rings, from the outside in. After
 * each ring that has another inside it the rectangle shrinks by a pixel, so the default frame
 * pushes the raised edge inward.
 */
#include "ClassicPushButton.h"

#include <QPainter>
#include <QStyleOption>

namespace {

// One pixel of default frame and two of raised edge take up offsets 0 to 2, so the focus rectangle
// starts at 3.
constexpr int focusInset = 3;

// A 1-px ring: the top and left lines in one colour, the bottom and right
// lines, corners included, in the other.
void ring(QPainter *painter, const QRect &rect, const QColor &topLeft, const QColor &bottomRight)
{
    const int left = rect.left();
    const int top = rect.top();
    painter->fillRect(left, top, rect.width() - 1, 1, topLeft);
    painter->fillRect(left, top, 1, rect.height() - 1, topLeft);
    painter->fillRect(left, rect.bottom(), rect.width(), 1, bottomRight);
    painter->fillRect(rect.right(), top, 1, rect.height(), bottomRight);
}

} // namespace

void drawClassicPushButtonBevel(QPainter *painter, const QStyleOptionButton &option)
{
    const QPalette &palette = option.palette;
    const bool pressed = option.state & (QStyle::State_Sunken | QStyle::State_On);
    // A pressed or checked button gets the outer frame even without the focus.
    const bool isDefault = pressed || (option.state & QStyle::State_HasFocus)
                           || (option.features & QStyleOptionButton::DefaultButton);
    QRect rect = option.rect;
    painter->fillRect(rect, palette.button());
    // Too small for a ring: the face alone is drawn.
    if (rect.width() < 2 || rect.height() < 2)
        return;
    if (isDefault) {
        ring(painter, rect, windowFrameColour(palette), windowFrameColour(palette));
        rect.adjust(1, 1, -1, -1);
    }
    if (pressed) {
        ring(painter, rect, palette.color(QPalette::Dark), palette.color(QPalette::Dark));
        return;
    }
    ring(painter, rect, palette.color(QPalette::Light), palette.color(QPalette::Shadow));
    rect.adjust(1, 1, -1, -1);
    ring(painter, rect, palette.color(QPalette::Midlight), palette.color(QPalette::Dark));
}

QColor windowFrameColour(const QPalette &palette)
{
    return palette.color(QPalette::WindowText);
}

QRect classicPushButtonFocusRect(const QRect &button)
{
    // A 75 by 25 button gives a 69 by 19 rectangle.
    return button.adjusted(focusInset, focusInset, -focusInset, -focusInset);
}
