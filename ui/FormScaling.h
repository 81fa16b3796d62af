#pragma once

#include <QRect>
#include <QSize>

// The form is designed at 96 dpi for a window text height of 13 px (the
// height of "0" in the window font). At load the window font's character
// height is first multiplied by density/96; when the text height of the
// resulting font is not 13, every control's edges, the client size and each
// control font of its own are multiplied by new height/13.
namespace FormScaling {

constexpr int designDensity = 96;
constexpr int designTextHeight = 13;
constexpr int designCharacterHeight = 11;

// value * numerator / denominator, rounded to the nearest integer, halves
// away from zero.
int scaled(int value, int numerator, int denominator);

// Scales left and top, and right and bottom as edges, so that neighbouring
// controls stay neighbours.
QRect scaledEdges(const QRect &rect, int numerator, int denominator);
QSize scaledSize(const QSize &size, int numerator, int denominator);

// The window font's character height at the given density.
int characterHeightAt(int dotsPerInch);

} // namespace FormScaling
