// Renders the program's window offscreen into a PNG file, as it looks at
// start (nothing ticked, the value display blank), at 96 dpi or the density
// given.
#include "PortOutput.h"
#include "Unit1.h"

#include <QApplication>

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
    TForm1 form(port, nullptr, dotsPerInch);
    if (!form.grab().save(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
