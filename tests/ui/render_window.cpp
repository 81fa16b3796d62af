// Renders the window as the program shows it on a screen of the given
// density: the offscreen platform's screen reports that density, Qt scales
// by whole factors as in the program (floor(dpi / 96)), and the form takes
// the rest of the density from the screen. With --exit-button-states it writes the Exit button at rest,
// focused and pressed, side by side and zoomed, instead.
// Usage: render_window [--exit-button-states] DPI OUTPUT.png
#include "RecordingPort.h"
#include "TApplication.h"
#include "Unit1.h"

#include <QApplication>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <cstring>

namespace {

constexpr int zoom = 8;

QImage exitButtonStates(TForm1 &form)
{
    form.show();
    if (!QTest::qWaitForWindowActive(&form))
        return {};
    QPushButton *exit = form.buExit;
    const QImage atRest = exit->grab().toImage();
    exit->setFocus(Qt::TabFocusReason);
    const QImage focused = exit->grab().toImage();
    QTest::mousePress(exit, Qt::LeftButton);
    const QImage pressed = exit->grab().toImage();
    QTest::mouseRelease(exit, Qt::LeftButton);

    const QSize one = atRest.size() * zoom;
    const int gap = zoom * 2;
    QImage strip(one.width() * 3 + gap * 2, one.height(), QImage::Format_RGB32);
    strip.fill(form.palette().color(QPalette::Window));
    QPainter painter(&strip);
    int x = 0;
    for (const QImage &state : {atRest, focused, pressed}) {
        painter.drawImage(QPoint(x, 0), state.scaled(one, Qt::IgnoreAspectRatio,
                                                     Qt::FastTransformation));
        x += one.width() + gap;
    }
    return strip;
}

} // namespace

int main(int argc, char *argv[])
{
    const bool states = argc == 4 && std::strcmp(argv[1], "--exit-button-states") == 0;
    const int dotsPerInch = argc >= 3 ? std::atoi(argv[argc - 2]) : 0;
    if ((argc != 3 && !states) || dotsPerInch <= 0) {
        std::fprintf(stderr, "usage: %s [--exit-button-states] DPI OUTPUT.png\n", argv[0]);
        return 2;
    }
    QTemporaryDir directory;
    const QString configuration = directory.filePath("screen.json");
    QFile file(configuration);
    if (!directory.isValid() || !file.open(QIODevice::WriteOnly)
        || file.write(QStringLiteral(R"({"screens": [{"name": "screen", "x": 0, "y": 0,
            "width": 1920, "height": 1440, "logicalDpi": %1, "logicalBaseDpi": 96,
            "dpr": 1}]})").arg(dotsPerInch).toUtf8()) < 0
        || !file.flush()) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], qPrintable(configuration));
        return 1;
    }
    file.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + configuration.toLocal8Bit());
    TApplication::useWholeDevicePixelRatios();
    QApplication application(argc, argv);

    RecordingPort port;
    TForm1 form(port);
    const QImage image = states ? exitButtonStates(form) : form.grab().toImage();
    if (image.isNull() || !image.save(QString::fromLocal8Bit(argv[argc - 1]))) {
        std::fprintf(stderr, "%s: cannot render or write %s\n", argv[0], argv[argc - 1]);
        return 1;
    }
    return 0;
}
