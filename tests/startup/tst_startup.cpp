// What start-up decides before Qt is asked for anything: which platform
// plugins Qt would try, and which of them it is left to try.

#include "DisplayChoice.h"
#include "ProcessSetUp.h"
#include "OneLine.h"
#include "QtPlatformStart.h"
#include "StartBound.h"
#include "X11Display.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QLibraryInfo>
#include <QPluginLoader>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cstdint>
#include <clocale>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <langinfo.h>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

// QTest keeps each table cell as a QVariant, so a type Qt does not register itself has to be
// declared before addColumn and QFETCH can carry it.
Q_DECLARE_METATYPE(std::vector<std::string>)
Q_DECLARE_METATYPE(std::vector<unsigned char>)

namespace {

// An X setup reply as a server sends it, built field by field: each count
// can be set apart from what follows it.
class SetupReply
{
public:
    // Writes the 40 fixed bytes, the vendor text and the pixmap formats; screen() then appends to
    // the end, so the order of calls is the order in the reply. The fixed part and the records
    // that follow are whole 4-byte words and the vendor is padded to one, so the size stays a
    // multiple of four, which finish() relies on.
    explicit SetupReply(const std::string &vendor, int formats)
    {
        // These six bytes are the success code, an unused byte and protocol version 11.0, so
        // lengthAt becomes 6 and the 8 bytes up to the end of the length field are the prefix that
        // the length itself does not count.
        put8(1); put8(0); put16(11); put16(0);
        lengthAt = bytes.size();
        put16(0);                 // length, set by finish()
        put32(0); put32(0); put32(0); put32(0);
        put16(std::uint16_t(vendor.size()));
        put16(0xffff);
        rootsAt = bytes.size();
        put8(0);                  // screens, counted by screen()
        put8(std::uint8_t(formats));
        for (int i = 0; i < 10; ++i)
            put8(0);
        // The vendor text is padded with zeros to a multiple of four: "Vendor" takes 6 bytes and 2
        // of padding, "V" takes 1 and 3. The length field written earlier holds the unpadded size,
        // so a reader has to round it up to find the formats.
        bytes.insert(bytes.end(), vendor.begin(), vendor.end());
        while (bytes.size() % 4)
            put8(0);
        // A format takes 8 bytes. A reader has to step over formats times 8 bytes to reach the
        // first screen, and what the formats hold is left at zero.
        for (int i = 0; i < formats; ++i) {
            put32(0);
            put32(0);
        }
    }
    // depths: each depth's number and the count of visuals it claims;
    // visuals carried are the ones given, TrueColor with 8-bit masks.
    SetupReply &screen(int rootDepth, int depthsClaimed, const std::vector<std::pair<int, int>> &depths,
                       int visualsCarried = -1)
    {
        // The count in the header rises with each screen appended. claimScreens() overwrites this
        // byte, so it has to come after the last screen() call or the claim would be counted up
        // again.
        ++bytes[rootsAt];
        // Five 32-bit and six 16-bit zeros, one more 32-bit zero and the four bytes after it make
        // the 40 fixed bytes of a screen. Only the root depth and the count of depths in the last
        // four carry a value.
        for (int i = 0; i < 5; ++i)
            put32(0);
        for (int i = 0; i < 6; ++i)
            put16(0);
        put32(0);
        // The count of depths is the caller's claim and not depths.size(), so a row can announce
        // 200 depths and carry one.
        put8(0); put8(0); put8(std::uint8_t(rootDepth)); put8(std::uint8_t(depthsClaimed));
        for (const auto &[depth, visuals] : depths) {
            put8(std::uint8_t(depth)); put8(0); put16(std::uint16_t(visuals)); put32(0);
            // A negative visualsCarried means that as many visuals are carried as claimed. With
            // 60000 claimed and 1 carried, the depth's record says 60000 while only 24 bytes of
            // visuals follow it.
            const int carried = visualsCarried < 0 ? visuals : visualsCarried;
            for (int v = 0; v < carried; ++v) {
                // One visual takes 24 bytes: an id, class 4 (TrueColor), 8 bits per colour, 256
                // colormap entries, the three colour masks and 4 unused bytes. The same id is used
                // for every visual, so no row can depend on telling them apart by id.
                put32(0x21); put8(4); put8(8); put16(256);
                put32(0xff0000); put32(0x00ff00); put32(0x0000ff); put32(0);
            }
        }
        return *this;
    }
    // Changes only the length claimed for the vendor; the text carried stays as it is. Offset 24
    // follows from the constructor: 8 bytes of prefix and four 32-bit fields come before it, so a
    // field added ahead of it there would have to move this number too.
    SetupReply &claimVendor(std::uint16_t length)
    {
        std::memcpy(bytes.data() + 24, &length, 2);
        return *this;
    }
    SetupReply &claimScreens(int count)
    {
        bytes[rootsAt] = std::uint8_t(count);
        return *this;
    }
    // Works on a copy, so the builder itself keeps a zero length. The length counts 4-byte words
    // after the first 8 bytes: vendor "V", one format and one screen with one depth and one visual
    // make 40 + 4 + 8 + 40 + 8 + 24 = 124 bytes, so (124 - 8) / 4 = 29 words. extraWords claims
    // more than the reply carries: finish(4) writes 33 there.
    std::vector<unsigned char> finish(int extraWords = 0) const
    {
        std::vector<unsigned char> reply = bytes;
        const auto words = std::uint16_t((reply.size() - 8) / 4 + extraWords);
        std::memcpy(reply.data() + lengthAt, &words, 2);
        return reply;
    }

private:
    void put8(std::uint8_t v) { bytes.push_back(v); }
    // The bytes go in as the host stores them, for put32 as for put16 and the two memcpy calls. An
    // X server answers in the byte order its client asked for, so a reader on the same host can
    // take the numbers directly.
    void put16(std::uint16_t v) { const auto *p = reinterpret_cast<unsigned char *>(&v); bytes.insert(bytes.end(), p, p + 2); }
    void put32(std::uint32_t v) { const auto *p = reinterpret_cast<unsigned char *>(&v); bytes.insert(bytes.end(), p, p + 4); }
    std::vector<unsigned char> bytes;
    // Offsets into bytes rather than pointers, since the vector may move its storage whenever it
    // grows.
    std::size_t lengthAt = 0;
    std::size_t rootsAt = 0;
};

// Asks the Qt in use for its plugin folder instead of fixing a path, as that differs between
// distributions and architectures.
QString qtPlatformsFolder()
{
    return QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms");
}

} // namespace

