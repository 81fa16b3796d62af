#pragma once

#include <QFont>
#include <QString>

// The window font is "MS Sans Serif" with a character height of 11 px at
// 96 dpi (8 point). The program carries that face, a bitmap font, as a
// resource; should it fail to load, the metric-closest outline face stands in
// and the form's scaling fits the window to it.
struct WindowFace
{
    QString family;
    bool bitmap = false; // strikes only: Qt neither emboldens nor slants it
};

// The classic face's file, the copy built into the program.
QString classicFaceFile();

// Chooses the window face: the bitmap face in the given file, or an outline
// face when the file cannot be loaded. Called before the first window is
// created; each call chooses again.
const WindowFace &loadWindowFace(const QString &bitmapFontFile = classicFaceFile());

// The face chosen; the classic face's file is loaded on first use when no
// face was chosen before.
const WindowFace &windowFace();

// The font for a given character height in pixels (the classic negative
// font height). A bitmap face gets the largest strike whose character height
// does not exceed the request, or its smallest strike.
QFont formFont(int characterHeight, bool bold = false, bool italic = false);

// The height of "0" in that font: the measure the form was designed against.
int textHeight(const QFont &font);

// A bitmap face has no bold or italic strikes, and Qt neither emboldens nor
// slants one: the style draws the classic synthetic forms (SyntheticStyle).

// Whether the font's face is a bitmap face (strikes only).
bool bitmapFace(const QFont &font);

// True when the font asks for bold or italic on a face that cannot show it.
bool needsSyntheticStyle(const QFont &font);

// The font with the synthetic bold's extra pixel per character, so that
// measured widths include its second stroke, when it needs one; otherwise
// the font unchanged.
QFont withSyntheticAdvance(QFont font);
