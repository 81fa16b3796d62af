/*
 * Asks Qt for an alpha channel by default when the chosen display is 16-bit X11 with an ARGB
 * visual; otherwise changes nothing.
 */
#include "PlatformRendering.h"

#include <QByteArray>
#include <QString>
#include <QSurfaceFormat>
#include <QtGlobal>

#include <string>

namespace {

void requestArgbVisual()
{
    // Starting from the current default keeps its other settings.
    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    format.setRedBufferSize(8);
    format.setGreenBufferSize(8);
    format.setBlueBufferSize(8);
    format.setAlphaBufferSize(8);
    QSurfaceFormat::setDefaultFormat(format);
}

} // namespace

void preparePlatformRendering(const StartUp::Display &display)
{
    if (display.platform == "xcb" && display.x11.depth == 16 && display.x11.argbVisual)
        requestArgbVisual();
}
