// The floor for the program's memory: a Qt window of the program's client
// size holding as many plain widgets as the form has controls (33 on the
// window, 6 inside one of them), started the same way and run until killed.
#include <QApplication>
#include <QWidget>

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
    window.show();
    return app.exec();
}
