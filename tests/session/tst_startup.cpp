// What start-up decides before Qt is asked for anything: which platform
// plugins Qt would try and whether they are installed, and whether the
// session bus answers.

#include "StartUp.h"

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

#include <atomic>
#include <clocale>
#include <optional>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <langinfo.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

// QFETCH and addColumn() need these types known to Qt's meta-type system. The macro has to stand
// outside any namespace and ahead of the first use.
Q_DECLARE_METATYPE(std::vector<std::string>)
Q_DECLARE_METATYPE(StartUp::BusReply)

namespace {

// The folder built into the Qt in use. The tests take real plugins from it and expect it after the
// folders named by environment variables.
QString qtPlatformsFolder()
{
    return QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms");
}

// A listening unix socket that takes no connection in unless told to.
class BusServer
{
public:
    // Silent listens without accepting, Answers reads one request and replies, Closes accepts and
    // hangs up, and FullBacklog fills the queue of waiting connections. probeBus_data() carries
    // these as int, with -1 for no server.
    enum Behaviour { Silent, Answers, Closes, FullBacklog };

    // Failure is not thrown but left in listening(), which a test must check first; otherwise a
    // failed bind would look like a wrong probe result.
    BusServer(const StartUp::BusSocket &socket, Behaviour behaviour)
    {
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // An abstract name is marked by a zero first byte, so its text starts at the second byte
        // of sun_path.
        const std::size_t offset = socket.abstract ? 1 : 0;
        std::memcpy(address.sun_path + offset, socket.name.data(), socket.name.size());
        // The kernel counts each byte of an abstract name, so no closing zero may be included
        // there, while a path includes its own. On Linux, where sun_path starts at byte 2, a
        // 10-character name gives 2 + 0 + 10 + 1 = 13 as a path and 2 + 1 + 10 + 0 = 13 as an
        // abstract name.
        const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + offset + socket.name.size()
                                      + (socket.abstract ? 0 : 1));
        // Each step runs only if the one before it succeeded. The backlog of 0 keeps the queue as
        // short as possible: Linux still lets one connection wait, which the silent server relies
        // on.
        m_listening = m_fd >= 0
            && ::bind(m_fd, reinterpret_cast<const sockaddr *>(&address), length) == 0
            && ::listen(m_fd, 0) == 0;
        if (!m_listening)
            return;
        if (behaviour == FullBacklog) {
            // Connections nobody accepts fill the queue; the next connect
            // finds it full, as with a stopped bus that many have tried.
            for (int i = 0; i < 4; ++i) {
                // Non-blocking, because a blocking connect() would hang on the full queue instead
                // of failing.
                const int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
                if (client >= 0 && ::connect(client, reinterpret_cast<const sockaddr *>(&address), length) != 0) {
                    ::close(client);
                    // The first refusal shows that the queue is full, so the count of 4 is just an
                    // upper bound.
                    break;
                }
                m_clients.push_back(client);
            }
        } else if (behaviour != Silent) {
            // Started last, once the socket listens and the members declared after m_thread exist.
            // The thread keeps a pointer to this object, which therefore must stay where it is.
            m_thread = std::thread([this, behaviour] { serve(behaviour); });
        }
    }

    // The thread is joined before the descriptors are closed, because serve() polls and accepts on
    // m_fd.
    ~BusServer()
    {
        stop();
        for (int client : m_clients)
            ::close(client);
        if (m_fd >= 0)
            ::close(m_fd);
    }

    bool listening() const { return m_listening; }