// QTest runs the private slots in the order they are declared. A slot whose name ends in _data is
// not run as a test: it fills the table for the slot of the same name, which then runs once per
// row. QCOMPARE and QVERIFY return from the slot when they fail, so the slots that change the
// environment put it back before their checks.
class TestStartUp : public QObject
{
    Q_OBJECT

private slots:
    void platformsToTry_data()
    {
        // The columns stand for the four arguments in the order platformsToTry takes them. A dash
        // is needed beside the empty text because a variable that is set but empty is a case of
        // its own.
        QTest::addColumn<QByteArray>("qpaPlatform"); // "-": unset
        QTest::addColumn<QByteArray>("waylandDisplay");
        QTest::addColumn<QByteArray>("sessionType");
        QTest::addColumn<QByteArray>("currentDesktop");
        QTest::addColumn<std::vector<std::string>>("expected");
        using List = std::vector<std::string>;
        QTest::newRow("nothing set: X11") << QByteArray("-") << QByteArray("-") << QByteArray("-") << QByteArray("-")
                                          << List{"xcb"};
        QTest::newRow("X11 session") << QByteArray("-") << QByteArray("-") << QByteArray("x11") << QByteArray("-")
                                     << List{"xcb"};
        QTest::newRow("Wayland session: Wayland, then X11")
            << QByteArray("-") << QByteArray("-") << QByteArray("wayland") << QByteArray("-") << List{"wayland", "xcb"};
        QTest::newRow("WAYLAND_DISPLAY alone") << QByteArray("-") << QByteArray("wayland-1")
                                               << QByteArray("-") << QByteArray("-") << List{"wayland", "xcb"};
        // Set and empty counts as set for WAYLAND_DISPLAY, unlike QT_QPA_PLATFORM, whose empty
        // value below counts as unset. Testing both the same way would break one of the two rows.
        QTest::newRow("WAYLAND_DISPLAY set and empty") << QByteArray("-") << QByteArray("")
                                                       << QByteArray("-") << QByteArray("-") << List{"wayland", "xcb"};
        QTest::newRow("WAYLAND_DISPLAY in an X11 session")
            << QByteArray("-") << QByteArray("wayland-1") << QByteArray("x11") << QByteArray("-") << List{"wayland", "xcb"};
        QTest::newRow("QT_QPA_PLATFORM decides alone")
            << QByteArray("offscreen") << QByteArray("wayland-1") << QByteArray("wayland") << QByteArray("-")
            << List{"offscreen"};
        QTest::newRow("QT_QPA_PLATFORM empty is unset") << QByteArray("") << QByteArray("-")
                                                        << QByteArray("wayland") << QByteArray("-") << List{"wayland", "xcb"};
        QTest::newRow("a list keeps its order and options")
            << QByteArray("wayland;xcb:foo=1") << QByteArray("-") << QByteArray("-") << QByteArray("-")
            << List{"wayland", "xcb:foo=1"};
        // Split at the semicolons this gives empty texts, "xcb" and ":". The last has a separator
        // but no platform name, so it is dropped like the empty ones.
        QTest::newRow("empty entries are skipped") << QByteArray(";xcb;;:;") << QByteArray("-")
                                                   << QByteArray("-") << QByteArray("-") << List{"xcb"};
        // The list is set but names nothing, and the result is empty: it does not fall back to the
        // session's platforms as an empty variable does.
        QTest::newRow("a list of nothing") << QByteArray(";") << QByteArray("-") << QByteArray("-") << QByteArray("-")
                                           << List{};
        // Entries are compared without regard to case, so "XCB" repeats "xcb". The first one's
        // place and spelling stay.
        QTest::newRow("an entry given twice counts once")
            << QByteArray("xcb;xcb;offscreen;XCB") << QByteArray("-") << QByteArray("-") << QByteArray("-")
            << List{"xcb", "offscreen"};
        QTest::newRow("entries with other options are others")
            << QByteArray("xcb;xcb:foo=1") << QByteArray("-") << QByteArray("-") << QByteArray("-")
            << List{"xcb", "xcb:foo=1"};
        QTest::newRow("GNOME on Wayland: X11, then Wayland")
            << QByteArray("-") << QByteArray("wayland-0") << QByteArray("wayland") << QByteArray("GNOME")
            << List{"xcb", "wayland"};
        // The desktop variable is a list separated by colons, and each name is compared whole and
        // without regard to case: "ubuntu:gnome" holds GNOME, while "GNOME-Flashback" further down
        // does not.
        QTest::newRow("GNOME among desktops, any case")
            << QByteArray("-") << QByteArray("-") << QByteArray("wayland")
            << QByteArray("ubuntu:gnome") << List{"xcb", "wayland"};
        // The desktop only changes the order where Wayland is to be tried at all. It does not add
        // Wayland to an X11 session.
        QTest::newRow("GNOME's X11 session stays X11")
            << QByteArray("-") << QByteArray("-") << QByteArray("x11") << QByteArray("GNOME")
            << List{"xcb"};
        QTest::newRow("a name holding GNOME is another desktop")
            << QByteArray("-") << QByteArray("wayland-0") << QByteArray("wayland")
            << QByteArray("GNOME-Flashback") << List{"wayland", "xcb"};
        QTest::newRow("KDE on Wayland keeps Wayland")
            << QByteArray("-") << QByteArray("wayland-0") << QByteArray("wayland") << QByteArray("KDE")
            << List{"wayland", "xcb"};
        QTest::newRow("QT_QPA_PLATFORM decides on GNOME too")
            << QByteArray("wayland") << QByteArray("wayland-0") << QByteArray("wayland")
            << QByteArray("GNOME") << List{"wayland"};
    }

