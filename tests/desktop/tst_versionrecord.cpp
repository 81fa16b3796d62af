// Compiles Project2.rc with the cross resource compiler and reads the binary
// resources back: the record a Windows build would carry.

#include "DesktopBuild.h"
#include "RunTool.h"

#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

namespace {

constexpr quint16 rtIcon = 3;
constexpr quint16 rtGroupIcon = 14;
constexpr quint16 rtVersion = 16;
// Language and code page are compared as numbers in the translation entry, and written together as
// hexadecimal text they form the string table's key, "040C04E4".
constexpr quint16 frenchFrance = 0x040C;
// 0x04E4 is 1252 in decimal.
constexpr quint16 codePage1252 = 0x04E4;

// Any position outside the data reads as 0. The parsers below depend on this: they follow lengths
// and offsets from the file without checking each one first.
quint16 u16(const QByteArray &data, qsizetype at)
{
    if (at < 0 || at + 2 > data.size())
        return 0;
    return qFromLittleEndian<quint16>(data.constData() + at);
}

quint32 u32(const QByteArray &data, qsizetype at)
{
    if (at < 0 || at + 4 > data.size())
        return 0;
    return qFromLittleEndian<quint32>(data.constData() + at);
}

qsizetype align4(qsizetype at)
{
    // Rounds up to a multiple of four: 6 becomes 8, and 8 stays 8.
    return (at + 3) & ~qsizetype(3);
}

// Reads a zero-terminated UTF-16 string; returns the position after the zero.
qsizetype readUtf16(const QByteArray &data, qsizetype at, QString *text)
{
    text->clear();
    while (at + 2 <= data.size()) {
        const quint16 unit = u16(data, at);
        at += 2;
        if (unit == 0)
            return at;
        text->append(QChar(unit));
    }
    // The text ended without a zero; what was read is kept, and the returned position stops the
    // caller's loop.
    return data.size();
}

// A resource type or name: a number, or a string.
struct ResourceId
{
    // Has a meaning just when name is empty.
    quint16 ordinal = 0;
    QString name;
    bool isOrdinal() const { return name.isEmpty(); }
};

// The value 0xFFFF announces a number in the next two bytes, four bytes in all: FFFF 0010 is type
// 16, a version resource. Anything else is the first character of a string. Returns the position
// after the id.
qsizetype readId(const QByteArray &data, qsizetype at, ResourceId *id)
{
    if (u16(data, at) == 0xFFFF) {
        id->ordinal = u16(data, at + 2);
        return at + 4;
    }
    return readUtf16(data, at, &id->name);
}

struct Resource
{
    ResourceId type;
    ResourceId name;
    quint16 language = 0;
    QByteArray data;
};

// The 32-bit .res format: a header before each resource, both padded to four
// bytes; the file starts with an empty resource.
QList<Resource> readRes(const QByteArray &file)
{
    QList<Resource> resources;
    qsizetype at = 0;
    // Eight bytes are the two sizes that each header starts with.
    while (at + 8 <= file.size()) {
        const quint32 dataSize = u32(file, at);
        const quint32 headerSize = u32(file, at + 4);
        Resource resource;
        qsizetype p = readId(file, at + 8, &resource.type);
        p = readId(file, p, &resource.name);
        // Type and name vary in length, so the fixed fields after them start at the next multiple
        // of four.
        p = align4(p);
        // The language follows a four-byte data version and two bytes of memory flags.
        resource.language = u16(file, p + 6);
        // headerSize counts from the start of the resource, sizes included, so the data begins
        // right behind it.
        resource.data = file.mid(at + headerSize, dataSize);
        // Drops the empty resource at the start of the file, which has type 0.
        if (!(resource.type.isOrdinal() && resource.type.ordinal == 0))
            resources.append(resource);
        // The padding is not part of the sizes: a 32-byte header with 5 bytes of data ends at 37,
        // and the next resource starts at 40.
        at = align4(at + headerSize + dataSize);
    }
    return resources;
}

// One block of a version resource: key, value and child blocks.
struct VersionBlock
{
    QString key;
    bool isText = false;
    QByteArray value;
    QList<VersionBlock> children;

    // Returns null when no child has the key. The pointer leads into this block's own list, so the
    // block must outlive it; the tests therefore keep the root in a local variable.
    const VersionBlock *child(const QString &childKey) const
    {
        for (const VersionBlock &block : children) {
            if (block.key == childKey)
                return &block;
        }
        return nullptr;
    }