    // What the client wrote before the server answered.
    std::string request()
    {
        // Joining first makes m_request safe to read without a lock. It also ends the server, so a
        // test has to probe before it asks for the request.
        stop();
        return m_request;
    }

private:
    // May be called twice, as by request() and then the destructor: after the first join the
    // thread is no longer joinable. The modes without a thread pass straight through.
    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }

    // Handles one connection and ends. In Closes mode it goes from accept() straight to close(),
    // without reading or writing.
    void serve(Behaviour behaviour)
    {
        pollfd entry{m_fd, POLLIN, 0};
        // poll() returns 0 when 50 ms pass without a connection, so m_stop is looked at that often
        // and stop() is not held up by a client that never comes.
        while (!m_stop && ::poll(&entry, 1, 50) == 0) {
        }
        // Without this check, accept() could block with no client there, and the join in stop()
        // would not return.
        if (m_stop)
            return;
        const int client = ::accept(m_fd, nullptr, nullptr);
        if (client < 0)
            return;
        if (behaviour == Answers) {
            // The request is complete with its line end.
            char buffer[256];
            // A stream may deliver the request in parts, so the parts are gathered until the line
            // end is found. Appending by count keeps the zero byte that comes first.
            while (m_request.find("\r\n") == std::string::npos) {
                const ssize_t got = ::read(client, buffer, sizeof buffer);
                // The client hung up or the read failed. What came so far is kept for the test to
                // compare.
                if (got <= 0)
                    break;
                m_request.append(buffer, std::size_t(got));
            }
            const char reply[] = "OK 0123456789abcdef0123456789abcdef\r\n";
            // The size less one leaves out the string's closing zero, which is not part of the
            // line. A failed write leaves a mark in the request, so the exact comparison in
            // probeSendsTheAuthenticationRequest() fails and shows why.
            if (::write(client, reply, sizeof reply - 1) < 0)
                m_request += " (reply not written)";
        }
        ::close(client);
    }

    int m_fd = -1;
    bool m_listening = false;
    // The connections that fill the queue in FullBacklog mode; the destructor closes them.
    std::vector<int> m_clients;
    std::thread m_thread;
    // Written by the test's thread while serve() reads it, hence atomic.
    std::atomic<bool> m_stop{false};
    // Not atomic and not locked: serve() writes it, and request() reads it after the join.
    std::string m_request;
};

} // namespace

// The rows hand their input to StartUp as arguments or through the environment. Tests of the
// second kind clean up the environment before their first check, because a failed QVERIFY or
// QCOMPARE returns from the function at once.
class TestStartUp : public QObject
{
    Q_OBJECT

private slots:
    void platformsToTry_data()
    {
        // Unset needs a mark of its own because empty does not mean the same for both variables:
        // an empty WAYLAND_DISPLAY still selects Wayland, while an empty QT_QPA_PLATFORM counts as
        // unset.
        QTest::addColumn<QByteArray>("qpaPlatform"); // "-": unset
        QTest::addColumn<QByteArray>("waylandDisplay");
        QTest::addColumn<QByteArray>("sessionType");
        QTest::addColumn<std::vector<std::string>>("expected");
        using List = std::vector<std::string>;
        QTest::newRow("nothing set: X11") << QByteArray("-") << QByteArray("-") << QByteArray("-")
                                          << List{"xcb"};
        QTest::newRow("X11 session") << QByteArray("-") << QByteArray("-") << QByteArray("x11")
                                     << List{"xcb"};
        QTest::newRow("Wayland session: Wayland, then X11")
            << QByteArray("-") << QByteArray("-") << QByteArray("wayland") << List{"wayland", "xcb"};
        QTest::newRow("WAYLAND_DISPLAY alone") << QByteArray("-") << QByteArray("wayland-1")
                                               << QByteArray("-") << List{"wayland", "xcb"};
        QTest::newRow("WAYLAND_DISPLAY set and empty") << QByteArray("-") << QByteArray("")
                                                       << QByteArray("-") << List{"wayland", "xcb"};
        // The display variable outweighs the session type, and xcb stays as the second choice.
        QTest::newRow("WAYLAND_DISPLAY in an X11 session")
            << QByteArray("-") << QByteArray("wayland-1") << QByteArray("x11") << List{"wayland", "xcb"};
        QTest::newRow("QT_QPA_PLATFORM decides alone")
            << QByteArray("offscreen") << QByteArray("wayland-1") << QByteArray("wayland")
            << List{"offscreen"};
        QTest::newRow("QT_QPA_PLATFORM empty is unset") << QByteArray("") << QByteArray("-")
                                                        << QByteArray("wayland") << List{"wayland", "xcb"};
        // Entries are split at semicolons, and what follows a colon stays with its entry for Qt to
        // read.
        QTest::newRow("a list keeps its order and options")
            << QByteArray("wayland;xcb:foo=1") << QByteArray("-") << QByteArray("-")
            << List{"wayland", "xcb:foo=1"};
        // Splitting gives an empty entry, xcb, an empty one, a lone colon and an empty one. The
        // colon names no platform, so it is dropped like the empty ones.
        QTest::newRow("empty entries are skipped") << QByteArray(";xcb;;:;") << QByteArray("-")
                                                   << QByteArray("-") << List{"xcb"};
        // Unlike the empty value, a lone semicolon counts as set: it names nothing, and the result
        // is an empty list with no fallback to xcb.
        QTest::newRow("a list of nothing") << QByteArray(";") << QByteArray("-") << QByteArray("-")
                                           << List{};
    }

