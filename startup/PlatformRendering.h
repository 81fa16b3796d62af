#pragma once

#include "DisplayChoice.h"

// Chooses how Qt draws the window on the display the start-up check chose;
// called once before the application object exists, after the user's Qt
// scale factors have been dropped. X11 at 16 bits per pixel with a 32-bit
// TrueColor visual beside: the window asks for that visual. Wayland with an
// output of a scale above 1: Qt draws in device pixels, and the outputs'
// density (96 dpi times the scale) reaches the form, which scales itself.
// Why, and what was measured: docs/startup.md.
void preparePlatformRendering(const StartUp::Display &display);