    QString text() const
    {
        QString result;
        readUtf16(value, 0, &result);
        return result;
    }
};

// Reads one block and, by calling itself, the blocks nested in it. A block starts with three
// 16-bit words (total length, value length, type), then the key from byte 6, the value and the
// children. Padding is counted from the start of data, so data must begin where the resource
// begins. Returns the position after the block, before any padding.
qsizetype readBlock(const QByteArray &data, qsizetype at, VersionBlock *block)
{
    const quint16 length = u16(data, at);
    const quint16 valueLength = u16(data, at + 2);
    block->isText = u16(data, at + 4) == 1;
    qsizetype p = align4(readUtf16(data, at + 6, &block->key));
    // For text the length counts UTF-16 units including the zero, for binary values bytes: "1.0"
    // has length 4 and takes 8 bytes.
    const qsizetype valueBytes = block->isText ? 2 * valueLength : valueLength;
    block->value = data.mid(p, valueBytes);
    p = align4(p + valueBytes);
    const qsizetype end = at + length;
    // Children fill the rest of the block's length. The check against data.size() stops the loop
    // when a block claims more than there is.
    while (length > 0 && p < end && p < data.size()) {
        VersionBlock child;
        const qsizetype next = readBlock(data, p, &child);
        if (next <= p)
            break;
        block->children.append(child);
        p = align4(next);
    }
    // A block of length zero could not move the caller forward, so it is made to reach the end of
    // the data, which ends the loops above it.
    return length > 0 ? end : data.size();
}

} // namespace