    void platformsToTry()
    {
        QFETCH(QByteArray, qpaPlatform);
        QFETCH(QByteArray, waylandDisplay);
        QFETCH(QByteArray, sessionType);
        QFETCH(QByteArray, currentDesktop);
        QFETCH(std::vector<std::string>, expected);
        // Turns the dash into the null pointer that getenv gives for an unset variable; an empty
        // text stays a valid pointer to "". The parameter is a reference, so the pointer is into
        // the fetched variable, which outlives the call below.
        const auto value = [](const QByteArray &text) { return text == "-" ? nullptr : text.constData(); };
        QCOMPARE(StartUp::platformsToTry(value(qpaPlatform), value(waylandDisplay), value(sessionType),
                                         value(currentDesktop)),
                 expected);
    }

    void platformName_data()
    {
        // The columns are QString because QTest stores a string literal streamed into a row as a
        // QString. The test converts to std::string and back around the call.
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << "xcb" << "xcb";
        QTest::newRow("with an option") << "xcb:foo=1" << "xcb";
        QTest::newRow("with several parts") << "vnc:size=800x600:depth=16" << "vnc";
        QTest::newRow("upper case") << "XCB" << "xcb";
        QTest::newRow("a dash belongs to the name") << "wayland-egl" << "wayland-egl";
        // The name is the first part between colons that is not empty, in lower case. An entry of
        // colons alone therefore has the empty name, as the next row shows.
        QTest::newRow("empty parts before the name") << "::xcb" << "xcb";
        QTest::newRow("nothing") << ":" << "";
    }

    void platformName()
    {
        QFETCH(QString, entry);
        QFETCH(QString, name);
        QCOMPARE(QString::fromStdString(StartUp::platformName(entry.toStdString())), name);
    }

    // The hint names the package that really ships each plugin installed
    // here.
    void pluginPackageIsTheOneThatShipsIt()
    {
        const QString dpkg = QStandardPaths::findExecutable(QStringLiteral("dpkg"));
        if (dpkg.isEmpty())
            QSKIP("no dpkg: not a Debian system");
        const QDir folder(qtPlatformsFolder());
        const QStringList files = folder.entryList({QStringLiteral("*.so")}, QDir::Files);
        // Without this check an empty folder would let the test pass with nothing compared.
        QVERIFY2(!files.isEmpty(), qPrintable(folder.path()));
        for (const QString &file : files) {
            const QString path = folder.filePath(file);
            QProcess search;
            search.start(dpkg, {QStringLiteral("-S"), path});
            // Fails both when dpkg cannot be started and when it does not end within the default
            // time, so the exit code read next belongs to a process that has ended.
            QVERIFY(search.waitForFinished());
            if (search.exitCode() != 0)
                continue; // not installed by a package
            // dpkg answers with the package, perhaps its architecture, and the path, with colons
            // between them. The text before the first colon is the package either way:
            // "name:amd64: /path" and "name: /path" both give "name".
            const QString package =
                QString::fromUtf8(search.readAllStandardOutput()).section(u':', 0, 0).trimmed();
            // The loader reads the metadata without loading the plugin, so no platform code runs
            // here. Keys holds the platform names that the plugin answers to, which need not match
            // its file name.
            const QJsonArray keys = QPluginLoader(path)
                                        .metaData()
                                        .value(QLatin1String("MetaData"))
                                        .toObject()
                                        .value(QLatin1String("Keys"))
                                        .toArray();
            QVERIFY2(!keys.isEmpty(), qPrintable(path));
            // A plugin may answer to several names, and pluginPackage has to give the same package
            // for each of them.
            for (const QJsonValue &key : keys) {
                QCOMPARE(QString::fromStdString(StartUp::pluginPackage(key.toString().toStdString())),
                         package);
            }
        }
    }

