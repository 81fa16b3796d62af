// The buses' probe at start-up, against fake buses on sockets of their own
// and a real dbus-daemon: whether the bus libdbus would use is silent, in
// bounded time, and that nothing the probe started is left behind.

#include "SessionBus.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// What a bus says to a sign-in it accepts.
const std::string OkLine = "OK 0123456789abcdef0123456789abcdef\r\n";

// A fake bus on a unix socket (or on TCP at 127.0.0.1): it takes one client
// in and reads all it sends, writing the reply after its first line (or
// after each line), and keeps the connection open until it goes.
class FakeBus
{
public:
    enum Behaviour {
        Silent,      // listens, takes nobody in
        FullBacklog, // listens, and its queue is full
        Replies,     // the reply after the first line, then nothing
        RepliesEach, // the reply after every line
        Closes,      // takes the client in and closes at once
    };

    FakeBus(const QString &path, Behaviour behaviour, std::string reply = {})
        : m_reply(std::move(reply))
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        std::memcpy(address.sun_path, name.constData(), std::size_t(name.size()) + 1);
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        m_listening = m_fd >= 0 && ::bind(m_fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0
            && ::listen(m_fd, 0) == 0;
        if (m_listening && behaviour == FullBacklog) {
            for (int i = 0; i < 4; ++i) {
                const int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
                if (::connect(client, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
                    ::close(client);
                    break;
                }
                m_held.push_back(client);
            }
        }
        start(behaviour);
    }

    explicit FakeBus(Behaviour behaviour)
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        m_listening = m_fd >= 0 && ::bind(m_fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0
            && ::listen(m_fd, 8) == 0 && ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &length) == 0;
        m_port = ntohs(address.sin_port);
        start(behaviour);
    }

    ~FakeBus()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        for (const int fd : m_held)
            ::close(fd);
        if (m_fd >= 0)
            ::close(m_fd);
    }

    bool listening() const { return m_listening; }
    QString tcpAddress() const { return QStringLiteral("tcp:host=127.0.0.1,port=%1").arg(m_port); }

private:
    void start(Behaviour behaviour)
    {
        if (m_listening && behaviour != Silent && behaviour != FullBacklog)
            m_thread = std::thread([this, behaviour] { serve(behaviour); });
    }

    bool await(int fd)
    {
        pollfd entry{fd, POLLIN, 0};
        while (!m_stop) {
            if (::poll(&entry, 1, 50) > 0)
                return true;
        }
        return false;
    }

    void serve(Behaviour behaviour)
    {
        if (!await(m_fd))
            return;
        const int client = ::accept(m_fd, nullptr, nullptr);
        if (client < 0)
            return;
        m_held.push_back(client);
        if (behaviour == Closes) {
            ::shutdown(client, SHUT_RDWR);
            return;
        }
        std::string received;
        bool replied = false;
        while (await(client)) {
            char buffer[256];
            const ssize_t got = ::read(client, buffer, sizeof buffer);
            if (got <= 0)
                return;
            received.append(buffer, std::size_t(got));
            for (std::size_t end; (end = received.find("\r\n")) != std::string::npos;) {
                received.erase(0, end + 2);
                if ((behaviour == RepliesEach || !replied) && !m_reply.empty())
                    ::send(client, m_reply.data(), m_reply.size(), MSG_NOSIGNAL);
                replied = true;
            }
        }
    }

    std::string m_reply;
    int m_fd = -1;
    int m_port = 0;
    bool m_listening = false;
    std::vector<int> m_held;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
};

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

// Whether the process is gone (a zombie holds nothing: it is as good as gone).
bool gone(pid_t pid)
{
    if (::kill(pid, 0) != 0)
        return true;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    return line.mid(line.lastIndexOf(')') + 2, 1) == "Z";
}

} // namespace

