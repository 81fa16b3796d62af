// Makes the desktop icon from the program icon: the 42 x 42 picture is not a
// size that icon themes list, so it is centred unscaled on a transparent
// square of a listed size, which keeps every pixel sharp.

#include <QImage>
#include <QPainter>

#include <cstdio>
#include <cstdlib>

int main(int argc, char *argv[])
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: icon-to-png INPUT.ico OUTPUT.png SIZE\n");
        return 2;
    }
    const QImage icon(QString::fromLocal8Bit(argv[1]));
    const int size = std::atoi(argv[3]);
    if (icon.isNull()) {
        std::fprintf(stderr, "icon-to-png: cannot read %s\n", argv[1]);
        return 1;
    }
    if (icon.width() > size || icon.height() > size) {
        std::fprintf(stderr, "icon-to-png: %s is %dx%d, larger than %d\n", argv[1],
                     icon.width(), icon.height(), size);
        return 1;
    }

    QImage square(size, size, QImage::Format_ARGB32);
    square.fill(Qt::transparent);
    QPainter painter(&square);
    painter.drawImage((size - icon.width()) / 2, (size - icon.height()) / 2, icon);
    painter.end();

    if (!square.save(QString::fromLocal8Bit(argv[2]), "PNG")) {
        std::fprintf(stderr, "icon-to-png: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
