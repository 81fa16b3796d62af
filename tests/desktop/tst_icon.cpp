// The program icon file and the desktop icon made from it.

#include "DesktopBuild.h"
#include "RunTool.h"

#include <QImage>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

namespace {

const QString icoPath = DesktopBuild::sourceDir + QStringLiteral("/desktop/Project2.ico");

// An unreadable file gives an empty array, the same as an empty file.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A position past the end reads as 0 instead of touching memory outside the array, so a truncated
// file fails the comparison with a nonzero value.
quint16 u16(const QByteArray &data, qsizetype at)
{
    return at + 2 <= data.size() ? qFromLittleEndian<quint16>(data.constData() + at) : 0;
}

quint32 u32(const QByteArray &data, qsizetype at)
{
    return at + 4 <= data.size() ? qFromLittleEndian<quint32>(data.constData() + at) : 0;
}

} // namespace

// Follows the picture from the stored bytes to the installed form: the icon's layout, Qt's
// decoding of it, the desktop PNG and the generator's output. Each slot reads the files anew, so
// they can run in any order.
class TestIcon : public QObject
{
    Q_OBJECT

private slots:
    void icoFileHoldsOneClassicDib()
    {
        const QByteArray ico = readFile(icoPath);
        QVERIFY2(!ico.isEmpty(), qPrintable(icoPath));
        // Bytes 0 to 5 are the icon header. The single directory entry follows at 6: width,
        // height, then bits per pixel at 12, image size at 14 and image offset at 18.
        QCOMPARE(u16(ico, 0), quint16(0));
        QCOMPARE(u16(ico, 2), quint16(1)); // icon
        QCOMPARE(u16(ico, 4), quint16(1)); // one image
        QCOMPARE(quint8(ico[6]), quint8(42));
        QCOMPARE(quint8(ico[7]), quint8(42));
        QCOMPARE(u16(ico, 12), quint16(24));
        const quint32 size = u32(ico, 14);
        const quint32 offset = u32(ico, 18);
        // The image must end exactly where the file ends, with nothing after it.
        QCOMPARE(qsizetype(offset + size), ico.size());
        const QByteArray image = ico.mid(offset);
        QVERIFY(!image.startsWith("\x89PNG"));
        QCOMPARE(u32(image, 0), 40u);
        QCOMPARE(u16(image, 14), quint16(24));
        QCOMPARE(u32(image, 16), 0u); // BI_RGB
    }

    // The window icon is this file as Qt's icon reader decodes it. Qt 6.4
    // ignores the mask of 24-bit images, so the picture must be opaque and
    // its mask clear for the window icon to match the program file's icon.
    void qtReadsThePictureAsStored()
    {
        const QByteArray ico = readFile(icoPath);
        const QByteArray dib = ico.mid(u32(ico, 18));
        // Rows are padded to four bytes: 42 * 3 = 126 becomes 128.
        const int colourStride = (42 * 3 + 3) / 4 * 4;
        // 42 one-bit pixels need 6 bytes, padded to 8.
        const int maskStride = 8;
        // The mask follows header and colour rows, at 40 + 42 * 128 = 5416. It runs to the end of
        // the file, so the comparison also fixes its length at 336 bytes.
        const QByteArray mask = dib.mid(40 + 42 * colourStride);
        QCOMPARE(mask, QByteArray(42 * maskStride, '\0'));

        const QImage icon(icoPath);
        QVERIFY(!icon.isNull());
        QCOMPARE(icon.size(), QSize(42, 42));
        for (int y = 0; y < 42; ++y) {
            // The top line, y = 0, is stored last, at 40 + 41 * 128 = 5288.
            const char *row = dib.constData() + 40 + (41 - y) * colourStride; // bottom-up
            for (int x = 0; x < 42; ++x) {
                // The bytes lie in the order blue, green, red. qRgb() sets alpha to 255, so a
                // pixel Qt reads as transparent fails too.
                const QRgb stored = qRgb(quint8(row[3 * x + 2]), quint8(row[3 * x + 1]),
                                         quint8(row[3 * x]));
                if (icon.pixel(x, y) != stored)
                    QFAIL(qPrintable(QStringLiteral("pixel %1,%2 reads %3, stored %4")
                                         .arg(x).arg(y).arg(icon.pixel(x, y), 8, 16)
                                         .arg(stored, 8, 16)));
            }
        }
    }

    void desktopIconIsTheSamePictureOnAListedSize()
    {
        const QImage icon = QImage(icoPath).convertToFormat(QImage::Format_ARGB32);
        const QImage png = QImage(DesktopBuild::iconPng).convertToFormat(QImage::Format_ARGB32);
        QVERIFY2(!png.isNull(), qPrintable(DesktopBuild::iconPng));
        QCOMPARE(png.size(), QSize(48, 48));
        // Centres 42 pixels in 48: (48 - 42) / 2 = 3, so the picture covers 3 to 44 both ways.
        const int margin = 3;
        for (int y = 0; y < png.height(); ++y) {
            for (int x = 0; x < png.width(); ++x) {
                const bool inside = x >= margin && y >= margin && x < margin + 42 && y < margin + 42;
                // The border is expected to be fully transparent.
                const QRgb expected = inside ? icon.pixel(x - margin, y - margin) : 0;
                const QRgb actual = png.pixel(x, y);
                // Colour under a fully transparent pixel does not matter.
                if (qAlpha(expected) == 0 && qAlpha(actual) == 0)
                    continue;
                if (actual != expected)
                    QFAIL(qPrintable(QStringLiteral("pixel %1,%2 is %3, expected %4")
                                         .arg(x).arg(y).arg(actual, 8, 16).arg(expected, 8, 16)));
            }
        }
    }

    void iconMatchesItsGenerator()
    {
        const QString python = findTool(QStringLiteral("python3"));
        QVERIFY2(!python.isEmpty(), "python3 not found");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString output = dir.filePath(QStringLiteral("Project2.ico"));
        const ToolRun run = runTool(python, {DesktopBuild::sourceDir + QStringLiteral("/desktop/make-icon.py"),
                                             output});
        QVERIFY2(run.ok(), run.report().constData());
        // Compared byte for byte, so the generator must write the same file on each run. It writes
        // to a temporary folder and leaves the stored icon alone.
        QVERIFY(readFile(output) == readFile(icoPath));
    }
};

QTEST_GUILESS_MAIN(TestIcon)
#include "tst_icon.moc"
