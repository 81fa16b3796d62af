#pragma once

#include "DisplayChoice.h"

// Chooses how Qt draws the window on the display it is about to open; called
// once before the application object exists, after the user's Qt scale
// factors have been dropped.
//
// X11 at 16 bits per pixel: Qt 6.4's SSE2 blit of 1-bit glyphs into a 16-bit
// image steps down half a scan line per glyph row, so the classic bitmap
// face comes out as shifted, overlapping fragments (outline faces have 8-bit
// glyphs and another blit; 15-bit images have no such blit). The window then
// asks for the 32-bit TrueColor visual the server offers beside its 16-bit
// ones, and Qt draws it into a 32-bit image.
//
// Wayland: Qt 6.4 gives each window the device pixel ratio of its output's
// scale, even with Qt's own scaling off, and a bitmap face cannot follow it
// (its glyphs keep their size at twice their spacing). Each output gets Qt's
// screen factor 1/scale instead: Qt draws in device pixels, and the output's
// density (96 dpi times its scale) reaches the form, which scales itself as
// it does for Xft.dpi on X11, up to its largest strike (144 dpi). Qt 6.8
// ignores those screen factors: QT_SCALE_FACTOR 1/scale of the first output
// makes it draw in device pixels, and QT_FONT_DPI (96 dpi times the scale)
// gives the form the density. The display is the one the start-up check
// chose.
void preparePlatformRendering(const StartUp::Display &display);
