#pragma once

#include <QFont>
#include <QString>

// The window font is "MS Sans Serif" with a character height of 11 px at
// 96 dpi (8 point). Debian's fonts-wine package has that face as a bitmap
// font outside fontconfig's path; without it the metric-closest outline face
// stands in and the form's scaling fits the window to it.
struct WindowFace
{
    QString family;
    bool bitmap = false; // strikes only: Qt neither emboldens nor slants it
};

// Loads the face on the first call; later calls return the same face. The
// argument only matters on the first call (tests pass a missing file).
const WindowFace &windowFace(const QString &bitmapFontFile = QString());

// The font for a given character height in pixels (the classic negative
// font height). A bitmap face gets the largest strike whose character height
// does not exceed the request, or its smallest strike.
QFont formFont(int characterHeight, bool bold = false, bool italic = false);

// The height of "0" in that font: the measure the form was designed against.
int textHeight(const QFont &font);
