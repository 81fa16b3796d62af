// Renders the program's window offscreen at 96 dpi into a PNG file, as it
// looks at start: nothing ticked, the value display blank.
#include "PortOutput.h"
#include "Unit1.h"

#include <QApplication>

#include <cstdio>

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
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]);
        return 2;
    }
    NoPort port;
    TForm1 form(port, nullptr, 96);
    if (!form.grab().save(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
