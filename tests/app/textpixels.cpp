// Reads window captures (X11 xwd dumps, PNG screenshots) and compares the
// text of a window with a reference capture of it.
//
// Text pixels are the dark ones (black and navy text, black lines): where
// they are does not depend on the screen's colour depth, while the greys of
// the 3D edges are rounded differently at 15 and 16 bits.
//
//   textpixels png CAPTURE OUT.png [X Y W H]
//       writes the capture, or a rectangle of it, as a PNG
//   textpixels compare REFERENCE CAPTURE [FACTOR]
//       finds the reference (magnified FACTOR times, each pixel a block,
//       when given) (a capture of the window alone) on the capture
//       by its text pixels and prints "DIFFERING TEXT X Y W H": how many
//       of the reference's TEXT pixels differ there, and the rectangle where
//       the window was found (X and Y are -1 when it is found nowhere, and
//       DIFFERING is TEXT)
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QtEndian>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <vector>

namespace {

int shiftOf(quint32 mask)
{
    int shift = 0;
    while (shift < 31 && !(mask & (1u << shift)))
        ++shift;
    return shift;
}

// One colour channel of a pixel: its field scaled to 0..255, or for a
// DirectColor dump (xwd of a screen with windows of several depths) the
// colour map's entry for the field.
struct Channel
{
    quint32 mask;
    std::map<quint32, int> colourMap;

    int operator()(quint32 value) const
    {
        if (mask == 0)
            return 0;
        const quint32 field = (value & mask) >> shiftOf(mask);
        if (!colourMap.empty()) {
            const auto entry = colourMap.find(field);
            return entry == colourMap.end() ? 0 : entry->second;
        }
        return int(field * 255 / (mask >> shiftOf(mask)));
    }
};

std::optional<QImage> readXwd(const QByteArray &data)
{
    if (data.size() < 100)
        return std::nullopt;
    const auto field = [&data](int index) {
        return qFromBigEndian<quint32>(data.constData() + 4 * index);
    };
    const quint32 headerSize = field(0), width = field(4), height = field(5);
    const quint32 byteOrder = field(7), bitsPerPixel = field(11), bytesPerLine = field(12);
    const quint32 red = field(14), green = field(15), blue = field(16), colours = field(19);
    const qsizetype start = qsizetype(headerSize) + qsizetype(colours) * 12;
    const int step = int(bitsPerPixel / 8);
    if (step < 2 || step > 4 || start + qsizetype(bytesPerLine) * height > data.size())
        return std::nullopt;
    Channel channels[3] = {{red, {}}, {green, {}}, {blue, {}}};
    constexpr quint32 directColor = 5;
    if (field(13) == directColor) {
        for (quint32 i = 0; i < colours; ++i) {
            const char *entry = data.constData() + headerSize + 12 * i;
            const quint32 pixel = qFromBigEndian<quint32>(entry);
            for (int c = 0; c < 3; ++c) {
                channels[c].colourMap[(pixel & channels[c].mask) >> shiftOf(channels[c].mask)] =
                    qFromBigEndian<quint16>(entry + 4 + 2 * c) >> 8;
            }
        }
    }
    QImage image(int(width), int(height), QImage::Format_RGB32);
    for (int y = 0; y < int(height); ++y) {
        const auto *line = reinterpret_cast<const uchar *>(data.constData() + start)
                           + qsizetype(y) * bytesPerLine;
        auto *out = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < int(width); ++x) {
            const uchar *pixel = line + x * step;
            quint32 value = 0;
            for (int i = 0; i < step; ++i)
                value |= quint32(pixel[i]) << (8 * (byteOrder == 0 ? i : step - 1 - i));
            out[x] = qRgb(channels[0](value), channels[1](value), channels[2](value));
        }
    }
    return image;
}

std::optional<QImage> readCapture(const char *path)
{
    QFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray data = file.readAll();
    if (data.startsWith("\x89PNG")) {
        QImage image;
        if (!image.loadFromData(data, "PNG"))
            return std::nullopt;
        return image.convertToFormat(QImage::Format_RGB32);
    }
    return readXwd(data);
}

