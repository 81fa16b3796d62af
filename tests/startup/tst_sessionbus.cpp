// The session bus probe at start-up: which sockets libdbus would connect
// to for an address, and whether the bus there answers authentication.

#include "SessionBus.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <chrono>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

Q_DECLARE_METATYPE(SessionBus::BusReply)

namespace {

// What a bus says to the authentication request it accepts.
const std::string OkLine = "OK 0123456789abcdef0123456789abcdef\r\n";

// A listening unix socket that takes no connection in unless told to. A
// server that replies keeps the connection open after its reply.
class BusServer
{
public:
    // Trickles: the reply a byte every 100 ms, each sooner than the probe's
    // whole time but all of it far later.
    enum Behaviour { Silent, Replies, Closes, FullBacklog, Trickles };

    BusServer(const SessionBus::BusSocket &socket, Behaviour behaviour, std::string reply = OkLine)
        : m_reply(std::move(reply))
    {
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::size_t offset = socket.abstract ? 1 : 0;
        std::memcpy(address.sun_path + offset, socket.name.data(), socket.name.size());
        const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + offset + socket.name.size()
                                      + (socket.abstract ? 0 : 1));
        m_listening = m_fd >= 0
            && ::bind(m_fd, reinterpret_cast<const sockaddr *>(&address), length) == 0
            && ::listen(m_fd, 0) == 0;
        if (!m_listening)
            return;
        if (behaviour == FullBacklog) {
            // Connections nobody accepts fill the queue; the next connect
            // finds it full, as with a stopped bus that many have tried.
            for (int i = 0; i < 4; ++i) {
                const int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
                if (client >= 0 && ::connect(client, reinterpret_cast<const sockaddr *>(&address), length) != 0) {
                    ::close(client);
                    break;
                }
                m_clients.push_back(client);
            }
        } else if (behaviour != Silent) {
            m_thread = std::thread([this, behaviour] { serve(behaviour); });
        }
    }

    // On TCP at 127.0.0.1, on a port the system picks.
    explicit BusServer(Behaviour behaviour, std::string reply = OkLine)
        : m_reply(std::move(reply))
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        m_listening = m_fd >= 0
            && ::bind(m_fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0
            && ::listen(m_fd, 8) == 0
            && ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &length) == 0;
        if (!m_listening)
            return;
        m_port = ntohs(address.sin_port);
        if (behaviour != Silent)
            m_thread = std::thread([this, behaviour] { serve(behaviour); });
    }

    ~BusServer()
    {
        stop();
        for (int client : m_clients)
            ::close(client);
        if (m_fd >= 0)
            ::close(m_fd);
    }

    bool listening() const { return m_listening; }

    // The TCP server's address.
    std::string tcpAddress() const { return "tcp:host=127.0.0.1,port=" + std::to_string(m_port); }

    // What the client wrote before the server answered.
    std::string request()
    {
        stop();
        return m_request;
    }

private:
    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }

    void serve(Behaviour behaviour)
    {
        pollfd entry{m_fd, POLLIN, 0};
        while (!m_stop && ::poll(&entry, 1, 50) == 0) {
        }
        if (m_stop)
            return;
        const int client = ::accept(m_fd, nullptr, nullptr);
        if (client < 0)
            return;
        if (behaviour == Replies || behaviour == Trickles) {
            // The request is complete with its line end.
            char buffer[256];
            while (m_request.find("\r\n") == std::string::npos) {
                const ssize_t got = ::read(client, buffer, sizeof buffer);
                if (got <= 0)
                    break;
                m_request.append(buffer, std::size_t(got));
            }
            if (behaviour == Trickles) {
                for (std::size_t sent = 0; !m_stop && sent < m_reply.size(); ++sent) {
                    if (::send(client, m_reply.data() + sent, 1, MSG_NOSIGNAL) != 1)
                        break;
                    for (int waited = 0; !m_stop && waited < 100; waited += 50)
                        std::this_thread::sleep_for(std::chrono::milliseconds(50));
                }
            } else if (::send(client, m_reply.data(), m_reply.size(), MSG_NOSIGNAL)
                       != ssize_t(m_reply.size())) {
                m_request += " (reply not written)";
            }
            pollfd held{client, POLLIN, 0};
            while (!m_stop && ::poll(&held, 1, 50) == 0) {
            }
        }
        ::close(client);
    }

    std::string m_reply;
    int m_port = 0;
    int m_fd = -1;
    bool m_listening = false;
    std::vector<int> m_clients;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::string m_request;
};

