// Renders the program's window offscreen into a PNG file, as it looks at
// start (nothing ticked, the value display blank), at 96 dpi or the density
// given. From 192 dpi on it is drawn as the program draws it there: the form
// of dpi / n on a device of n pixels per unit, n = floor(dpi / 96).
#include "PortOutput.h"
#include "Unit1.h"

#include <QApplication>
#include <QImage>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

class NoPort : public PortOutput
{
public:
    void Out32(std::uint16_t, std::uint8_t) override {}
};

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    QApplication application(argc, argv);
    const int dotsPerInch = argc == 3 ? std::atoi(argv[2]) : 96;
    if (argc < 2 || argc > 3 || dotsPerInch <= 0) {
        std::fprintf(stderr, "usage: %s OUTPUT.png [DPI]\n", argv[0]);
        return 2;
    }
    NoPort port;
    const int ratio = std::max(1, dotsPerInch / 96);
    TForm1 form(port, nullptr, dotsPerInch / ratio);
    QImage image;
    if (ratio == 1) {
        image = form.grab().toImage();
    } else {
        image = QImage(form.size() * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        form.render(&image);
        image.setDevicePixelRatio(1);
    }
    if (!image.save(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
