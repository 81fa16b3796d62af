#include "PlatformRendering.h"

#include "StartUp.h"
#include "WaylandOutputs.h"
#include "X11Desktop.h"

#include <QByteArray>
#include <QString>
#include <QSurfaceFormat>
#include <QtGlobal>

#include <string>
#include <vector>

namespace {

void requestArgbVisual()
{
    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    format.setRedBufferSize(8);
    format.setGreenBufferSize(8);
    format.setBlueBufferSize(8);
    format.setAlphaBufferSize(8);
    QSurfaceFormat::setDefaultFormat(format);
}

void drawWaylandInDevicePixels()
{
    // A connection handed over by the compositor is Qt's alone.
    if (!qEnvironmentVariableIsEmpty("WAYLAND_SOCKET"))
        return;
    std::string problem;
    const std::vector<int> scales =
        WaylandOutputs::scales(StartUp::waylandAnswerTime, &problem).value_or(std::vector<int>{});
    bool scaled = false;
    QByteArray factors;
    for (int scale : scales) {
        scaled = scaled || scale != 1;
        if (!factors.isEmpty())
            factors += ';';
        factors += QByteArray::number(1.0 / scale, 'g', 8);
    }
    if (scaled)
        qputenv("QT_SCREEN_SCALE_FACTORS", factors);
}

} // namespace

// StartUp has put the platform that works into QT_QPA_PLATFORM.
void preparePlatformRendering()
{
    const std::string platform = StartUp::platformName(qgetenv("QT_QPA_PLATFORM").toStdString());
    if (platform.compare(0, 7, "wayland") == 0)
        drawWaylandInDevicePixels();
    else if (platform == "xcb" && X11Desktop::sixteenBitScreenWithArgbVisual())
        requestArgbVisual();
}
