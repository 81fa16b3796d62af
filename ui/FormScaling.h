#pragma once

#include <QRect>
#include <QSize>

class QFont;
class QLabel;
class QWidget;

// The form is designed at 96 dpi for a window text height of 13 px (the
// height of "0" in the window font). At load the window font's character
// height is first multiplied by density/96; when the text height of the
// resulting font is not 13, every control's edges, the client size and each
// control font of its own are multiplied by new height/13. Labels then fit
// their texts again.
namespace FormScaling {

constexpr int designDensity = 96;
constexpr int designTextHeight = 13;
constexpr int designCharacterHeight = 11;

// The classic face has strikes for 96 to 144 dpi and no others, so the form
// never gets smaller or larger than at those densities. An outline face
// stands in over the same range. From 192 dpi on Qt's whole device pixel
// ratio, floor(dpi / 96), magnifies the form (TApplication), and the density
// the form is laid out for is dpi / ratio.
constexpr int lowestDensity = 96;
constexpr int highestDensity = 144;

// How far from its size at the density, in per mille, a form magnified by a
// device pixel ratio of 2 or more may be: 8 % less the half per cent that
// rounding the logical density (dpi / ratio) to a whole dpi can add.
constexpr int sizeTolerancePerMille = 75;

// value * numerator / denominator, rounded to the nearest integer, halves
// away from zero.
int scaled(int value, int numerator, int denominator);

// Scales left and top, and right and bottom as edges, so that neighbouring
// controls stay neighbours.
QRect scaledEdges(const QRect &rect, int numerator, int denominator);
QSize scaledSize(const QSize &size, int numerator, int denominator);

// The factor a form is laid out with. Every length of the design, the
// style's metrics among them, becomes length * numerator / denominator,
// rounded as scaled() rounds.
struct Scale
{
    int numerator = 1;
    int denominator = 1;

    int of(int designLength) const { return scaled(designLength, numerator, denominator); }
};

// The window font's character height at the given density.
int characterHeightAt(int dotsPerInch);

// What a label's auto-size adds to the advance of its text, as the classic
// label does for a synthesised style: 1 px for the bold's second stroke, and
// for italic the slant, the top row sheared (height - 1) / 2 px past the
// bottom one.
int syntheticOverhang(const QFont &font);

// The size a label takes for its text.
QSize fittedLabelSize(const QLabel *label);

// Lays the form out for the density: the window font, the control fonts of
// their own, the controls' edges and the client size, then the labels.
//
// With an outline face standing in for the classic one the texts are wider
// or narrower than the text height says. The form then scales by whichever
// is larger: the text height, or the widest text against the room the form
// gives it (each label's and captioned check box's design width), so that
// every text fits and no two controls meet.
//
// The classic face has no strike past highestDensity, so from there on the
// form, and with it the returned scale, is the one at highestDensity; the
// outline face is held to the same range. The style's metrics follow the
// returned scale, not the screen's density. They are read at the design
// scale while the form is laid out.
//
// Where Qt magnifies the form by a devicePixelRatio of 2 or more, no strike
// may leave it more than sizeTolerancePerMille from its size: between the
// strikes (at 209-218, 257-273 and 314-328 dpi on the screen) the form takes
// the largest strike no taller than the density asks, and its edges, and
// the returned scale, follow the density itself (dotsPerInch / 96).
Scale scaleForm(QWidget *form, int dotsPerInch, int devicePixelRatio = 1);

} // namespace FormScaling