// Compiles the resource script once in initTestCase() and keeps the parsed result in resources.
// The other slots find their resource by type with ofType(), or through versionRoot(), which
// parses the version block tree anew for each caller. The last slot calls compile() again without
// definitions and writes to a file of its own, so resources stays as it was.
class TestVersionRecord : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;
    QList<Resource> resources;

    // Runs windres on the project's script with the given definitions. When the tool is missing,
    // the returned run is not finished and carries the reason in err, so callers report it like a
    // failed run.
    ToolRun compile(const QStringList &definitions, const QString &output)
    {
        const QString windres = findTool(QStringLiteral("i686-w64-mingw32-windres"));
        if (windres.isEmpty())
            return ToolRun{false, -1, {}, "i686-w64-mingw32-windres not found "
                                          "(Debian package binutils-mingw-w64-i686)"};
        // The host compiler stands in for the cross compiler's preprocessor.
        QStringList arguments = {
            QStringLiteral("--preprocessor=") + DesktopBuild::cxxCompiler,
            QStringLiteral("--preprocessor-arg=-E"),
            QStringLiteral("--preprocessor-arg=-xc"),
            QStringLiteral("--preprocessor-arg=-DRC_INVOKED"),
        };
        // windres hands the definitions to the preprocessor through a shell.
        for (QString definition : definitions)
            arguments << QStringLiteral("-D") << definition.replace(u'"', QStringLiteral("\\\""));
        // "-O res" asks for the .res format that readRes() parses, not for an object file.
        arguments << QStringLiteral("-i") << DesktopBuild::sourceDir + QStringLiteral("/desktop/Project2.rc")
                  << QStringLiteral("-o") << output << QStringLiteral("-O") << QStringLiteral("res");
        return runTool(windres, arguments);
    }

    // The pointers lead into resources and stay valid because the list is not changed after
    // initTestCase().
    QList<const Resource *> ofType(quint16 type) const
    {
        QList<const Resource *> found;
        for (const Resource &resource : resources) {
            if (resource.type.isOrdinal() && resource.type.ordinal == type)
                found.append(&resource);
        }
        return found;
    }

    // With no version resource, or more than one, the root stays empty and the callers' checks of
    // its key or children fail.
    VersionBlock versionRoot() const
    {
        VersionBlock root;
        const auto versions = ofType(rtVersion);
        if (versions.size() == 1)
            readBlock(versions.first()->data, 0, &root);
        return root;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        // Away from the sources: the script's icon path must resolve from
        // the script's own folder, as it does for a Windows build.
        QVERIFY(QDir::setCurrent(dir.path()));
        const QString output = dir.filePath(QStringLiteral("Project2.res"));
        const ToolRun run = compile(DesktopBuild::rcDefinitions, output);
        QVERIFY2(run.ok(), run.report().constData());
        QFile file(output);
        QVERIFY(file.open(QIODevice::ReadOnly));
        resources = readRes(file.readAll());
        QVERIFY(!resources.isEmpty());
    }

    void everyResourceIsFrench()
    {
        for (const Resource &resource : resources)
            QCOMPARE(resource.language, frenchFrance);
    }

    void fixedVersionIsTheProjectVersion()
    {
        QCOMPARE(ofType(rtVersion).size(), 1);
        const VersionBlock root = versionRoot();
        QCOMPARE(root.key, QStringLiteral("VS_VERSION_INFO"));
        // 52 bytes is the size of the fixed version structure; the next line checks its signature.
        QCOMPARE(root.value.size(), 52);
        QCOMPARE(u32(root.value, 0), 0xFEEF04BDu);
        const int *v = DesktopBuild::versionParts;
        const quint32 ms = quint32(v[0]) << 16 | quint32(v[1]);
        const quint32 ls = quint32(v[2]) << 16 | quint32(v[3]);
        QCOMPARE(u32(root.value, 8), ms);  // file version
        QCOMPARE(u32(root.value, 12), ls);
        QCOMPARE(u32(root.value, 16), ms); // product version
        QCOMPARE(u32(root.value, 20), ls);
        QCOMPARE(u32(root.value, 36), 0x1u); // an application
        // The version text and the numeric parts are separate values in DesktopBuild, so they are
        // checked against each other too.
        QCOMPARE(DesktopBuild::version, QStringLiteral("%1.%2.%3.%4")
                                            .arg(v[0]).arg(v[1]).arg(v[2]).arg(v[3]));
    }

    void stringTable_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        QTest::newRow("description") << "FileDescription" << "TAVELUN/LPT TEST";
        QTest::newRow("file version") << "FileVersion" << DesktopBuild::version;
        QTest::newRow("product version") << "ProductVersion" << DesktopBuild::version;
        QTest::newRow("file name") << "OriginalFilename" << "Project2.exe";
    }

    void stringTable()
    {
        QFETCH(QString, key);
        QFETCH(QString, expected);
        const VersionBlock root = versionRoot();
        const VersionBlock *strings = root.child(QStringLiteral("StringFileInfo"));
        QVERIFY(strings);
        // One table means one language and code page; its key is checked below.
        QCOMPARE(strings->children.size(), 1);
        const VersionBlock &table = strings->children.first();
        QCOMPARE(table.key, QStringLiteral("040C04E4"));
        const VersionBlock *value = table.child(key);
        QVERIFY2(value, qPrintable(key));
        // text() reads the value as UTF-16, which is right just for a block marked as text.
        QVERIFY(value->isText);
        QCOMPARE(value->text(), expected);
    }

    void translationIsFrenchCodePage1252()
    {
        const VersionBlock root = versionRoot();
        const VersionBlock *variables = root.child(QStringLiteral("VarFileInfo"));
        QVERIFY(variables);
        const VersionBlock *translation = variables->child(QStringLiteral("Translation"));
        QVERIFY(translation);
        // One pair of 16-bit numbers, the language and then the code page.
        QCOMPARE(translation->value.size(), 4);
        QCOMPARE(u16(translation->value, 0), frenchFrance);
        QCOMPARE(u16(translation->value, 2), codePage1252);
    }

    void mainIconIsOne42x42ImageAt24Bits()
    {
        const auto groups = ofType(rtGroupIcon);
        QCOMPARE(groups.size(), 1);
        const QByteArray group = groups.first()->data;
        QCOMPARE(u16(group, 2), quint16(1)); // icons, not cursors
        QCOMPARE(u16(group, 4), quint16(1)); // one image
        // A six-byte header and one 14-byte entry. The entry is two bytes shorter than in an .ico
        // file, because it ends with a 16-bit resource number where the file has a 32-bit offset.
        QCOMPARE(group.size(), 6 + 14);
        QCOMPARE(quint8(group[6]), quint8(42));
        QCOMPARE(quint8(group[7]), quint8(42));
        QCOMPARE(u16(group, 12), quint16(24));
        const quint16 imageId = u16(group, 18);

        const auto icons = ofType(rtIcon);
        QCOMPARE(icons.size(), 1);
        // The group refers to its image by number, so this proves that the single icon resource is
        // the one the group means.
        QCOMPARE(icons.first()->name.ordinal, imageId);
        const QByteArray image = icons.first()->data;
        QCOMPARE(quint32(image.size()), u32(group, 14));
        QCOMPARE(u32(image, 0), 40u);                      // BITMAPINFOHEADER, not PNG
        QCOMPARE(qint32(u32(image, 4)), 42);               // width
        QCOMPARE(qint32(u32(image, 8)), 2 * 42);           // colour rows and mask rows
        QCOMPARE(u16(image, 14), quint16(24));             // bits per pixel
        QCOMPARE(u32(image, 16), 0u);                      // BI_RGB, uncompressed
        const int colourStride = (42 * 3 + 3) / 4 * 4;
        // The mask has one bit per pixel, padded to 32 bits: (42 + 31) / 32 * 4 = 8 bytes. With
        // 128 bytes of colour per row, the image takes 40 + 42 * 136 = 5752 bytes.
        const int maskStride = (42 + 31) / 32 * 4;
        QCOMPARE(image.size(), 40 + 42 * (colourStride + maskStride));
    }

    void refusesToCompileWithoutTheProjectVersion()
    {
        const ToolRun run = compile({}, dir.filePath(QStringLiteral("unversioned.res")));
        // Tells a refusal from a tool that is missing or did not end normally: a missing one has a
        // nonzero exit code, -1, as well.
        QVERIFY(run.finished);
        QVERIFY(run.exitCode != 0);
        // The message must name the missing definition, so that a failure for some other reason
        // does not pass as the refusal.
        QVERIFY2(run.err.contains("PROJECT2_VERSION"), run.err.constData());
    }
};

QTEST_GUILESS_MAIN(TestVersionRecord)
#include "tst_versionrecord.moc"