    void platformsToTry()
    {
        QFETCH(QByteArray, qpaPlatform);
        QFETCH(QByteArray, waylandDisplay);
        QFETCH(QByteArray, sessionType);
        QFETCH(std::vector<std::string>, expected);
        // Turns the mark into a null pointer, as getenv() gives for an unset variable. The other
        // pointers reach into the fetched arrays, which live until the function ends.
        const auto value = [](const QByteArray &text) { return text == "-" ? nullptr : text.constData(); };
        QCOMPARE(StartUp::platformsToTry(value(qpaPlatform), value(waylandDisplay), value(sessionType)),
                 expected);
    }

    // The name is the first non-empty part between colons, in lower case:
    // "vnc:size=800x600:depth=16" gives "vnc", and "::xcb" gives "xcb" after two empty parts.
    void platformName_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << "xcb" << "xcb";
        QTest::newRow("with an option") << "xcb:foo=1" << "xcb";
        QTest::newRow("with several parts") << "vnc:size=800x600:depth=16" << "vnc";
        QTest::newRow("upper case") << "XCB" << "xcb";
        QTest::newRow("a dash belongs to the name") << "wayland-egl" << "wayland-egl";
        QTest::newRow("empty parts before the name") << "::xcb" << "xcb";
        // An empty name matches the lone colon that platformsToTry() has to skip.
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
        QVERIFY2(!files.isEmpty(), qPrintable(folder.path()));
        for (const QString &file : files) {
            const QString path = folder.filePath(file);
            QProcess search;
            search.start(dpkg, {QStringLiteral("-S"), path});
            QVERIFY(search.waitForFinished());
            if (search.exitCode() != 0)
                continue; // not installed by a package
            // The output reads like "libqt6gui6:amd64: /path", with the architecture left out for
            // some packages. The text before the first colon is the package in both forms.
            const QString package =
                QString::fromUtf8(search.readAllStandardOutput()).section(u':', 0, 0).trimmed();
            // The keys come from the metadata embedded in the plugin file, so the plugin need not
            // be instantiated.
            const QJsonArray keys = QPluginLoader(path)
                                        .metaData()
                                        .value(QLatin1String("MetaData"))
                                        .toObject()
                                        .value(QLatin1String("Keys"))
                                        .toArray();
            QVERIFY2(!keys.isEmpty(), qPrintable(path));
            for (const QJsonValue &key : keys) {
                // A plugin can carry several keys, and each of them has to lead to the package
                // that owns the file.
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
        // The fixture has a file with a Wayland plugin's name but plain text inside, so a search
        // by file name would wrongly say yes.
        QTest::newRow("a file name alone is no plugin") << "wayland" << false;
        QTest::newRow("a name no plugin has") << "nosuchplatform" << false;
    }

    void pluginFoundByItsKeys()
    {
        QFETCH(QString, name);
        QFETCH(bool, installed);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // Needs the xcb plugin in Qt's own folder; without it the test fails here and not in the
        // search.
        QVERIFY(QFile::copy(qtPlatformsFolder() + QStringLiteral("/libqxcb.so"),
                            dir.filePath(QStringLiteral("libplugin.so"))));
        QFile fake(dir.filePath(QStringLiteral("libqwayland-generic.so")));
        QVERIFY(fake.open(QIODevice::WriteOnly));
        QVERIFY(fake.write("not a plugin\n") > 0);
        // Closing writes the buffered text out before the search reads the file.
        fake.close();
        // The missing folder comes first to show that it is passed over and the search goes on to
        // the next.
        const std::vector<std::string> folders{"/nonexistent", dir.path().toStdString()};
        QCOMPARE(StartUp::platformPluginInstalled(name.toStdString(), folders), installed);
        // The same name must not be found once the fixture is left out, even xcb, which Qt's own
        // folder holds: the search keeps to the folders it is given.
        QVERIFY(!StartUp::platformPluginInstalled(name.toStdString(), {"/nonexistent"}));
    }

    void pluginFoldersAreQtsInQtsOrder()
    {
        qputenv("QT_QPA_PLATFORM_PLUGIN_PATH", "/direct");
        // The empty part between the two colons must vanish. The two named folders get
        // "/platforms" added, while the folder in the variable above is taken as it stands.
        qputenv("QT_PLUGIN_PATH", "/first::/second");
        const std::vector<std::string> folders = StartUp::platformPluginFolders();
        // Unset before the checks, so that a failure does not leave the made-up folders to later
        // tests.
        qunsetenv("QT_QPA_PLATFORM_PLUGIN_PATH");
        qunsetenv("QT_PLUGIN_PATH");
        // Guards the range below, which takes four elements. Further folders may follow and are
        // not compared.
        QVERIFY(folders.size() >= 4);
        const std::vector<std::string> first(folders.begin(), folders.begin() + 4);
        QCOMPARE(first, (std::vector<std::string>{"/direct", "/first/platforms", "/second/platforms",
                                                  qtPlatformsFolder().toStdString()}));
    }

    // Without a display server: the plugins that need none.
    void displayProblemChecksThePlugin_data()
    {
        QTest::addColumn<QByteArray>("qpaPlatform");
        QTest::addColumn<QString>("problem");
        QTest::addColumn<QByteArray>("chosen"); // QT_QPA_PLATFORM afterwards
        QTest::newRow("not installed") << QByteArray("nosuchplatform")
                                       << "the Qt platform plugin 'nosuchplatform' is not installed"
                                       << QByteArray("nosuchplatform");
        QTest::newRow("options are Qt's to read") << QByteArray("offscreen:foo=1") << ""
                                                  << QByteArray("offscreen:foo=1");
        // displayProblem() must narrow the variable to the entry that works, spelled as the user
        // wrote it, so Qt does not start with the missing one.
        QTest::newRow("a missing one is passed over")
            << QByteArray("nosuchplatform;OFFSCREEN") << "" << QByteArray("OFFSCREEN");
        // With no usable entry the variable stays as it was, and the message names the first
        // entry, not the last one tried.
        QTest::newRow("the first problem is told")
            << QByteArray("nosuchplatform;other") << "the Qt platform plugin 'nosuchplatform' is not installed"
            << QByteArray("nosuchplatform;other");
    }

    void displayProblemChecksThePlugin()
    {
        QFETCH(QByteArray, qpaPlatform);
        QFETCH(QString, problem);
        QFETCH(QByteArray, chosen);
        const QByteArray before = qgetenv("QT_QPA_PLATFORM");
        qputenv("QT_QPA_PLATFORM", qpaPlatform);
        const std::string found = StartUp::displayProblem();
        const QByteArray after = qgetenv("QT_QPA_PLATFORM");
        // The old value goes back before the comparisons, which may leave the function.
        qputenv("QT_QPA_PLATFORM", before);
        QCOMPARE(QString::fromStdString(found), problem);
        QCOMPARE(after, chosen);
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
        // LC_ALL overrides the single categories, so it has to go before LC_CTYPE can take effect.
        // The other categories must still mean C.
        QTest::newRow("LC_ALL=C") << QByteArray("C") << QByteArray() << QByteArray("C.UTF-8")
                                  << QByteArray("C");
        QTest::newRow("LC_ALL=POSIX") << QByteArray("POSIX") << QByteArray() << QByteArray("C.UTF-8")
                                      << QByteArray("C");
        QTest::newRow("LANG=C") << QByteArray() << QByteArray("C") << QByteArray("C.UTF-8")
                                << QByteArray("C");
        QTest::newRow("no locale variable") << QByteArray() << QByteArray() << QByteArray("C.UTF-8")
                                            << QByteArray("C");
        // Removing LC_ALL alone would let LANG through and turn the other categories into C.UTF-8,
        // so their old meaning has to be kept in some other way.
        QTest::newRow("LC_ALL=C over a UTF-8 LANG keeps C for the others")
            << QByteArray("C") << QByteArray("C.UTF-8") << QByteArray("C.UTF-8") << QByteArray("C");
        // The character type is UTF-8 already, so LC_CTYPE must not be set at all.
        QTest::newRow("a UTF-8 locale is left alone")
            << QByteArray() << QByteArray("C.UTF-8") << QByteArray() << QByteArray("C.UTF-8");
    }

    void chooseUtf8Ctype()
    {
        QFETCH(QByteArray, lcAll);
        QFETCH(QByteArray, lang);
        QFETCH(QByteArray, ctype);
        QFETCH(QByteArray, others);
        // These are cleared first, so that the locale of the user who runs the test cannot change
        // a row's result.
        static const char *const variables[] = {
            "LC_ALL", "LANG", "LC_CTYPE", "LC_COLLATE", "LC_MESSAGES", "LC_MONETARY",
            "LC_NUMERIC", "LC_TIME", "LC_ADDRESS", "LC_IDENTIFICATION", "LC_MEASUREMENT",
            "LC_NAME", "LC_PAPER", "LC_TELEPHONE"};
        // An optional keeps unset apart from set and empty, so the restore below can unset a
        // variable again. Its entries match the names by index.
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
        // Results are gathered here and checked after the environment is back.
        const bool allUnset = !qEnvironmentVariableIsSet("LC_ALL");
        const QByteArray ctypeAfter = qgetenv("LC_CTYPE");
        // Reads the locale from the environment, as Qt does at start-up. The system needs a
        // C.UTF-8 locale: without it the call fails, the locale stays as it was and the codeset
        // check may fail.
        std::setlocale(LC_ALL, "");
        // Copied into byte arrays, because later calls to setlocale() or nl_langinfo() may
        // overwrite the strings they return. With a null second argument setlocale() just reports
        // the current value.
        const QByteArray codeset = nl_langinfo(CODESET);
        const QByteArray numeric = std::setlocale(LC_NUMERIC, nullptr);
        const QByteArray messages = std::setlocale(LC_MESSAGES, nullptr);
        const QByteArray time = std::setlocale(LC_TIME, nullptr);
        // Later tests then run in the C locale, whatever the row selected.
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
        // These three stand in for the categories other than the character type.
        QCOMPARE(numeric, others);
        QCOMPARE(messages, others);
        QCOMPARE(time, others);
    }

    // Qt's own wording, as Qt 6.4 (Debian 12) and Qt 6.8 (Debian 13) write
    // it when no platform can start ("category: text" each), pinned here:
    // the program's line depends on it. Wording it does not know gives the
    // fatal message's first line.
    void qtPlatformProblem_data()
    {
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QString>("problem");
        // The failed connection is the cause and wins over the plugin message that follows it,
        // which would suggest a reinstall that does not help.
        QTest::newRow("display unreachable, Qt 6.4")
            << QStringList{"qt.qpa.xcb: could not connect to display :97",
                           "qt.qpa.plugin: Could not load the Qt platform plugin \"xcb\" in \"\" even "
                           "though it was found."}
            << "cannot connect to display :97";
        // The advice about xcb-cursor0 comes between the two and must not displace the connection
        // error.
        QTest::newRow("display unreachable, Qt 6.8")
            << QStringList{"qt.qpa.xcb: could not connect to display :97",
                           "qt.qpa.plugin: From 6.5.0, xcb-cursor0 or libxcb-cursor0 is needed to load "
                           "the Qt xcb platform plugin.",
                           "qt.qpa.plugin: Could not load the Qt platform plugin \"xcb\" in \"\" even "
                           "though it was found."}
            << "cannot connect to display :97";
        QTest::newRow("plugin missing")
            << QStringList{"qt.qpa.plugin: Could not find the Qt platform plugin \"wayland\" in \"\""}
            << "the Qt platform plugin 'wayland' is not installed (install qt6-wayland)";
        // With no package known for the name, the advice in brackets is left out.
        QTest::newRow("plugin no package ships")
            << QStringList{"qt.qpa.plugin: Could not find the Qt platform plugin \"nosuch\" in \"\""}
            << "the Qt platform plugin 'nosuch' is not installed";
        QTest::newRow("plugin that cannot load")
            << QStringList{"qt.qpa.plugin: Could not load the Qt platform plugin \"xcb\" in \"\" even "
                           "though it was found."}
            << "the Qt platform plugin 'xcb' cannot be loaded (reinstall libqt6gui6)";
        // The first message has an empty category and is not among the known wordings, so the
        // answer comes from the plugin message after it.
        QTest::newRow("compositor unreachable, Qt 6.8")
            << QStringList{": Failed to create wl_display (No such file or directory)",
                           "qt.qpa.plugin: Could not load the Qt platform plugin \"wayland\" in \"\" "
                           "even though it was found."}
            << "the Qt platform plugin 'wayland' cannot be loaded (reinstall qt6-wayland)";
        QTest::newRow("wording unknown: Qt's first line")
            << QStringList{"default: something else"}
            << "This application failed to start because no Qt platform plugin could be initialized. "
               "Reinstalling the application may fix this problem.";
    }

    void qtPlatformProblem()
    {
        QFETCH(QStringList, messages);
        QFETCH(QString, problem);
        // Has a second paragraph on purpose: the fallback must stop at the first line end and
        // leave the list of plugins out.
        const std::string fatal =
            "This application failed to start because no Qt platform plugin could be initialized. "
            "Reinstalling the application may fix this problem.\n\nAvailable platform plugins are: "
            "xcb, wayland.";
        // The messages keep the order in which Qt would have written them.
        std::vector<std::string> held;
        for (const QString &message : messages)
            held.push_back(message.toStdString());
        QCOMPARE(QString::fromStdString(StartUp::qtPlatformProblem(held, fatal)), problem);
    }

    void sessionBusSockets_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QStringList>("sockets"); // "@" starts an abstract name
        QTest::newRow("path") << "unix:path=/run/user/1000/bus" << QStringList{"/run/user/1000/bus"};
        // The guid is another key of the same entry and must not end up in the name.
        QTest::newRow("abstract, with a guid")
            << "unix:abstract=/tmp/dbus-Xa1,guid=0123456789abcdef0123456789abcdef"
            << QStringList{"@/tmp/dbus-Xa1"};
        // %20 is a space and %2C a comma. Keys are separated by commas, so the entry has to be
        // split before it is decoded, or the path would end at "a b".
        QTest::newRow("escapes") << "unix:path=/tmp/a%20b%2Cc" << QStringList{"/tmp/a b,c"};
        QTest::newRow("runtime folder") << "unix:runtime=yes" << QStringList{"/run/user/7/bus"};
        QTest::newRow("unset: libdbus's default") << "" << QStringList{"/run/user/7/bus"};
        // The empty entry between the two semicolons is skipped and does not end the list.
        QTest::newRow("a list, in order") << "unix:path=/a;;unix:abstract=b" << QStringList{"/a", "@b"};
        // The list ends at the tcp entry, so /b is left out even though it is a unix socket.
        QTest::newRow("up to another transport")
            << "unix:path=/a;tcp:host=localhost,port=4000;unix:path=/b" << QStringList{"/a"};
        QTest::newRow("autolaunch is left to libdbus") << "autolaunch:" << QStringList{};
        QTest::newRow("server-only keys") << "unix:tmpdir=/tmp" << QStringList{};
        // One hex digit is missing after the percent sign, so the entry gives no socket instead of
        // a guessed path.
        QTest::newRow("broken escape") << "unix:path=/tmp/a%2" << QStringList{};
        QTest::newRow("no value") << "unix:path" << QStringList{};
        QTest::newRow("no transport") << "/run/user/7/bus" << QStringList{};
    }