SessionBus::BusSocket busSocket(const QString &path, bool abstract = false)
{
    return {path.toStdString(), abstract};
}

// The sockets as the tests write them: "@" starts an abstract name, "tcp
// HOST:PORT [FAMILY]" a TCP socket.
// The nonce-tcp address of a TCP fake bus.
template<class Server>
QString nonceAddress(const Server &server, const QString &nonceFile)
{
    return QString::fromStdString(server.tcpAddress()).replace(QStringLiteral("tcp:"), QStringLiteral("nonce-tcp:"))
        + QStringLiteral(",noncefile=") + QString::fromLatin1(nonceFile.toUtf8().toPercentEncoding("/"));
}

QStringList socketNames(const std::vector<SessionBus::BusSocket> &sockets)
{
    QStringList names;
    for (const SessionBus::BusSocket &socket : sockets) {
        const QString name = QString::fromStdString(socket.name);
        if (socket.exec()) {
            QStringList arguments;
            for (const std::string &argument : socket.arguments)
                arguments << QString::fromStdString(argument);
            names << QStringLiteral("exec %1 [%2]").arg(name, arguments.join(u' '));
        } else if (socket.tcp()) {
            names << QStringLiteral("%1 %2:%3 %4")
                         .arg(socket.nonceFile.empty() ? QStringLiteral("tcp")
                                                       : "nonce " + QString::fromStdString(socket.nonceFile),
                              name, QString::fromStdString(socket.port), QString::fromStdString(socket.family))
                         .trimmed();
        } else {
            names << (socket.abstract ? u'@' + name : name);
        }
    }
    return names;
}

// A TCP port on 127.0.0.1 that refuses connections: one the system gave out
// and that was closed again.
int closedTcpPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0;
    if (fd >= 0)
        ::close(fd);
    return bound ? ntohs(address.sin_port) : 0;
}

} // namespace