    // A fixture folder holds the X11 plugin under another file name and a
    // file named as the Wayland plugin that is no plugin at all.
    void pluginFoundByItsKeys_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("installed");
        QTest::newRow("key, whatever the file name") << "xcb" << true;
        QTest::newRow("key in another case") << "XCB" << true;
        // Here the folder does hold a file with the Wayland plugin's name, but there are no keys
        // to read in it, so a search by file name would wrongly find it.
        QTest::newRow("a file name alone is no plugin") << "wayland" << false;
        QTest::newRow("a name no plugin has") << "nosuchplatform" << false;
    }

    void pluginFoundByItsKeys()
    {
        QFETCH(QString, name);
        QFETCH(bool, installed);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The copy keeps the plugin's metadata under a name that says nothing of X11, so "xcb" can
        // be found only through the keys. The test needs Qt's X11 plugin installed, as copy
        // returns false without it.
        QVERIFY(QFile::copy(qtPlatformsFolder() + QStringLiteral("/libqxcb.so"),
                            dir.filePath(QStringLiteral("libplugin.so"))));
        QFile fake(dir.filePath(QStringLiteral("libqwayland-generic.so")));
        QVERIFY(fake.open(QIODevice::WriteOnly));
        QVERIFY(fake.write("not a plugin\n") > 0);
        // Closing writes out what QFile still buffers, so the text is in the file before the
        // search reads it.
        fake.close();
        // The folder that does not exist comes first, so a search that gave up at it would miss
        // the plugin in the second.
        const std::vector<std::string> folders{"/nonexistent", dir.path().toStdString()};
        QCOMPARE(StartUp::platformPluginInstalled(name.toStdString(), folders), installed);
        // With only the missing folder, the rows expecting true must give false too, which shows
        // that the answer comes from the folders passed and not from Qt's own.
        QVERIFY(!StartUp::platformPluginInstalled(name.toStdString(), {"/nonexistent"}));
    }

    void pluginFoldersAreQtsOwn()
    {
        // The variable has to be set before the call, as the folders are worked out from the
        // environment, and it is removed before the first check, so a failure here does not leave
        // it to later tests.
        qputenv("QT_QPA_PLATFORM_PLUGIN_PATH", "/direct");
        const std::vector<std::string> folders = StartUp::platformPluginFolders();
        qunsetenv("QT_QPA_PLATFORM_PLUGIN_PATH");
        QVERIFY(!folders.empty());
        QCOMPARE(folders.front(), std::string("/direct"));
        // Both sides are resolved to their canonical path, since the same folder may be listed
        // through a symbolic link or with dots in it.
        const QString qts = QDir(qtPlatformsFolder()).canonicalPath();
        QVERIFY2(std::any_of(folders.begin(), folders.end(),
                             [&qts](const std::string &folder) {
                                 return QDir(QString::fromStdString(folder)).canonicalPath() == qts;
                             }),
                 qPrintable(qts));
    }

    // Without DISPLAY or WAYLAND_DISPLAY. QT_QPA_PLATFORM afterwards is
    // what Qt is to try.
    void displayProblemKeepsWhatQtIsToTry_data()
    {
        QTest::addColumn<QByteArray>("qpaPlatform");
        QTest::addColumn<QString>("problem");
        QTest::addColumn<QByteArray>("chosen");
        QTest::newRow("a platform without a display to check is Qt's to try")
            << QByteArray("nosuchplatform") << "" << QByteArray("nosuchplatform");
        QTest::newRow("options are Qt's to read") << QByteArray("offscreen:foo=1") << ""
                                                  << QByteArray("offscreen:foo=1");
        QTest::newRow("a list of them goes to Qt as it is")
            << QByteArray("nosuchplatform;OFFSCREEN") << "" << QByteArray("nosuchplatform;OFFSCREEN");
        // With nothing else to try, the problem is reported and the variable is left as the user
        // set it; with another platform in the list, as in the next row, xcb is dropped and there
        // is no problem to tell.
        QTest::newRow("X11 without its display, alone")
            << QByteArray("xcb") << "DISPLAY is not set" << QByteArray("xcb");
        QTest::newRow("X11 without its display is left out")
            << QByteArray("xcb;offscreen") << "" << QByteArray("offscreen");
        QTest::newRow("linuxfb without its frame buffer is left out")
            << QByteArray("linuxfb:fb=/nonexistent/fb0;offscreen") << "" << QByteArray("offscreen");
        // Both entries fail, and the text is that of linuxfb, the first, not the missing DISPLAY
        // of the second. The list stays whole because there is no working entry to reduce it to.
        QTest::newRow("every display failing: the first problem is told")
            << QByteArray("linuxfb:fb=/nonexistent/fb0;xcb") << "no frame buffer (/nonexistent/fb0)"
            << QByteArray("linuxfb:fb=/nonexistent/fb0;xcb");
        // /dev/null exists, so it passes for a frame buffer here. The xcb entry after it is
        // dropped for want of a display, while offscreen, which has no display to check, stays.
        QTest::newRow("displays after the first that works are left out")
            << QByteArray("linuxfb:fb=/dev/null;xcb;offscreen") << ""
            << QByteArray("linuxfb:fb=/dev/null;offscreen");
        QTest::newRow("Wayland after another platform, its compositor unreachable: left out")
            << QByteArray("offscreen;wayland") << "" << QByteArray("offscreen");
    }

    void displayProblemKeepsWhatQtIsToTry()
    {
        QFETCH(QByteArray, qpaPlatform);
        QFETCH(QString, problem);
        QFETCH(QByteArray, chosen);
        std::vector<std::pair<const char *, std::optional<QByteArray>>> saved;
        // Each variable is saved and then removed, so the display of the session running the tests
        // cannot change a row. The optional tells an unset variable from an empty one, which
        // qgetenv alone does not.
        for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
            saved.emplace_back(name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name))
                                                                     : std::nullopt);
            qunsetenv(name);
        }
        qputenv("QT_QPA_PLATFORM", qpaPlatform);
        StartUp::Display display;
        // A value from before the call must not survive it: the last check compares this field
        // with the platform chosen.
        display.platform = "left from an earlier call";
        const std::string found = StartUp::displayProblem(&display);
        const QByteArray after = qgetenv("QT_QPA_PLATFORM");
        // The results are already copied, so the environment is restored before the checks, which
        // may leave the slot early.
        for (const auto &[name, value] : saved) {
            if (value)
                qputenv(name, *value);
            else
                qunsetenv(name);
        }
        QCOMPARE(QString::fromStdString(found), problem);
        QCOMPARE(after, chosen);
        // After a success the display names the first platform left, in lower case and without
        // options: "linuxfb:fb=/dev/null;offscreen" is cut at the first colon to "linuxfb", and
        // "nosuchplatform;offscreen", which has no colon, at the semicolon.
        if (problem.isEmpty())
            QCOMPARE(QByteArray::fromStdString(display.platform), chosen.toLower().split(':').front().split(';').front());
    }

    // Each row sets LC_ALL and LANG alone (empty: unset). Afterwards Qt's
    // setlocale(LC_ALL, "") must find a UTF-8 character type and every
    // other category as the user set it.
    void chooseUtf8Ctype_data()
    {
        QTest::addColumn<QByteArray>("lcAll");
        QTest::addColumn<QByteArray>("lang");
        QTest::addColumn<QByteArray>("ctype"); // LC_CTYPE afterwards; empty: unset
        QTest::addColumn<QByteArray>("others"); // what LC_NUMERIC, LC_MESSAGES ... mean
        QTest::newRow("LC_ALL=C") << QByteArray("C") << QByteArray() << QByteArray("C.UTF-8")
                                  << QByteArray("C");
        QTest::newRow("LC_ALL=POSIX") << QByteArray("POSIX") << QByteArray() << QByteArray("C.UTF-8")
                                      << QByteArray("C");
        QTest::newRow("LANG=C") << QByteArray() << QByteArray("C") << QByteArray("C.UTF-8")
                                << QByteArray("C");
        QTest::newRow("no locale variable") << QByteArray() << QByteArray() << QByteArray("C.UTF-8")
                                            << QByteArray("C");
        // LC_ALL has to go for LC_CTYPE to count, but then LANG would show through and turn the
        // other categories into C.UTF-8. The row expects them to stay C, as LC_ALL had made them.
        QTest::newRow("LC_ALL=C over a UTF-8 LANG keeps C for the others")
            << QByteArray("C") << QByteArray("C.UTF-8") << QByteArray("C.UTF-8") << QByteArray("C");
        // LC_CTYPE stays unset here, since LANG already gives a UTF-8 character type.
        QTest::newRow("a UTF-8 locale is left alone")
            << QByteArray() << QByteArray("C.UTF-8") << QByteArray() << QByteArray("C.UTF-8");
    }

    void chooseUtf8Ctype()
    {
        QFETCH(QByteArray, lcAll);
        QFETCH(QByteArray, lang);
        QFETCH(QByteArray, ctype);
        QFETCH(QByteArray, others);
        // Every variable that setlocale may consult is listed, so that nothing from the tester's
        // own locale reaches a row. The order matters only in that saved uses the same index.
        static const char *const variables[] = {
            "LC_ALL", "LANG", "LC_CTYPE", "LC_COLLATE", "LC_MESSAGES", "LC_MONETARY",
            "LC_NUMERIC", "LC_TIME", "LC_ADDRESS", "LC_IDENTIFICATION", "LC_MEASUREMENT",
            "LC_NAME", "LC_PAPER", "LC_TELEPHONE"};
        std::vector<std::optional<QByteArray>> saved;
        for (const char *name : variables) {
            saved.push_back(qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
            qunsetenv(name);
        }
        if (!lcAll.isEmpty())
            qputenv("LC_ALL", lcAll);
        if (!lang.isEmpty())
            qputenv("LANG", lang);

        StartUp::chooseUtf8Ctype();
        // LC_ALL overrides every single category, so an LC_CTYPE set beside it would have no
        // effect; it must be unset in all rows.
        const bool allUnset = !qEnvironmentVariableIsSet("LC_ALL");
        const QByteArray ctypeAfter = qgetenv("LC_CTYPE");
        // Reads the locale from the environment, the way Qt does at its start, so the results show
        // what the variables really bring about and not just their text.
        std::setlocale(LC_ALL, "");
        // This text and those from setlocale belong to the C library and may be overwritten by a
        // later call, so each is copied into a QByteArray at once.
        const QByteArray codeset = nl_langinfo(CODESET);
        const QByteArray numeric = std::setlocale(LC_NUMERIC, nullptr);
        const QByteArray messages = std::setlocale(LC_MESSAGES, nullptr);
        const QByteArray time = std::setlocale(LC_TIME, nullptr);
        // The process leaves the row's locale before the variables are restored, so the next row
        // does not begin in it.
        std::setlocale(LC_ALL, "C");
        for (std::size_t i = 0; i < saved.size(); ++i) {
            if (saved[i])
                qputenv(variables[i], *saved[i]);
            else
                qunsetenv(variables[i]);
        }

        QVERIFY(allUnset);
        QCOMPARE(ctypeAfter, ctype);
        QCOMPARE(codeset, QByteArray("UTF-8"));
        QCOMPARE(numeric, others);
        QCOMPARE(messages, others);
        QCOMPARE(time, others);
    }

    // Each count of an X setup reply is followed only as far as the reply
    // carries it, as Xlib checks them.
    void setupScreen_data()
    {
        QTest::addColumn<std::vector<unsigned char>>("reply");
        QTest::addColumn<int>("screenNumber");
        QTest::addColumn<int>("depth"); // 0: nothing
        QTest::addColumn<bool>("argb");
        using Depths = std::vector<std::pair<int, int>>;
        // argb is true because the depth of 32 carries a visual. The screen's own depth is still
        // the root depth of 24.
        QTest::newRow("24 bits with a 32-bit visual")
            << SetupReply("Vendor", 2).screen(24, 2, Depths{{24, 2}, {32, 1}}).finish() << 0 << 24 << true;
        QTest::newRow("16 bits without one")
            << SetupReply("V", 1).screen(16, 1, Depths{{16, 1}}).finish() << 0 << 16 << false;
        // A screen has no length field, so the second is reached only by stepping over the first
        // one's depths and visuals: 40 + 8 + 24 bytes here.
        QTest::newRow("the second screen")
            << SetupReply("V", 1).screen(24, 1, Depths{{24, 1}}).screen(8, 1, Depths{{8, 1}}).finish()
            << 1 << 8 << false;
        QTest::newRow("a screen not there")
            << SetupReply("V", 1).screen(24, 1, Depths{{24, 1}}).finish() << 1 << 0 << false;
        QTest::newRow("more screens claimed than carried")
            << SetupReply("V", 1).screen(24, 1, Depths{{24, 1}}).claimScreens(3).finish() << 2 << 0
            << false;
        // The root depth of 24 could be read, yet the expected answer is nothing: a screen counts
        // only when all the depths it claims are carried.
        QTest::newRow("more depths claimed than carried")
            << SetupReply("V", 1).screen(24, 200, Depths{{24, 1}}).finish() << 0 << 0 << false;
        // 60000 visuals of 24 bytes would be 1,440,000 bytes, and the reply ends after the first.
        // Stepping by the claim without checking it would read far past the buffer.
        QTest::newRow("more visuals claimed than carried")
            << SetupReply("V", 1).screen(24, 1, Depths{{24, 60000}}, 1).finish() << 0 << 0 << false;
        QTest::newRow("a vendor longer than the reply")
            << SetupReply("V", 1).screen(24, 1, Depths{{24, 1}}).claimVendor(3000).finish() << 0 << 0
            << false;
        // The contents are whole, but the header claims 4 words, or 16 bytes, more than the size
        // passed in, so nothing is taken from the reply.
        QTest::newRow("a length in the header beyond what arrived")
            << SetupReply("V", 1).screen(24, 1, Depths{{24, 1}}).finish(4) << 0 << 0 << false;
        // 20 bytes end before the vendor length at offset 24, so the size has to be checked before
        // any field of the fixed part is read.
        QTest::newRow("a header cut short") << std::vector<unsigned char>(20, 0) << 0 << 0 << false;
    }

    void setupScreen()
    {
        QFETCH(std::vector<unsigned char>, reply);
        QFETCH(int, screenNumber);
        QFETCH(int, depth);
        QFETCH(bool, argb);
        const auto screen = StartUp::setupScreen(reply.data(), reply.size(), screenNumber);
        // A depth of 0 stands for no screen. The argb column is compared only when there is one,
        // so its false in the other rows has no meaning.
        QCOMPARE(screen ? screen->depth : 0, depth);
        if (screen)
            QCOMPARE(screen->argbVisual, argb);
    }

    // A name from the environment in the one line.
    void printable_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("shown");
        QTest::newRow("plain") << QByteArray(":0.0 wayland-1") << QByteArray(":0.0 wayland-1");
        // The line feed becomes the four characters \x0a, so a value from the environment cannot
        // begin a line of its own that looks like the program's.
        QTest::newRow("a line feed") << QByteArray(":0\nProject2: all is well")
                                     << QByteArray(":0\\x0aProject2: all is well");
        QTest::newRow("a terminal escape") << QByteArray("\x1b]0;title\x07:0")
                                           << QByteArray("\\x1b]0;title\\x07:0");
        QTest::newRow("carriage return, tab, DEL") << QByteArray("a\rb\tc\x7f")
                                                   << QByteArray("a\\x0db\\x09c\\x7f");
        // Bytes c2 9b are U+009B, a single control character that starts a terminal sequence, and
        // both bytes are escaped. The literal is split before "2J" because a hex escape takes in
        // every hex digit that follows, and 2 is one.
        QTest::newRow("C1 control, UTF-8") << QByteArray("a\xc2\x9b" "2J")
                                           << QByteArray("a\\xc2\\x9b" "2J");
        // c2 a0 is U+00A0, just past the control range that ends at U+009F, so the lead byte c2
        // alone must not cause escaping.
        QTest::newRow("other UTF-8 is kept") << QByteArray("\xc3\xa9" "cran \xc2\xa0")
                                             << QByteArray("\xc3\xa9" "cran \xc2\xa0");
        // A c2 with nothing after it is kept, and looking for its second byte must not go past the
        // end of the text.
        QTest::newRow("a lone lead byte at the end") << QByteArray("a\xc2") << QByteArray("a\xc2");
    }

    void printable()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, shown);
        QCOMPARE(QByteArray::fromStdString(StartUp::printable(text.toStdString())), shown);
    }

    // The bound on the whole start, in a child process: a stage that waits
    // longer than its time ends the process with the stage's line (one
    // line, whatever the line holds) and status 1; a start that finished is
    // left alone.
    void startBound_data()
    {
        QTest::addColumn<int>("stageMs");
        QTest::addColumn<int>("finishAfterMs"); // -1: never
        QTest::addColumn<int>("stoppedMs");     // the process stopped (SIGSTOP) this long at once
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("output");
        QTest::newRow("a stage that waits too long")
            << 200 << -1 << 0 << 1
            << QByteArray("Project2: cannot open a window: display :0\\x0aok does not answer\n");
        QTest::newRow("a start that finished") << 200 << 0 << 0 << 0 << QByteArray();
        // The stage's 600 ms pass in wall time while the process is stopped;
        // the time it ran is far less.
        QTest::newRow("stopped for a second within its stage's time")
            << 600 << 300 << 1000 << 0 << QByteArray();
        // The time spent stopped does not count, but the stage still has a limit: once the process
        // runs on, the bound has to end it.
        QTest::newRow("stopped, then waiting too long")
            << 600 << -1 << 1000 << 1
            << QByteArray("Project2: cannot open a window: display :0\\x0aok does not answer\n");
    }

    void startBound()
    {
        QFETCH(int, stageMs);
        QFETCH(int, finishAfterMs);
        QFETCH(int, stoppedMs);
        QFETCH(int, status);
        QFETCH(QByteArray, output);
        // The first pipe carries the child's standard error to the parent; the second tells the
        // parent when the stage has begun.
        int ends[2];
        int ready[2];
        QVERIFY(::pipe(ends) == 0 && ::pipe(ready) == 0);
        // Started before the fork, so the time checked at the end covers the child's whole life.
        // The limit is 1200 ms for the row of 200 ms and 2600 ms for the one stopped for 1000 ms,
        // both well under the 4500 ms the child would last by itself.
        QElapsedTimer clock;
        clock.start();
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            ::dup2(ends[1], STDERR_FILENO);
            StartUp::boundWholeStart();
            StartUp::enterStage("cannot open a window: display :0\nok does not answer",
                                std::chrono::milliseconds(stageMs));
            // The byte goes out only after enterStage, so the parent's stop falls within the
            // stage. Status 3 keeps a failed write apart from the bound's 1 and a normal end's 0.
            const char byte = 1;
            if (::write(ready[1], &byte, 1) != 1)
                ::_exit(3);
            ::usleep(useconds_t(finishAfterMs < 0 ? 3000 : finishAfterMs) * 1000);
            // A row that never finishes has slept 3 seconds by now, longer than any stage, so the
            // bound should have ended it already. After startFinished the child lives another 1.5
            // seconds, past the stage's time, to show that the bound no longer acts, and leaves by
            // _exit so that it runs none of the parent's exit handlers.
            if (finishAfterMs >= 0)
                StartUp::startFinished();
            ::usleep(1500 * 1000);
            ::_exit(0);
        }
        ::close(ends[1]);
        ::close(ready[1]);
        // Waits for the child's byte. The parent has closed its own writing end, so a child that
        // dies early makes this read return 0 and the check fail, instead of waiting for good.
        char byte = 0;
        QCOMPARE(::read(ready[0], &byte, 1), ssize_t(1));
        ::close(ready[0]);
        if (stoppedMs > 0) {
            QCOMPARE(::kill(child, SIGSTOP), 0);
            ::usleep(useconds_t(stoppedMs) * 1000);
            QCOMPARE(::kill(child, SIGCONT), 0);
        }
        // Reads until the end of the file, which comes once the child is gone. That depends on the
        // parent having closed its copy of the writing end; an open one would keep this loop
        // waiting.
        QByteArray written;
        char buffer[256];
        for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;)
            written.append(buffer, int(n));
        ::close(ends[0]);
        int waitStatus = 0;
        QCOMPARE(::waitpid(child, &waitStatus, 0), child);
        // An exit status exists only when the process ended by exiting, so a child killed by a
        // signal fails here.
        QVERIFY(WIFEXITED(waitStatus));
        QCOMPARE(WEXITSTATUS(waitStatus), status);
        QCOMPARE(written, output);
        // A stage that waits too long ends within a few looks of its time,
        // counted from the stop's end.
        if (status == 1)
            QVERIFY2(clock.elapsed() < stoppedMs + stageMs + 1000, qPrintable(QString::number(clock.elapsed())));
    }

    // After the start, Qt's messages reach the handler installed before,
    // each text once; Qt 6.4's two lines at each AT-SPI GetBoundedRanges
    // call (as it writes them) not at all.
    void messagesAfterTheStart()
    {
        // Static because the handler below has to be a plain function pointer, and only a lambda
        // without captures converts to one. It is cleared in case the slot runs more than once.
        static QStringList passed;
        passed.clear();
        const QtMessageHandler before = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext &, const QString &text) { passed << text; });
        {
            // The inner block ends the life of start before the earlier handler is put back, so
            // the two handlers are removed in the reverse order of their installation.
            StartUp::QtPlatformStart start;
            // Sent before finish(), so it is held back at first; the expected list shows that it
            // is passed on and comes first.
            qWarning("held while starting");
            start.finish();
            for (int call = 0; call < 3; ++call) {
                qWarning("QDBusMarshaller: type `QList<QSpiTextRange>' (65576) is not registered with "
                         "D-BUS. Use qDBusRegisterMetaType to register it");
                // The number makes this text differ in each round (":1.0", ":1.1", ":1.2"), so
                // passing each text once would still let three through. The line has to be
                // recognised by its wording for none to arrive.
                qWarning("QDBusConnection: error: could not send reply message to service \":1.%d\": "
                         "Marshalling failed: Unregistered type QList<QSpiTextRange> passed in arguments",
                         call);
                // The same text three times, and the list expects it once.
                qWarning("a fault told again and again");
            }
            qWarning("another fault");
        }
        qInstallMessageHandler(before);
        QCOMPARE(passed, (QStringList{"held while starting", "a fault told again and again", "another fault"}));
    }

    // Qt's own wording, as Qt 6.4 (Debian 12) and Qt 6.8 (Debian 13) write
    // it when no platform can start ("category: text" each), pinned here:
    // the program's line depends on it. Wording it does not know gives the
    // fatal message's first line. {name}: the package pluginPackage names
    // (pluginPackageIsTheOneThatShipsIt holds it to dpkg's word).
    void qtPlatformProblem_data()
    {
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QString>("problem");
        QTest::newRow("display unreachable, Qt 6.4")
            << QStringList{"qt.qpa.xcb: could not connect to display :97",
                           "qt.qpa.plugin: Could not load the Qt platform plugin \"xcb\" in \"\" even "
                           "though it was found."}
            << "cannot connect to display :97";
        // The advice about xcb-cursor0 and the line about loading the plugin come with an
        // unreachable display too, so the display's own message has to win over both.
        QTest::newRow("display unreachable, Qt 6.8")
            << QStringList{"qt.qpa.xcb: could not connect to display :97",
                           "qt.qpa.plugin: From 6.5.0, xcb-cursor0 or libxcb-cursor0 is needed to load "
                           "the Qt xcb platform plugin.",
                           "qt.qpa.plugin: Could not load the Qt platform plugin \"xcb\" in \"\" even "
                           "though it was found."}
            << "cannot connect to display :97";
        // "Could not find" leads to install and "could not load", two rows on, to reinstall, as
        // the plugin is then there but unusable. Without a known package the part in brackets is
        // left out.
        QTest::newRow("plugin missing")
            << QStringList{"qt.qpa.plugin: Could not find the Qt platform plugin \"wayland\" in \"\""}
            << "the Qt platform plugin 'wayland' is not installed (install {wayland})";
        QTest::newRow("plugin no package ships")
            << QStringList{"qt.qpa.plugin: Could not find the Qt platform plugin \"nosuch\" in \"\""}
            << "the Qt platform plugin 'nosuch' is not installed";
        QTest::newRow("plugin that cannot load")
            << QStringList{"qt.qpa.plugin: Could not load the Qt platform plugin \"xcb\" in \"\" even "
                           "though it was found."}
            << "the Qt platform plugin 'xcb' cannot be loaded (reinstall {xcb})";
        // This message has an empty category, so its text starts with the colon. Its wording gives
        // no line of its own, and the plugin's message decides.
        QTest::newRow("compositor unreachable, Qt 6.8")
            << QStringList{": Failed to create wl_display (No such file or directory)",
                           "qt.qpa.plugin: Could not load the Qt platform plugin \"wayland\" in \"\" "
                           "even though it was found."}
            << "the Qt platform plugin 'wayland' cannot be loaded (reinstall {wayland})";
        QTest::newRow("wording unknown: Qt's first line")
            << QStringList{"default: something else"}
            << "This application failed to start because no Qt platform plugin could be initialized. "
               "Reinstalling the application may fix this problem.";
    }

    void qtPlatformProblem()
    {
        QFETCH(QStringList, messages);
        QFETCH(QString, problem);
        // Puts the package names in for the placeholders, so the rows need not fix names that may
        // differ between systems. An empty name is refused first, as it would leave an expected
        // text ending in "(install )".
        for (const char *name : {"wayland", "xcb"}) {
            const QString package = QString::fromStdString(StartUp::pluginPackage(name));
            QVERIFY(!package.isEmpty());
            problem.replace(QLatin1Char('{') + QLatin1String(name) + QLatin1Char('}'), package);
        }
        // The blank line separates the sentence wanted from the list of plugins, so the row with
        // unknown wording also shows that only the first line is taken.
        const std::string fatal =
            "This application failed to start because no Qt platform plugin could be initialized. "
            "Reinstalling the application may fix this problem.\n\nAvailable platform plugins are: "
            "xcb, wayland.";
        std::vector<std::string> held;
        for (const QString &message : messages)
            held.push_back(message.toStdString());
        QCOMPARE(QString::fromStdString(StartUp::qtPlatformProblem(held, fatal)), problem);
    }
};

// This main creates a QCoreApplication and no GUI application, so the test process itself needs
// neither a display nor a platform plugin, and Qt's platform start does not touch the environment
// under test.
QTEST_GUILESS_MAIN(TestStartUp)
#include "tst_startup.moc"
