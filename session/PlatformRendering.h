#pragma once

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
// Wayland: Qt gives each window its output's scale as the device pixel
// ratio, the same whole-factor path as Xft.dpi on X11 (TApplication); the
// classic face is drawn 1:1 and magnified (SyntheticStyle).
void preparePlatformRendering();
