#pragma once

#include <QColor>
#include <QRect>

class QPainter;
class QPalette;
class QStyleOptionButton;

// The classic push button, with the system colours of the palette: highlight
// is QPalette::Light, light QPalette::Midlight, shadow QPalette::Dark and the
// darkest shadow QPalette::Shadow.
//
// At rest its raised edge lies on its outermost pixels: highlight top and
// left, the darkest shadow bottom and right, then light and shadow one pixel
// in. With the focus it is the default button: a frame in the window-frame
// colour on the outermost pixels and the raised edge inside it (the style
// marks a button that keeps its window's focus while the window is inactive
// as the default one: the frame stays, the focus rectangle goes). Pressed: that frame,
// a shadow frame inside it and a flat face. Each line is 1 px at every
// density. The caption and the focus rectangle are drawn over it.
void drawClassicPushButtonBevel(QPainter *painter, const QStyleOptionButton &option);

// A ring of 1 px inside rect: the top and left lines in one colour, the
// bottom and right lines, corners included, in the other. The push button's
// bevel and the panels' are drawn with it.
void drawClassicRing(QPainter *painter, const QRect &rect, const QColor &topLeft,
                     const QColor &bottomRight);

// The palette has no window-frame colour; the window text stands in (both
// are black in the classic scheme).
QColor windowFrameColour(const QPalette &palette);

// The dotted focus rectangle: 3 px inside the button at every density, just
// inside the default button's frame and raised edge.
QRect classicPushButtonFocusRect(const QRect &button);
