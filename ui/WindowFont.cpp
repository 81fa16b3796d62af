#include "WindowFont.h"

#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QHash>
#include <QtEndian>

#include <array>
#include <optional>
#include <cstring>

namespace {

// Wine's "MS Sans Serif" (LGPL-2.1+, ui/fonts), built into the program as a
// resource. The same file as Debian's fonts-wine has in Debian 12, so the
// window is the same whether that package is installed or not, and on
// releases and systems that do not have it.
const char *const bitmapFaceFile = ":/project2/fonts/ms_sans_serif.ttf";

// The face's strikes: cell height over character height, 8, 10 and 12 point
// at 96 dpi. The difference is the internal leading.
struct Strike
{
    int cellHeight;
    int characterHeight;
};
constexpr std::array<Strike, 3> strikes{{{13, 11}, {16, 13}, {20, 16}}};

// Qt registers only the first strike of a bitmap face, so each strike is
// offered as a face of its own: the same file with an EBLC table that lists
// just that strike (its index offsets are relative to the table and stay
// valid). Returns an empty list when the file is not a plain sfnt with EBLC.
QList<QByteArray> singleStrikeFaces(const QByteArray &file)
{
    constexpr qsizetype recordSize = 48;
    const auto *data = reinterpret_cast<const uchar *>(file.constData());
    if (file.size() < 12)
        return {};
    const int tableCount = qFromBigEndian<quint16>(data + 4);
    if (file.size() < 12 + 16 * tableCount)
        return {};
    for (int i = 0; i < tableCount; ++i) {
        const uchar *entry = data + 12 + 16 * i;
        if (std::memcmp(entry, "EBLC", 4) != 0)
            continue;
        const qsizetype offset = qFromBigEndian<quint32>(entry + 8);
        if (offset + 8 > file.size())
            return {};
        const qsizetype sizes = qFromBigEndian<quint32>(data + offset + 4);
        if (offset + 8 + recordSize * sizes > file.size())
            return {};
        QList<QByteArray> faces;
        for (qsizetype strike = 0; strike < sizes; ++strike) {
            QByteArray face = file;
            auto *table = reinterpret_cast<uchar *>(face.data()) + offset;
            qToBigEndian<quint32>(1, table + 4);
            std::memmove(table + 8, data + offset + 8 + recordSize * strike, recordSize);
            faces.append(face);
        }
        return faces;
    }
    return {};
}

QString loadBitmapFace(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray contents = file.readAll();
    QString family;
    for (const QByteArray &face : singleStrikeFaces(contents)) {
        const int id = QFontDatabase::addApplicationFontFromData(face);
        if (id >= 0)
            family = QFontDatabase::applicationFontFamilies(id).value(0);
    }
    if (family.isEmpty()) {
        const int id = QFontDatabase::addApplicationFontFromData(contents);
        if (id >= 0)
            family = QFontDatabase::applicationFontFamilies(id).value(0);
    }
    return family;
}

WindowFace chooseFace(const QString &bitmapFontFile)
{
    const QString family = loadBitmapFace(bitmapFontFile);
    if (!family.isEmpty())
        return {family, true};
    const QStringList installed = QFontDatabase::families();
    for (const QString &candidate : {QStringLiteral("Liberation Sans"), QStringLiteral("Arimo")}) {
        if (installed.contains(candidate))
            return {candidate, false};
    }
    return {QFontDatabase::systemFont(QFontDatabase::GeneralFont).family(), false};
}

int strikeFor(int characterHeight)
{
    int cell = strikes.front().cellHeight;
    for (const Strike &strike : strikes) {
        if (strike.characterHeight <= characterHeight)
            cell = strike.cellHeight;
    }
    return cell;
}

std::optional<WindowFace> chosenFace;

} // namespace

QString classicFaceFile()
{
    return QString::fromLatin1(bitmapFaceFile);
}

const WindowFace &loadWindowFace(const QString &bitmapFontFile)
{
    chosenFace = chooseFace(bitmapFontFile);
    return *chosenFace;
}

const WindowFace &windowFace()
{
    if (!chosenFace)
        return loadWindowFace();
    return *chosenFace;
}

QFont formFont(int characterHeight, bool bold, bool italic)
{
    const WindowFace &face = windowFace();
    QFont font(face.family);
    font.setPixelSize(face.bitmap ? strikeFor(characterHeight) : characterHeight);
    font.setBold(bold);
    font.setItalic(italic);
    return withSyntheticAdvance(font);
}

int textHeight(const QFont &font)
{
    return QFontMetrics(font).height();
}

// Asked at every text draw; the answer for a family never changes.
bool bitmapFace(const QFont &font)
{
    static QHash<QString, bool> known;
    const QString family = font.family();
    const auto found = known.constFind(family);
    if (found != known.constEnd())
        return found.value();
    const bool bitmap = !QFontDatabase::isSmoothlyScalable(QFontInfo(font).family());
    known.insert(family, bitmap);
    return bitmap;
}

bool needsSyntheticStyle(const QFont &font)
{
    return (font.bold() || font.italic()) && bitmapFace(font);
}

QFont withSyntheticAdvance(QFont font)
{
    if (font.bold() && bitmapFace(font))
        font.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    return font;
}
