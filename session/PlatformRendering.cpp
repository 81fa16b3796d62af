/*
 * Requests a default surface format with 8 bits each of red, green, blue and alpha, only for xcb
 * on a 16-bit screen offering an ARGB visual.
 */
#include "PlatformRendering.h"

#include "StartUp.h"
#include "X11Desktop.h"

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

// StartUp has put the platform that works into QT_QPA_PLATFORM.
void preparePlatformRendering()
{
    const std::string platform = StartUp::platformName(qgetenv("QT_QPA_PLATFORM").toStdString());
    if (platform == "xcb" && X11Desktop::sixteenBitScreenWithArgbVisual())
        requestArgbVisual();
}