class TestSessionBus : public QObject
{
    Q_OBJECT

private slots:
    // The address as the tests write it: SILENT, FULL, SIGNED-IN (OK to the
    // sign-in, then nothing), JUNK (one line that is neither OK nor
    // REJECTED), REJECTS (REJECTED to every mechanism), CLOSES and NONE are
    // unix sockets of such fakes (NONE: no socket); TCP-SILENT and
    // TCP-CLOSED TCP ones. Each is probed with 300 ms.
    void busSilent_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("silent");
        QTest::newRow("accepts and never answers") << "unix:path=SILENT" << true;
        QTest::newRow("queue full: nobody takes connections in") << "unix:path=FULL" << true;
        QTest::newRow("answers the sign-in, then nothing") << "unix:path=SIGNED-IN" << true;
        QTest::newRow("one junk line, then nothing") << "unix:path=JUNK" << true;
        QTest::newRow("rejects every sign-in") << "unix:path=REJECTS" << false;
        QTest::newRow("closes the connection") << "unix:path=CLOSES" << false;
        QTest::newRow("no socket") << "unix:path=NONE" << false;
        QTest::newRow("tcp, accepts and never answers") << "TCP-SILENT" << true;
        QTest::newRow("a refused tcp entry, then a silent socket") << "TCP-CLOSED;unix:path=SILENT" << true;
        QTest::newRow("a key twice: the first path counts") << "unix:path=SILENT,path=CLOSES" << true;
        QTest::newRow("a key twice: the first path closes") << "unix:path=CLOSES,path=SILENT" << false;
        QTest::newRow("nonce-tcp to a bus that never answers")
            << "nonce-tcp:host=127.0.0.1,port=TCP-SILENT-PORT,noncefile=NONCE" << true;
        QTest::newRow("unixexec: a program that never answers") << "unixexec:path=sleep,argv1=30" << true;
        QTest::newRow("unixexec: a program that is not there") << "unixexec:path=/nonexistent/bridge" << false;
        // libdbus would start a bus for the display: left to it.
        QTest::newRow("autolaunch first: nothing is started") << "autolaunch:;unix:path=SILENT" << false;
        QTest::newRow("silent before an autolaunch") << "unix:path=SILENT;autolaunch:" << true;
        QTest::newRow("an address libdbus cannot read") << "unix:path=SILENT;;" << false;
    }

    void busSilent()
    {
        QFETCH(QString, address);
        QFETCH(bool, silent);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const auto path = [&dir](const char *name) { return dir.filePath(QString::fromLatin1(name)); };
        QFile nonce(path("nonce"));
        QVERIFY(nonce.open(QIODevice::WriteOnly) && nonce.write(QByteArray(16, 'n')) == 16);
        nonce.close();
        FakeBus silentBus(path("silent"), FakeBus::Silent);
        FakeBus full(path("full"), FakeBus::FullBacklog);
        FakeBus signedIn(path("signed-in"), FakeBus::Replies, OkLine);
        FakeBus junk(path("junk"), FakeBus::Replies, "hello\r\n");
        FakeBus rejects(path("rejects"), FakeBus::RepliesEach, "REJECTED EXTERNAL\r\n");
        FakeBus closes(path("closes"), FakeBus::Closes);
        FakeBus tcpSilent(FakeBus::Silent);
        for (const FakeBus *bus : {&silentBus, &full, &signedIn, &junk, &rejects, &closes, &tcpSilent})
            QVERIFY(bus->listening());
        const QString silentPort = tcpSilent.tcpAddress().section(u'=', -1);
        address.replace(QStringLiteral("TCP-SILENT-PORT"), silentPort)
            .replace(QStringLiteral("TCP-SILENT"), tcpSilent.tcpAddress())
            .replace(QStringLiteral("TCP-CLOSED"), QStringLiteral("tcp:host=127.0.0.1,port=%1").arg(closedTcpPort()))
            .replace(QStringLiteral("NONCE"), path("nonce"))
            .replace(QStringLiteral("SILENT"), path("silent"))
            .replace(QStringLiteral("FULL"), path("full"))
            .replace(QStringLiteral("SIGNED-IN"), path("signed-in"))
            .replace(QStringLiteral("JUNK"), path("junk"))
            .replace(QStringLiteral("REJECTS"), path("rejects"))
            .replace(QStringLiteral("CLOSES"), path("closes"))
            .replace(QStringLiteral("NONE"), path("none"));
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(SessionBus::busSilent(address.toStdString(), 300ms), silent);
        // The probe's time bounds it whole; the rest is scheduling.
        QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
    }

    // A unixexec program that starts a child of its own: neither outlives
    // the probe (a child left over would hold the pipes of whoever started
    // the program).
    void unixexecProgramAndItsChildEndWithTheProbe()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString pids = dir.filePath(QStringLiteral("pids"));
        const QByteArray script = "echo $$ >" + QFile::encodeName(pids) + "; sleep 30 & echo $! >>"
            + QFile::encodeName(pids) + "; wait";
        const std::string address =
            "unixexec:path=sh,argv1=-c,argv2=" + script.toPercentEncoding("/").toStdString();
        QVERIFY(SessionBus::busSilent(address, 500ms));
        QFile file(pids);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> started = file.readAll().split('\n');
        QCOMPARE(started.size(), 3); // the shell, its child, the last line end
        for (int i = 0; i < 2; ++i) {
            const pid_t pid = started[i].toInt();
            QVERIFY(pid > 0);
            QTRY_VERIFY2_WITH_TIMEOUT(gone(pid), qPrintable(QString::number(pid)), 2000);
        }
    }

    // Without an address libdbus takes the runtime folder's socket "bus"
    // when it is this user's socket, and otherwise starts a bus of its own
    // (autolaunch), which the probe leaves alone.
    void sessionBusAddress()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const std::string runtimeDir = dir.path().toStdString();
        const QString bus = dir.filePath(QStringLiteral("bus"));
        QCOMPARE(SessionBus::sessionBusAddress("unix:path=/given", runtimeDir), std::string("unix:path=/given"));
        QCOMPARE(SessionBus::sessionBusAddress({}, runtimeDir), std::string());
        QFile file(bus);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QCOMPARE(SessionBus::sessionBusAddress({}, runtimeDir), std::string()); // not a socket
        QVERIFY(file.remove());
        FakeBus server(bus, FakeBus::Silent);
        QVERIFY(server.listening());
        QCOMPARE(SessionBus::sessionBusAddress({}, runtimeDir), "unix:path=" + bus.toStdString());
        QCOMPARE(SessionBus::sessionBusAddress({}, {}), std::string());
        QVERIFY(SessionBus::busSilent(SessionBus::sessionBusAddress({}, runtimeDir), 300ms));
    }

    // A real bus daemon answers; stopped, it is silent.
    void realBus()
    {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty())
            QFAIL("dbus-daemon is not installed (Debian package dbus-daemon)");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QProcess bus;
        bus.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                           QStringLiteral("--print-address=1"),
                           QStringLiteral("--address=unix:path=") + dir.filePath(QStringLiteral("bus"))});
        QVERIFY(bus.waitForStarted());
        QVERIFY(bus.waitForReadyRead(10000)); // the address, once it listens
        const std::string address = bus.readAllStandardOutput().trimmed().toStdString();
        QVERIFY(!SessionBus::busSilent(address, 2000ms));
        QCOMPARE(::kill(pid_t(bus.processId()), SIGSTOP), 0);
        const bool silentWhileStopped = SessionBus::busSilent(address, 300ms);
        ::kill(pid_t(bus.processId()), SIGCONT);
        QVERIFY(silentWhileStopped);
        QVERIFY(!SessionBus::busSilent(address, 2000ms)); // the stopped probe held nothing
        bus.terminate();
        QVERIFY(bus.waitForFinished());
    }
};

QTEST_GUILESS_MAIN(TestSessionBus)
#include "tst_sessionbus.moc"