    void sessionBusSockets()
    {
        QFETCH(QString, address);
        QFETCH(QStringList, sockets);
        QStringList found;
        // The runtime folder is passed in, so the expected "/run/user/7/bus" does not depend on
        // who runs the test.
        for (const StartUp::BusSocket &socket :
             StartUp::sessionBusSockets(address.toStdString(), "/run/user/7"))
            found << (socket.abstract ? u'@' + QString::fromStdString(socket.name)
                                      : QString::fromStdString(socket.name));
        QCOMPARE(found, sockets);
    }

    void probeBus_data()
    {
        QTest::addColumn<int>("behaviour"); // BusServer::Behaviour, -1: no server
        QTest::addColumn<bool>("abstract");
        QTest::addColumn<StartUp::BusReply>("reply");
        QTest::newRow("answers") << int(BusServer::Answers) << false << StartUp::BusReply::Answers;
        // The kernel completes the connection from the queue although the server does not accept
        // it, so a successful connect() alone must not count as an answer.
        QTest::newRow("accepts and never answers") << int(BusServer::Silent) << false
                                                   << StartUp::BusReply::Silent;
        QTest::newRow("silent in the abstract namespace") << int(BusServer::Silent) << true
                                                          << StartUp::BusReply::Silent;
        QTest::newRow("queue full: nobody takes connections in")
            << int(BusServer::FullBacklog) << false << StartUp::BusReply::Silent;
        // The reply type has no value of its own for a hang-up; it is grouped with Answers because
        // the bus does not keep the program waiting.
        QTest::newRow("closes the connection: nothing to wait for")
            << int(BusServer::Closes) << false << StartUp::BusReply::Answers;
        // The folder is new and empty, so the path in it does not exist.
        QTest::newRow("no socket") << -1 << false << StartUp::BusReply::Unreachable;
    }

