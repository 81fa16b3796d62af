#include "PlatformRendering.h"

#include <QByteArray>
#include <QLibraryInfo>
#include <QVersionNumber>
#include <QString>
#include <QSurfaceFormat>
#include <QtGlobal>

#include <algorithm>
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

void drawWaylandInDevicePixels(const std::vector<int> &scales)
{
    if (std::all_of(scales.begin(), scales.end(), [](int scale) { return scale == 1; }))
        return;
    if (QLibraryInfo::version() < QVersionNumber(6, 5)) {
        // Qt 6.4: a factor for each screen, and the screen's logical density
        // grows with it.
        QByteArray factors;
        for (int scale : scales) {
            if (!factors.isEmpty())
                factors += ';';
            factors += QByteArray::number(1.0 / scale, 'g', 8);
        }
        qputenv("QT_SCREEN_SCALE_FACTORS", factors);
        return;
    }
    // Qt 6.8 (measured): with its scaling off it still gives the window the
    // output's scale, ignores QT_SCREEN_SCALE_FACTORS, and takes
    // QT_SCALE_FACTOR for every screen without changing their logical
    // density. The first output (Qt's primary screen) decides, and its
    // density reaches the form as QT_FONT_DPI unless the user set one.
    const int scale = scales.front();
    qputenv("QT_SCALE_FACTOR", QByteArray::number(1.0 / scale, 'g', 8));
    if (qEnvironmentVariableIsEmpty("QT_FONT_DPI"))
        qputenv("QT_FONT_DPI", QByteArray::number(96 * scale));
}

} // namespace

void preparePlatformRendering(const StartUp::Display &display)
{
    const std::string &platform = display.platform;
    if (platform.compare(0, 7, "wayland") == 0)
        drawWaylandInDevicePixels(display.waylandScales);
    else if (platform == "xcb" && display.x11.depth == 16 && display.x11.argbVisual)
        requestArgbVisual();
}
