/*
 * Paints the button from the outside in: the face is filled first, then one-pixel rings are laid
 * over it, the rectangle shrinking by a pixel before the next ring. The focus rectangle is only
 * computed here, for the caller to draw.
 */
#include "ClassicPushButton.h"

#include <QPainter>
#include <QStyleOption>

namespace {

constexpr int focusInset = 3;

} // namespace

void drawClassicPushButtonBevel(QPainter *painter, const QStyleOptionButton &option)
{
    const QPalette &palette = option.palette;
    const bool pressed = option.state & (QStyle::State_Sunken | QStyle::State_On);
    // A pressed button counts as default even without the focus, so the shadow ring below always
    // lies inside a frame.
    const bool isDefault = pressed || (option.state & QStyle::State_HasFocus)
                           || (option.features & QStyleOptionButton::DefaultButton);
    QRect rect = option.rect;
    painter->fillRect(rect, palette.button());
    if (rect.width() < 2 || rect.height() < 2)
        return;
    if (isDefault) {
        drawClassicRing(painter, rect, windowFrameColour(palette), windowFrameColour(palette));
        rect.adjust(1, 1, -1, -1);
    }
    if (pressed) {
        drawClassicRing(painter, rect, palette.color(QPalette::Dark), palette.color(QPalette::Dark));
        return;
    }
    drawClassicRing(painter, rect, palette.color(QPalette::Light), palette.color(QPalette::Shadow));
    rect.adjust(1, 1, -1, -1);
    drawClassicRing(painter, rect, palette.color(QPalette::Midlight), palette.color(QPalette::Dark));
}

// Each pixel is filled once, so that a translucent colour is not laid
// twice on a corner.
void drawClassicRing(QPainter *painter, const QRect &rect, const QColor &topLeft,
                     const QColor &bottomRight)
{
    // The top-right and bottom-left corners go to bottomRight. For a 4 by 4 rect the fills cover
    // 3, 2, 4 and 3 pixels, the 12 of its border.
    const int left = rect.left();
    const int top = rect.top();
    painter->fillRect(left, top, rect.width() - 1, 1, topLeft);
    painter->fillRect(left, top + 1, 1, rect.height() - 2, topLeft);
    painter->fillRect(left, rect.bottom(), rect.width(), 1, bottomRight);
    painter->fillRect(rect.right(), top, 1, rect.height() - 1, bottomRight);
}

QColor windowFrameColour(const QPalette &palette)
{
    return palette.color(QPalette::WindowText);
}

QRect classicPushButtonFocusRect(const QRect &button)
{
    // A 75 by 25 button gives 69 by 19.
    return button.adjusted(focusInset, focusInset, -focusInset, -focusInset);
}