bool isText(QRgb pixel)
{
    return qRed(pixel) + qGreen(pixel) + qBlue(pixel) < 3 * 64;
}

struct Point
{
    int x;
    int y;
};

int differingAt(const QImage &reference, const QImage &capture, int left, int top)
{
    int differing = 0;
    for (int y = 0; y < reference.height(); ++y) {
        for (int x = 0; x < reference.width(); ++x) {
            if (isText(reference.pixel(x, y)) != isText(capture.pixel(left + x, top + y)))
                ++differing;
        }
    }
    return differing;
}

int compare(const char *referencePath, const char *capturePath, int factor)
{
    std::optional<QImage> reference = readCapture(referencePath);
    const std::optional<QImage> capture = readCapture(capturePath);
    if (!reference || !capture) {
        std::fprintf(stderr, "textpixels: cannot read %s\n", reference ? capturePath : referencePath);
        return 2;
    }
    if (factor > 1)
        *reference = reference->scaled(reference->size() * factor, Qt::IgnoreAspectRatio,
                                       Qt::FastTransformation);
    std::vector<Point> text;
    std::vector<Point> background;
    for (int y = 0; y < reference->height(); ++y) {
        for (int x = 0; x < reference->width(); ++x)
            (isText(reference->pixel(x, y)) ? text : background).push_back({x, y});
    }
    // A place is tried in full only where a spread of the reference's text
    // and background pixels are the same on the capture.
    struct Sample
    {
        Point point;
        bool text;
    };
    std::vector<Sample> samples;
    for (const auto *points : {&text, &background}) {
        const std::size_t step = points->size() / 64 + 1;
        for (std::size_t i = 0; i < points->size(); i += step)
            samples.push_back({(*points)[i], points == &text});
    }
    int best = int(text.size());
    Point where{-1, -1};
    for (int top = 0; top + reference->height() <= capture->height(); ++top) {
        for (int left = 0; left + reference->width() <= capture->width(); ++left) {
            // A capture of the window alone is compared where it is.
            bool candidate = capture->size() == reference->size();
            if (!candidate) {
                candidate = true;
                for (const Sample &sample : samples) {
                    const QRgb pixel = capture->pixel(left + sample.point.x, top + sample.point.y);
                    if (isText(pixel) != sample.text) {
                        candidate = false;
                        break;
                    }
                }
            }
            if (!candidate)
                continue;
            const int differing = differingAt(*reference, *capture, left, top);
            if (differing < best) {
                best = differing;
                where = {left, top};
            }
        }
    }
    std::printf("%d %zu %d %d %d %d\n", best, text.size(), where.x, where.y, reference->width(),
                reference->height());
    return 0;
}

int writePng(int argc, char **argv)
{
    std::optional<QImage> image = readCapture(argv[2]);
    if (!image) {
        std::fprintf(stderr, "textpixels: cannot read %s\n", argv[2]);
        return 2;
    }
    if (argc >= 8)
        *image = image->copy(std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6]),
                             std::atoi(argv[7]));
    if (!image->save(QString::fromLocal8Bit(argv[3]), "PNG")) {
        std::fprintf(stderr, "textpixels: cannot write %s\n", argv[3]);
        return 2;
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const QByteArray verb = argc > 1 ? argv[1] : "";
    if (verb == "png" && argc >= 4)
        return writePng(argc, argv);
    if (verb == "compare" && (argc == 4 || argc == 5)) {
        const int factor = argc == 5 ? std::atoi(argv[4]) : 1;
        if (factor >= 1 && factor <= 8)
            return compare(argv[2], argv[3], factor);
    }
    std::fprintf(stderr, "usage: textpixels png CAPTURE OUT.png [X Y W H]\n"
                         "       textpixels compare REFERENCE CAPTURE [FACTOR]\n");
    return 2;
}
