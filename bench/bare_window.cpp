// The floor for the program's memory: a Qt window of the program's client
// size holding as many plain widgets as the form has controls (33 on the
// window, 6 inside one of them), started the same way and run until killed.
// With --one-label it also shows one label "0" in the default font: the price
// of drawing any text at all (the font and text-shaping libraries, caches).
#include <QApplication>
#include <QLabel>
#include <QWidget>

#include <cstring>

int main(int argc, char *argv[])
{
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("bare window"));
    window.setFixedSize(346, 425);
    auto *panel = new QWidget(&window);
    panel->setGeometry(32, 8, 281, 113);
    for (int i = 0; i < 6; ++i)
        (new QWidget(panel))->setGeometry(8, 8 + 16 * i, 260, 13);
    for (int i = 0; i < 32; ++i)
        (new QWidget(&window))->setGeometry(16 + 80 * (i % 4), 136 + 32 * (i / 4), 49, 17);
    if (argc > 1 && std::strcmp(argv[1], "--one-label") == 0)
        (new QLabel(QStringLiteral("0"), &window))->move(240, 390);
    window.show();
    return app.exec();
}
