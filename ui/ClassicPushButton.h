#pragma once

#include "FormScaling.h"

#include <QRect>

class QPainter;
class QStyleOptionButton;

// The classic push button, with the system colours of the palette: highlight
// is QPalette::Light, light QPalette::Midlight, shadow QPalette::Dark and the
// darkest shadow QPalette::Shadow.
//
// At rest its raised edge lies on its outermost pixels: highlight top and
// left, the darkest shadow bottom and right, then light and shadow one pixel
// in. With the focus it is the default button: a frame in the darkest shadow
// on the outermost pixels and the raised edge inside it. Pressed: that frame,
// a shadow frame inside it and a flat face. Each line is 1 px at every
// density. The caption and the focus rectangle are drawn over it.
void drawClassicPushButtonBevel(QPainter *painter, const QStyleOptionButton &option);

// The dotted focus rectangle: 4 px inside the button at the design scale,
// 1 px clear of the default button's frame and raised edge. The caption is
// centred in the same rectangle.
QRect classicPushButtonFocusRect(const QRect &button, FormScaling::Scale scale);