class TestSessionBus : public QObject
{
    Q_OBJECT

private slots:
    // As libdbus reads an address (dbus_parse_address) and connects
    // (_dbus_transport_open): entries in order, the first value of a key,
    // an entry it cannot use passed over, none at all when the address does
    // not parse.
    void sessionBusSockets_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QStringList>("sockets"); // "@": an abstract name; "tcp HOST:PORT [FAMILY]"
        QTest::newRow("path") << "unix:path=/run/user/1000/bus" << QStringList{"/run/user/1000/bus"};
        QTest::newRow("abstract, with a guid")
            << "unix:abstract=/tmp/dbus-Xa1,guid=0123456789abcdef0123456789abcdef"
            << QStringList{"@/tmp/dbus-Xa1"};
        QTest::newRow("escapes") << "unix:path=/tmp/a%20b%2Cc" << QStringList{"/tmp/a b,c"};
        QTest::newRow("a list, in order") << "unix:path=/a;unix:abstract=b;" << QStringList{"/a", "@b"};
        QTest::newRow("a key twice: the first value")
            << "unix:path=/a,path=/b" << QStringList{"/a"};
        QTest::newRow("keys libdbus does not read are ignored")
            << "unix:path=/a,dir=/tmp,runtime=yes,foo=bar" << QStringList{"/a"};
        QTest::newRow("path and abstract: passed over")
            << "unix:path=/a,abstract=b;unix:path=/c" << QStringList{"/c"};
        QTest::newRow("runtime=yes is for servers: passed over")
            << "unix:runtime=yes;unix:path=/c" << QStringList{"/c"};
        QTest::newRow("tmpdir is for servers: passed over")
            << "unix:tmpdir=/tmp;unix:path=/c" << QStringList{"/c"};
        QTest::newRow("a transport libdbus does not know: passed over")
            << "disabled:;unix:path=/c" << QStringList{"/c"};
        QTest::newRow("tcp, then unix")
            << "tcp:host=127.0.0.1,port=4000;unix:path=/b" << QStringList{"tcp 127.0.0.1:4000", "/b"};
        QTest::newRow("tcp: localhost unless a host is given, a family")
            << "tcp:port=4000,family=ipv6" << QStringList{"tcp localhost:4000 ipv6"};
        QTest::newRow("tcp without a port: passed over") << "tcp:host=a;unix:path=/c" << QStringList{"/c"};
        QTest::newRow("tcp with an unknown family: passed over")
            << "tcp:host=a,port=1,family=ipx;unix:path=/c" << QStringList{"/c"};
        QTest::newRow("tcp with a nonce file: passed over")
            << "tcp:host=a,port=1,noncefile=/n;unix:path=/c" << QStringList{"/c"};
        QTest::newRow("nonce-tcp, with its nonce file")
            << "unix:path=/a;nonce-tcp:port=1,noncefile=/n;unix:path=/c"
            << QStringList{"/a", "nonce /n localhost:1", "/c"};
        QTest::newRow("nonce-tcp without a nonce file: passed over")
            << "nonce-tcp:host=a,port=1;unix:path=/c" << QStringList{"/c"};
        QTest::newRow("autolaunch is left to libdbus") << "autolaunch:;unix:path=/c" << QStringList{};
        QTest::newRow("unixexec: argv0 is the path unless given")
            << "unixexec:path=/bin/true;unixexec:path=cat,argv0=x,argv1=-u,argv3=no"
            << QStringList{"exec /bin/true [/bin/true]", "exec cat [x -u]"};
        QTest::newRow("unixexec without a path: passed over")
            << "unixexec:argv1=a;unix:path=/c" << QStringList{"/c"};
        QTest::newRow("an empty entry: the address does not parse")
            << "unix:path=/a;;unix:abstract=b" << QStringList{};
        QTest::newRow("broken escape") << "unix:path=/tmp/a%2" << QStringList{};
        QTest::newRow("a byte that must be escaped") << "unix:path=/tmp/a b" << QStringList{};
        QTest::newRow("no value") << "unix:path" << QStringList{};
        QTest::newRow("no transport") << "/run/user/7/bus" << QStringList{};
    }

    void sessionBusSockets()
    {
        QFETCH(QString, address);
        QFETCH(QStringList, sockets);
        QCOMPARE(socketNames(SessionBus::sessionBusSockets(address.toStdString(), "/run/user/7")), sockets);
    }

    // Without an address libdbus takes the runtime folder's socket "bus"
    // when it is this user's socket, and otherwise starts a bus of its own
    // (autolaunch), which the probe leaves alone.
    void unsetAddressIsTheRuntimeFoldersBus()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const std::string runtimeDir = dir.path().toStdString();
        const QString bus = dir.filePath(QStringLiteral("bus"));
        QCOMPARE(socketNames(SessionBus::sessionBusSockets({}, runtimeDir)), QStringList{});
        QFile file(bus);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QCOMPARE(socketNames(SessionBus::sessionBusSockets({}, runtimeDir)), QStringList{});
        QVERIFY(file.remove());
        BusServer server(busSocket(bus), BusServer::Silent);
        QVERIFY(server.listening());
        QCOMPARE(socketNames(SessionBus::sessionBusSockets({}, runtimeDir)), QStringList{bus});
        QCOMPARE(socketNames(SessionBus::sessionBusSockets({}, {})), QStringList{});
    }

    void probeBus_data()
    {
        QTest::addColumn<int>("behaviour"); // BusServer::Behaviour, -1: no server
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("abstract");
        QTest::addColumn<SessionBus::BusReply>("expected");
        using SessionBus::BusReply;
        const auto row = [](const char *name, int behaviour, const QByteArray &reply, bool abstract,
                            BusReply expected) {
            QTest::newRow(name) << behaviour << reply << abstract << expected;
        };
        const int replies = BusServer::Replies;
        row("answers OK", replies, QByteArray::fromStdString(OkLine), false, BusReply::Answers);
        row("answers REJECTED", replies, "REJECTED EXTERNAL DBUS_COOKIE_SHA1\r\n", false, BusReply::Answers);
        row("a junk line, then OK", replies, "hello\r\n" + QByteArray::fromStdString(OkLine), false,
            BusReply::Answers);
        row("accepts and never answers", BusServer::Silent, {}, false, BusReply::Silent);
        row("silent in the abstract namespace", BusServer::Silent, {}, true, BusReply::Silent);
        row("queue full: nobody takes connections in", BusServer::FullBacklog, {}, false, BusReply::Silent);
        // libdbus waits on after each of these.
        row("one junk line, then nothing", replies, "hello\r\n", false, BusReply::Silent);
        row("OK without its line end", replies, "OK 0123456789abcdef", false, BusReply::Silent);
        row("OK ended by a bare line feed", replies, "OK 0123456789abcdef\n", false, BusReply::Silent);
        row("a word that starts like OK", replies, "OKAY\r\n", false, BusReply::Silent);
        row("OK in lower case", replies, "ok 0123456789abcdef\r\n", false, BusReply::Silent);
        row("OK with a byte beyond ASCII", replies, "OK 0123\xff\r\n", false, BusReply::Silent);
        row("an endless line", replies, QByteArray(64 * 1024, 'x'), false, BusReply::Silent);
        row("junk lines, then OK past the length bound", replies,
            QByteArray("junk\r\n").repeated(1000) + QByteArray::fromStdString(OkLine), false, BusReply::Silent);
        row("a right reply, a byte every 100 ms", BusServer::Trickles,
            QByteArray::fromStdString(OkLine), false, BusReply::Silent);
        row("closes the connection: nothing to wait for", BusServer::Closes, {}, false, BusReply::Answers);
        row("no socket", -1, {}, false, BusReply::Unreachable);
    }

    void probeBus()
    {
        QFETCH(int, behaviour);
        QFETCH(QByteArray, reply);
        QFETCH(bool, abstract);
        QFETCH(SessionBus::BusReply, expected);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const SessionBus::BusSocket socket = busSocket(dir.filePath(QStringLiteral("bus")), abstract);
        std::optional<BusServer> server;
        if (behaviour >= 0) {
            server.emplace(socket, BusServer::Behaviour(behaviour), reply.toStdString());
            QVERIFY(server->listening());
        }
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(SessionBus::probeBus(socket, 300), expected);
        // One deadline over the connect and every read; the rest is scheduling.
        QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
    }

    void probeTcp_data()
    {
        QTest::addColumn<int>("behaviour"); // BusServer::Behaviour, -1: a closed port
        QTest::addColumn<SessionBus::BusReply>("expected");
        QTest::newRow("answers") << int(BusServer::Replies) << SessionBus::BusReply::Answers;
        QTest::newRow("accepts and never answers") << int(BusServer::Silent) << SessionBus::BusReply::Silent;
        QTest::newRow("refused") << -1 << SessionBus::BusReply::Unreachable;
    }

    void probeTcp()
    {
        QFETCH(int, behaviour);
        QFETCH(SessionBus::BusReply, expected);
        std::optional<BusServer> server;
        std::string port = std::to_string(closedTcpPort());
        if (behaviour >= 0) {
            server.emplace(BusServer::Behaviour(behaviour));
            QVERIFY(server->listening());
            port = server->tcpAddress().substr(server->tcpAddress().rfind('=') + 1);
        }
        QCOMPARE(SessionBus::probeBus({"127.0.0.1", false, port, "ipv4"}, 300), expected);
    }

    // The whole address as libdbus tries it: the first socket that connects
    // is the bus; its answer decides. "SILENT", "ANSWERS", "TCP-SILENT",
    // "TCP-ANSWERS" and "TCP-CLOSED" stand for sockets of such servers.
    void sessionBusReply_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<SessionBus::BusReply>("expected");
        using SessionBus::BusReply;
        QTest::newRow("a key twice: the first path is silent")
            << "unix:path=SILENT,path=ANSWERS" << BusReply::Silent;
        QTest::newRow("a key twice: the first path answers")
            << "unix:path=ANSWERS,path=SILENT" << BusReply::Answers;
        QTest::newRow("a refused tcp entry, then a silent socket")
            << "TCP-CLOSED;unix:path=SILENT" << BusReply::Silent;
        QTest::newRow("tcp answers before a silent socket") << "TCP-ANSWERS;unix:path=SILENT" << BusReply::Answers;
        QTest::newRow("silent tcp") << "TCP-SILENT;unix:path=ANSWERS" << BusReply::Silent;
        QTest::newRow("no socket, then a silent one") << "unix:path=NONE;unix:path=SILENT" << BusReply::Silent;
        QTest::newRow("an entry libdbus passes over, then a silent socket")
            << "unix:path=ANSWERS,abstract=x;unix:path=SILENT" << BusReply::Silent;
        QTest::newRow("nothing to connect to") << "unix:path=NONE;TCP-CLOSED" << BusReply::Unreachable;
        QTest::newRow("an address libdbus cannot read") << "unix:path=SILENT;;" << BusReply::Unreachable;
        QTest::newRow("nonce-tcp to a silent bus") << "NONCE-SILENT;unix:path=ANSWERS" << BusReply::Silent;
        QTest::newRow("nonce-tcp to a bus that answers")
            << "NONCE-ANSWERS;unix:path=SILENT" << BusReply::Answers;
        QTest::newRow("nonce-tcp without its nonce, then a silent socket")
            << "NONCE-MISSING;unix:path=SILENT" << BusReply::Silent;
        QTest::newRow("unixexec: a program that never answers")
            << "unixexec:path=sleep,argv1=30;unix:path=ANSWERS" << BusReply::Silent;
        QTest::newRow("unixexec: a program that answers and stays")
            << "EXEC-ANSWERS;unix:path=SILENT" << BusReply::Answers;
        QTest::newRow("unixexec: a program that is not there, then a silent socket")
            << "unixexec:path=/nonexistent/bridge;unix:path=SILENT" << BusReply::Silent;
    }

    void sessionBusReply()
    {
        QFETCH(QString, address);
        QFETCH(SessionBus::BusReply, expected);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QFile nonce(dir.filePath(QStringLiteral("nonce")));
        QVERIFY(nonce.open(QIODevice::WriteOnly) && nonce.write(QByteArray(16, 'n')) == 16);
        nonce.close();
        BusServer silent(busSocket(dir.filePath(QStringLiteral("silent"))), BusServer::Silent);
        BusServer answers(busSocket(dir.filePath(QStringLiteral("answers"))), BusServer::Replies);
        BusServer tcpSilent(BusServer::Silent);
        BusServer tcpAnswers(BusServer::Replies);
        QVERIFY(silent.listening() && answers.listening() && tcpSilent.listening() && tcpAnswers.listening());
        address.replace(QStringLiteral("TCP-SILENT"), QString::fromStdString(tcpSilent.tcpAddress()))
            .replace(QStringLiteral("TCP-ANSWERS"), QString::fromStdString(tcpAnswers.tcpAddress()))
            .replace(QStringLiteral("TCP-CLOSED"),
                     QStringLiteral("tcp:host=127.0.0.1,port=%1").arg(closedTcpPort()))
            .replace(QStringLiteral("NONCE-SILENT"),
                     nonceAddress(tcpSilent, dir.filePath(QStringLiteral("nonce"))))
            .replace(QStringLiteral("NONCE-ANSWERS"),
                     nonceAddress(tcpAnswers, dir.filePath(QStringLiteral("nonce"))))
            .replace(QStringLiteral("NONCE-MISSING"),
                     nonceAddress(tcpAnswers, dir.filePath(QStringLiteral("no-nonce"))))
            .replace(QStringLiteral("EXEC-ANSWERS"),
                     QStringLiteral("unixexec:path=sh,argv1=-c,argv2=")
                         + QString::fromLatin1(QByteArray("printf 'OK 1234\\r\\n'; sleep 30").toPercentEncoding()))
            .replace(QStringLiteral("SILENT"), dir.filePath(QStringLiteral("silent")))
            .replace(QStringLiteral("ANSWERS"), dir.filePath(QStringLiteral("answers")))
            .replace(QStringLiteral("NONE"), dir.filePath(QStringLiteral("none")));
        QCOMPARE(SessionBus::sessionBusReply(address.toStdString(), {}, 300), expected);
    }

    // EXTERNAL authentication as this user: the uid's decimal digits in
    // hex, after the credentials byte. A request a bus cannot read would
    // go unanswered and a working bus would be taken for a silent one.
    void probeSendsTheAuthenticationRequest()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const SessionBus::BusSocket socket = busSocket(dir.filePath(QStringLiteral("bus")));
        BusServer server(socket, BusServer::Replies);
        QVERIFY(server.listening());
        QCOMPARE(SessionBus::probeBus(socket, 2000), SessionBus::BusReply::Answers);
        const std::string request = server.request();
        const QByteArray hexUid = QByteArray::number(::geteuid()).toHex();
        QCOMPARE(QByteArray::fromStdString(request), QByteArray(1, '\0') + "AUTH EXTERNAL " + hexUid + "\r\n");
    }

    // A real bus daemon answers the probe.
    void realBusAnswers()
    {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty())
            QFAIL("dbus-daemon is not installed (Debian package dbus-daemon)");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("bus"));
        QProcess bus;
        bus.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                           QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1"),
                           QStringLiteral("--address=unix:path=") + path});
        QVERIFY(bus.waitForStarted());
        QVERIFY(bus.waitForReadyRead(10000)); // the address, once it listens
        const std::vector<SessionBus::BusSocket> sockets =
            SessionBus::sessionBusSockets(bus.readAllStandardOutput().trimmed().toStdString(), {});
        QCOMPARE(sockets.size(), std::size_t(1));
        QCOMPARE(SessionBus::probeBus(sockets.front(), 2000), SessionBus::BusReply::Answers);
        bus.terminate();
        QVERIFY(bus.waitForFinished());
    }
};

QTEST_GUILESS_MAIN(TestSessionBus)
#include "tst_sessionbus.moc"
