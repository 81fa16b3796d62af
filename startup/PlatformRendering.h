#pragma once

#include "DisplayChoice.h"

// Chooses how Qt draws the window on the display the start-up check chose;
// called once before the application object exists, after the user's Qt
// scale factors have been dropped. X11 at 16 bits per pixel with a 32-bit
// TrueColor visual beside: the window asks for that visual (Qt 6.4's blit of
// 1-bit glyphs into a 16-bit image is wrong; this can go with Qt 6.4, once
// the blit is measured right on the supported lines). Wayland needs
// nothing here: Qt's device pixel ratio is the output's scale, the same
// whole-factor path as Xft.dpi on X11 (TApplication). Why, and what was
// measured: docs/startup.md.
void preparePlatformRendering(const StartUp::Display &display);