    void probeBus()
    {
        QFETCH(int, behaviour);
        QFETCH(bool, abstract);
        QFETCH(StartUp::BusReply, reply);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // In the abstract case the path is a mere name and no file is made; the unique folder
        // keeps parallel runs from using the same one.
        const StartUp::BusSocket socket{dir.filePath(QStringLiteral("bus")).toStdString(), abstract};
        // A BusServer cannot be copied or moved, so it is built in place when the row wants one.
        // Declared after the folder, it is closed before the folder is removed.
        std::optional<BusServer> server;
        if (behaviour >= 0) {
            server.emplace(socket, BusServer::Behaviour(behaviour));
            QVERIFY(server->listening());
        }
        QCOMPARE(StartUp::probeBus(socket, 300), reply);
    }

    // EXTERNAL authentication as this user: the uid's decimal digits in
    // hex, after the credentials byte. A request a bus cannot read would
    // go unanswered and a working bus would be taken for a silent one.
    void probeSendsTheAuthenticationRequest()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const StartUp::BusSocket socket{dir.filePath(QStringLiteral("bus")).toStdString(), false};
        BusServer server(socket, BusServer::Answers);
        QVERIFY(server.listening());
        QCOMPARE(StartUp::probeBus(socket, 2000), StartUp::BusReply::Answers);
        // Asked for after the probe, because request() stops the server and would otherwise leave
        // nobody to answer.
        const std::string request = server.request();
        // For uid 1000 the digits "1000" become "31303030".
        const QByteArray hexUid = QByteArray::number(::geteuid()).toHex();
        // The zero byte is made by count, since a string literal starting with it would be taken
        // as empty.
        QCOMPARE(QByteArray::fromStdString(request), QByteArray(1, '\0') + "AUTH EXTERNAL " + hexUid + "\r\n");
    }

    // A real bus daemon answers the probe.
    void realBusAnswers()
    {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty())
            QSKIP("dbus-daemon not installed (Debian package dbus-daemon)");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("bus"));
        QProcess bus;
        // The bus gets a path in the temporary folder, so it stays apart from the user's own
        // session bus.
        bus.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                           QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1"),
                           QStringLiteral("--address=unix:path=") + path});
        QVERIFY(bus.waitForStarted());
        QVERIFY(bus.waitForReadyRead(10000)); // the address, once it listens
        // The printed address goes through the parser, which tests it on a daemon's real output.
        // It names a path, so the runtime folder can be left empty.
        const std::vector<StartUp::BusSocket> sockets =
            StartUp::sessionBusSockets(bus.readAllStandardOutput().trimmed().toStdString(), {});
        QCOMPARE(sockets.size(), std::size_t(1));
        QCOMPARE(StartUp::probeBus(sockets.front(), 2000), StartUp::BusReply::Answers);
        // The daemon has to be gone before its QProcess and the folder with its socket are
        // destroyed.
        bus.terminate();
        QVERIFY(bus.waitForFinished());
    }
};

// Creates a QCoreApplication, which loads no platform plugin, so the tests run without a display.
QTEST_GUILESS_MAIN(TestStartUp)
#include "tst_startup.moc"
