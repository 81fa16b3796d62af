#include "FakeSystem.h"
#include "PpdevPort.h"
#include "ThreadAlarm.h"

#include <QtTest>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace std::chrono_literals;
using Failure = PpdevPort::Failure;
using Files = QMap<QString, QString>; // parport entry -> base-addr contents, or a node (see Tree)
using Bounds = std::vector<std::chrono::milliseconds>;
Q_DECLARE_METATYPE(Failure)

namespace {

// The claim bounds the port tests use in place of 2 s and 250 ms.
constexpr std::chrono::milliseconds TestClaimTimeout = 60ms;
constexpr std::chrono::milliseconds TestRetryClaimTimeout = 15ms;
// A lookup takes microseconds; one that has not ended by then is blocked.
constexpr std::chrono::milliseconds LookupBound = 5s;
// More than a lookup ever needs, far less than reading a huge file whole.
constexpr rlim_t LookupMemory = 256u << 20;
constexpr std::chrono::milliseconds AlarmTimeout = 100ms;
// What one base-addr file may cost: a few dozen bytes. Reading the count
// itself costs a few bytes more or less as its numbers gain a digit.
constexpr long long BaseAddressBytes = 64;
constexpr long long CountingSlack = 8;

// A proc tree and a device folder on disk. A base-addr entry holds its text,
// or names what stands in its place: "@fifo", "@folder", "@link:TARGET",
// "@huge:TEXT" (TEXT, then zero bytes up to 1 GiB, sparse), and "@not-a-folder"
// makes parportN itself a file.
struct Tree
{
    explicit Tree(const Files &ports)
    {
        QDir root(dir.path());
        root.mkdir("proc");
        root.mkdir("dev");
        for (auto it = ports.begin(); it != ports.end(); ++it) {
            const QString entry = root.filePath("proc/" + it.key());
            const QString file = entry + "/base-addr";
            const QString content = it.value();
            if (content == "@not-a-folder") {
                QFile(entry).open(QIODevice::WriteOnly);
                continue;
            }
            root.mkpath(entry);
            if (content == "@fifo") {
                mkfifo(QFile::encodeName(file).constData(), 0644);
            } else if (content == "@folder") {
                root.mkpath(file);
            } else if (content.startsWith("@link:")) {
                QFile::link(content.mid(6), file);
            } else {
                const bool huge = content.startsWith("@huge:");
                QFile out(file);
                out.open(QIODevice::WriteOnly);
                out.write((huge ? content.mid(6) : content).toUtf8());
                if (huge)
                    out.resize(qint64(1) << 30);
            }
        }
    }
    std::string proc() const { return (dir.path() + "/proc").toStdString(); }
    std::string dev() const { return (dir.path() + "/dev").toStdString(); }

    QTemporaryDir dir;
};

struct Lookup
{
    QString found;
    long long bytesRead = 0;
    QString failure; // empty when the lookup ended normally
};

// Bytes this process has read with read() and its kind so far.
long long bytesReadSoFar()
{
    long long bytes = -1;
    if (FILE *io = std::fopen("/proc/self/io", "r")) {
        if (std::fscanf(io, "rchar: %lld", &bytes) != 1)
            bytes = -1;
        std::fclose(io);
    }
    return bytes;
}

void limitMemory()
{
    long pages = 0;
    if (FILE *statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld", &pages) != 1)
            pages = 0;
        std::fclose(statm);
    }
    const rlim_t limit = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + LookupMemory;
    const struct rlimit bound { limit, limit };
    setrlimit(RLIMIT_AS, &bound);
}

// findDevice in a child process with bounded time and memory, counting the
// bytes it reads: a lookup that blocks or reads a file without bound fails its
// row instead of hanging the suite or filling the memory.
Lookup lookUp(const Tree &tree, unsigned address)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return {{}, 0, "pipe failed"};
    const pid_t child = fork();
    if (child < 0)
        return {{}, 0, "fork failed"};
    if (child == 0) {
        close(fds[0]);
        limitMemory();
        const long long before = bytesReadSoFar();
        const long long counting = bytesReadSoFar() - before; // reading the count itself
        const std::string found = PpdevPort::findDevice(tree.proc(), tree.dev(), address);
        const long long bytes = bytesReadSoFar() - before - 2 * counting;
        const std::string result = std::to_string(bytes) + "\n" + found;
        const bool sent = write(fds[1], result.data(), result.size()) == ssize_t(result.size());
        _exit(sent ? 0 : 1);
    }
    close(fds[1]);

    QByteArray output;
    bool ended = false;
    const auto deadline = std::chrono::steady_clock::now() + LookupBound;
    while (!ended) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        struct pollfd readable { fds[0], POLLIN, 0 };
        if (left <= 0ms || poll(&readable, 1, int(left.count())) <= 0)
            break;
        char buffer[256];
        const ssize_t length = read(fds[0], buffer, sizeof buffer);
        if (length <= 0)
            ended = length == 0;
        else
            output.append(buffer, int(length));
    }
    close(fds[0]);
    if (!ended)
        kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    if (!ended)
        return {{}, 0, "the lookup was still running after the bound"};
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {{}, 0, "the lookup died (out of its memory bound?)"};
    const QString text = QString::fromStdString(output.toStdString());
    const qsizetype newline = text.indexOf('\n');
    return {text.mid(newline + 1), text.left(newline).toLongLong(), {}};
}

struct Port
{
    explicit Port(const Files &ports = {{"parport0", "888\t1912\n"}}) : tree(ports)
    {
        PpdevPort::Options options;
        options.procDir = tree.proc();
        options.devDir = tree.dev();
        options.claimTimeout = TestClaimTimeout;
        options.retryClaimTimeout = TestRetryClaimTimeout;
        options.diagnostics = &diagnostics;
        options.notify = [this](Failure failure, const std::string &message) {
            notified.push_back({failure, message});
        };
        options.system = fake.system();
        port = std::make_unique<PpdevPort>(options);
    }
    QStringList lines() const
    {
        return QString::fromStdString(diagnostics.str()).split('\n', Qt::SkipEmptyParts);
    }
    // Each line written was passed on, with the same text, and nothing else.
    bool notifiedAsWritten() const
    {
        QStringList passedOn;
        for (const auto &[failure, message] : notified)
            passedOn << "parallel port: " + QString::fromStdString(message);
        return passedOn == lines();
    }
    QList<Failure> notifiedKinds() const
    {
        QList<Failure> kinds;
        for (const auto &notice : notified)
            kinds << notice.first;
        return kinds;
    }

    Tree tree;
    FakeSystem fake;
    std::ostringstream diagnostics;
    std::vector<std::pair<Failure, std::string>> notified;
    std::unique_ptr<PpdevPort> port;
};

struct Pipe
{
    Pipe()
    {
        if (pipe2(fds, O_CLOEXEC) != 0)
            fds[0] = fds[1] = -1;
    }
    ~Pipe()
    {
        closeWriteEnd();
        close(fds[0]);
    }
    void closeWriteEnd()
    {
        if (fds[1] >= 0)
            close(fds[1]);
        fds[1] = -1;
    }
    int fds[2];
};

// Stops and joins its thread on every way out of a test function, so that a
// failed check is reported instead of leaving a joinable thread behind
// (which would end the binary in std::terminate).
class JoiningThread
{
public:
    JoiningThread(std::function<void()> run, std::function<void()> stop)
        : m_stop(std::move(stop)), m_thread(std::move(run))
    {
    }
    ~JoiningThread() { join(); }
    void join()
    {
        if (!m_thread.joinable())
            return;
        m_stop();
        m_thread.join();
    }

private:
    std::function<void()> m_stop;
    std::thread m_thread;
};

} // namespace

class TestPpdevPort : public QObject
{
    Q_OBJECT

private slots:
    void findDevice_data()
    {
        QTest::addColumn<Files>("ports");
        QTest::addColumn<QString>("expected");
        QTest::newRow("one port with an extended-register address")
            << Files{{"parport0", "888\t1912\n"}} << "parport0";
        QTest::newRow("one port without extended registers")
            << Files{{"parport0", "888\t0\n"}} << "parport0";
        QTest::newRow("the matching one of three")
            << Files{{"parport0", "632\t0\n"}, {"parport1", "888\t0\n"}, {"parport2", "956\t0\n"}}
            << "parport1";
        QTest::newRow("number above nine") << Files{{"parport10", "888\t0\n"}} << "parport10";
        QTest::newRow("second number never matches")
            << Files{{"parport0", "632\t888\n"}} << "";
        QTest::newRow("malformed file skipped")
            << Files{{"parport0", "0x378\n"}, {"parport1", "888\t0\n"}} << "parport1";
        QTest::newRow("negative is not a base address") << Files{{"parport0", "-888\t0\n"}} << "";
        QTest::newRow("empty file") << Files{{"parport0", ""}} << "";
        QTest::newRow("huge number does not wrap")
            << Files{{"parport0", "4294968184\t0\n"}} << "";
        QTest::newRow("entries other than parportN ignored")
            << Files{{"default", "888\n"}, {"parportX", "888\n"}, {"parport0x", "888\n"}} << "";
        QTest::newRow("no ports at all") << Files{} << "";

        // What may stand in the place of base-addr: read a few bytes at most,
        // never wait, skip it and go on with the next port.
        QTest::newRow("huge file of zero bytes skipped")
            << Files{{"parport0", "@huge:"}, {"parport1", "888\t0\n"}} << "parport1";
        QTest::newRow("huge file read only at its start")
            << Files{{"parport0", "@huge:888\t0\n"}} << "parport0";
        QTest::newRow("number cut by the read bound does not match")
            << Files{{"parport0", QString(61, ' ') + "8888888\t0\n"}} << "";
        QTest::newRow("FIFO without a writer skipped")
            << Files{{"parport0", "@fifo"}, {"parport1", "888\t0\n"}} << "parport1";
        QTest::newRow("folder skipped")
            << Files{{"parport0", "@folder"}, {"parport1", "888\t0\n"}} << "parport1";
        QTest::newRow("link to /dev/zero skipped")
            << Files{{"parport0", "@link:/dev/zero"}, {"parport1", "888\t0\n"}} << "parport1";
        QTest::newRow("link to /dev/null skipped") << Files{{"parport0", "@link:/dev/null"}} << "";
        QTest::newRow("dangling link skipped")
            << Files{{"parport0", "@link:/nonexistent/base-addr"}, {"parport1", "888\t0\n"}}
            << "parport1";
        QTest::newRow("parportN a file, not a folder")
            << Files{{"parport0", "@not-a-folder"}, {"parport1", "888\t0\n"}} << "parport1";
    }

    void findDevice()
    {
        QFETCH(Files, ports);
        QFETCH(QString, expected);
        Tree tree(ports);
        const Lookup lookup = lookUp(tree, 888);
        QVERIFY2(lookup.failure.isEmpty(), qPrintable(lookup.failure));
        QVERIFY2(lookup.bytesRead >= 0 && lookup.bytesRead <= BaseAddressBytes * ports.size() + CountingSlack,
                 qPrintable(QString("%1 bytes read").arg(lookup.bytesRead)));
        QCOMPARE(lookup.found,
                 expected.isEmpty() ? QString() : QString::fromStdString(tree.dev()) + "/" + expected);
    }

    void findDeviceWithoutProcFolder()
    {
        QCOMPARE(PpdevPort::findDevice("/nonexistent/parport", "/dev", 888), std::string());
    }

    void nothingHappensBeforeTheFirstWrite()
    {
        Port p;
        QVERIFY(p.fake.calls.isEmpty());
        QVERIFY(!p.port->isOpen());
    }

    // The port is looked up when it is opened, not at every write: once open,
    // the proc tree is no longer read.
    void firstWriteOpensAndClaimsThenEachWriteIsOneIoctl()
    {
        Port p;
        p.port->Out32(0x378, 1);
        QVERIFY(QDir(QString::fromStdString(p.tree.proc())).removeRecursively());
        p.port->Out32(0x378, 129);
        p.port->Out32(0x378, 128);
        QCOMPARE(p.fake.calls,
                 QStringList({"open parport0", "claim 7", "write 7 1", "write 7 129", "write 7 128"}));
        QVERIFY(p.port->isOpen());
        QCOMPARE(p.port->devicePath(), p.tree.dev() + "/parport0");
        QVERIFY(p.lines().isEmpty());
    }

    void destructionClosesWithoutWriting()
    {
        Port p;
        p.port->Out32(0x378, 5);
        p.port.reset();
        QCOMPARE(p.fake.calls.last(), QString("close 7"));
        QCOMPARE(p.fake.written, std::vector<int>{5});
    }

    void missingPortReportedOnceAndLookedUpAgainAtTheNextChange()
    {
        Port p(Files{{"parport0", "632\t0\n"}});
        p.port->Out32(0x378, 1);
        p.port->Out32(0x378, 2);
        QVERIFY(p.fake.calls.isEmpty());
        QCOMPARE(p.lines().size(), 1);
        QVERIFY(p.lines().first().contains("no parallel port at I/O address 0x378"));

        QFile file(QString::fromStdString(p.tree.proc()) + "/parport0/base-addr");
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("888\t0\n");
        file.close();
        p.port->Out32(0x378, 3);
        QCOMPARE(p.fake.written, std::vector<int>{3});
        QCOMPARE(p.lines().size(), 1);
    }

    void failureReportedOnceAndRetried_data()
    {
        QTest::addColumn<int>("openErrno");
        QTest::addColumn<int>("claimErrno");
        QTest::addColumn<bool>("held");
        QTest::addColumn<int>("writeErrno");
        QTest::addColumn<Failure>("failure");
        QTest::addColumn<QString>("message");

        QTest::newRow("no device node")
            << ENOENT << 0 << false << 0 << Failure::NoPort << "load the ppdev driver";
        QTest::newRow("node without ppdev driver")
            << ENXIO << 0 << false << 0 << Failure::NoPort << "load the ppdev driver";
        QTest::newRow("no such device")
            << ENODEV << 0 << false << 0 << Failure::NoPort << "load the ppdev driver";
        QTest::newRow("permission denied")
            << EACCES << 0 << false << 0 << Failure::PermissionDenied << "join group lp";
        QTest::newRow("operation not permitted")
            << EPERM << 0 << false << 0 << Failure::PermissionDenied << "join group lp";
        QTest::newRow("open fails otherwise")
            << EMFILE << 0 << false << 0 << Failure::DeviceError << "cannot open";
        QTest::newRow("claim timed out: held by another program")
            << 0 << 0 << true << 0 << Failure::Busy << "held by another program";
        QTest::newRow("not a parallel-port device (ENOTTY)")
            << 0 << ENOTTY << false << 0 << Failure::NotParallelPort << "not a parallel-port device";
        QTest::newRow("not a parallel-port device (EINVAL)")
            << 0 << EINVAL << false << 0 << Failure::NotParallelPort << "not a parallel-port device";
        QTest::newRow("claim fails otherwise")
            << 0 << EIO << false << 0 << Failure::DeviceError << "cannot claim";
        QTest::newRow("write rejected, also on a fresh open")
            << 0 << 0 << false << EIO << Failure::DeviceError << "writing to";
    }

    void failureReportedOnceAndRetried()
    {
        QFETCH(int, openErrno);
        QFETCH(int, claimErrno);
        QFETCH(bool, held);
        QFETCH(int, writeErrno);
        QFETCH(Failure, failure);
        QFETCH(QString, message);

        Port p;
        p.fake.openErrno = openErrno;
        p.fake.claimErrno = claimErrno;
        p.fake.held = held;
        p.fake.writeErrno = writeErrno;
        p.port->Out32(0x378, 1);
        p.port->Out32(0x378, 2);
        QCOMPARE(p.lines().size(), 1);
        QVERIFY2(p.lines().first().contains(message), qPrintable(p.lines().first()));
        QVERIFY2(p.lines().first().endsWith("the value is shown but not written"),
                 qPrintable(p.lines().first()));
        QCOMPARE(p.notifiedKinds(), QList<Failure>{failure});
        QVERIFY(p.notifiedAsWritten());
        QVERIFY(p.fake.written.empty());
        QVERIFY(!p.port->isOpen());
        // Every descriptor that was opened (and so claimed) is closed again.
        QCOMPARE(p.fake.calls.filter("claim").size(), p.fake.calls.filter("close").size());

        p.fake.openErrno = p.fake.claimErrno = p.fake.writeErrno = 0;
        p.fake.held = false;
        p.port->Out32(0x378, 3);
        QCOMPARE(p.fake.written, std::vector<int>{3});
        QCOMPARE(p.lines().size(), 1);
    }

    void eachKindIsReportedOnItsOwn()
    {
        Port p;
        p.fake.openErrno = EACCES;
        p.port->Out32(0x378, 1);
        p.fake.openErrno = 0;
        p.fake.claimErrno = EBUSY;
        p.port->Out32(0x378, 1);
        p.fake.openErrno = EACCES;
        p.port->Out32(0x378, 1);
        QCOMPARE(p.lines().size(), 2);
        QVERIFY(p.lines().at(0).contains("permission denied", Qt::CaseInsensitive));
        QVERIFY(p.lines().at(1).contains("held by another program"));
        QCOMPARE(p.notifiedKinds(), (QList<Failure>{Failure::PermissionDenied, Failure::Busy}));
    }

    // Only the first change that meets a held port waits the full time; while
    // it stays held each later one waits the short time, and once a claim has
    // succeeded the full time counts again.
    void heldPortWaitsTheFullTimeOnlyOnce()
    {
        Port p;
        p.fake.held = true;
        p.port->Out32(0x378, 1);
        p.port->Out32(0x378, 2);
        p.port->Out32(0x378, 3);
        QCOMPARE(p.fake.claimBounds,
                 (Bounds{TestClaimTimeout, TestRetryClaimTimeout, TestRetryClaimTimeout}));
        QVERIFY(p.fake.written.empty());
        QCOMPARE(p.lines().size(), 1);
        QVERIFY2(p.lines().first().contains("each change waits at most 15 ms"),
                 qPrintable(p.lines().first()));

        p.fake.held = false; // the other program lets go
        p.port->Out32(0x378, 4);
        QCOMPARE(p.fake.written, std::vector<int>{4});

        // The node goes away and the port is held when it is opened afresh.
        p.fake.writeErrno = ENODEV;
        p.fake.writesToFail = 1;
        p.fake.held = true;
        p.port->Out32(0x378, 5);
        p.port->Out32(0x378, 6);
        QCOMPARE(p.fake.claimBounds,
                 (Bounds{TestClaimTimeout, TestRetryClaimTimeout, TestRetryClaimTimeout,
                         TestRetryClaimTimeout, TestClaimTimeout, TestRetryClaimTimeout}));
        QCOMPARE(p.fake.written, std::vector<int>{4});
        QCOMPARE(p.lines().size(), 1);
        QVERIFY(p.notifiedAsWritten());
    }

    // Without a timer nothing would end a blocking PPCLAIM: it is not made.
    void withoutATimerTheClaimIsNotMade_data()
    {
        QTest::addColumn<int>("createErrno");
        QTest::addColumn<int>("settimeErrno");
        QTest::newRow("timer cannot be created") << EAGAIN << 0;
        QTest::newRow("timer cannot be set") << 0 << EINVAL;
    }

    void withoutATimerTheClaimIsNotMade()
    {
        QFETCH(int, createErrno);
        QFETCH(int, settimeErrno);
        Port p;
        p.fake.timerCreateErrno = createErrno;
        p.fake.timerSettimeErrno = settimeErrno;
        p.port->Out32(0x378, 1);
        QCOMPARE(p.fake.calls, (QStringList{"open parport0", "close 7"}));
        QVERIFY(p.fake.written.empty());
        QCOMPARE(p.lines().size(), 1);
        QVERIFY2(p.lines().first().contains("held by another program"), qPrintable(p.lines().first()));
        QVERIFY2(p.lines().first().contains(std::strerror(createErrno ? createErrno : settimeErrno)),
                 qPrintable(p.lines().first()));
        QCOMPARE(p.notifiedKinds(), QList<Failure>{Failure::Busy});
        QVERIFY(p.notifiedAsWritten());

        p.fake.timerCreateErrno = p.fake.timerSettimeErrno = 0;
        p.port->Out32(0x378, 2);
        QCOMPARE(p.fake.written, std::vector<int>{2});
    }

    void failedWriteIsTriedOnceMoreOnAFreshOpen()
    {
        Port p;
        p.port->Out32(0x378, 1);
        p.fake.writeErrno = ENODEV; // the node went away and came back
        p.fake.writesToFail = 1;
        p.port->Out32(0x378, 7);
        QCOMPARE(p.fake.calls,
                 QStringList({"open parport0", "claim 7", "write 7 1", "write 7 7", "close 7",
                              "open parport0", "claim 7", "write 7 7"}));
        QCOMPARE(p.fake.written, (std::vector<int>{1, 7}));
        QVERIFY(p.port->isOpen());
        QVERIFY(p.lines().isEmpty());
    }

    // Exit's write is the last chance to drive the pins low: its failure is
    // reported even when the same kind was reported before.
    void failedLastWriteIsAlwaysReported_data()
    {
        QTest::addColumn<int>("openErrno");
        QTest::addColumn<bool>("held");
        QTest::addColumn<int>("writeErrno");
        QTest::addColumn<Failure>("failure");
        QTest::newRow("write fails, also on a fresh open") << 0 << false << EIO << Failure::DeviceError;
        QTest::newRow("no permission") << EACCES << false << 0 << Failure::PermissionDenied;
        QTest::newRow("node gone") << ENOENT << false << 0 << Failure::NoPort;
        QTest::newRow("held by another program") << 0 << true << 0 << Failure::Busy;
    }

    void failedLastWriteIsAlwaysReported()
    {
        QFETCH(int, openErrno);
        QFETCH(bool, held);
        QFETCH(int, writeErrno);
        QFETCH(Failure, failure);
        Port p;
        p.fake.openErrno = openErrno;
        p.fake.held = held;
        p.fake.writeErrno = writeErrno;
        p.port->Out32(0x378, 7);
        p.port->Out32(0x378, 5);
        QCOMPARE(p.lines().size(), 1);

        p.port->announceFinalWrite();
        p.port->Out32(0x378, 0);
        QCOMPARE(p.lines().size(), 2);
        QVERIFY2(p.lines().last().endsWith("the data pins were not driven low"),
                 qPrintable(p.lines().last()));
        QCOMPARE(p.notifiedKinds(), (QList<Failure>{failure, failure}));
        QVERIFY(p.notifiedAsWritten());
        QVERIFY(p.fake.written.empty());
    }

    void lastWriteThatSucceedsIsNotReported()
    {
        Port p;
        p.fake.writeErrno = EIO;
        p.port->Out32(0x378, 7);
        QCOMPARE(p.lines().size(), 1);
        p.fake.writesToFail = 1; // the first try fails, the fresh open succeeds
        p.port->announceFinalWrite();
        p.port->Out32(0x378, 0);
        QCOMPARE(p.fake.written, std::vector<int>{0});
        QCOMPARE(p.lines().size(), 1);
    }

    void realNonPpdevDeviceIsNotAParallelPort()
    {
        Tree tree({{"parport0", "888\t0\n"}});
        QVERIFY(QFile::link("/dev/null", QString::fromStdString(tree.dev()) + "/parport0"));
        std::ostringstream diagnostics;
        PpdevPort::Options options;
        options.procDir = tree.proc();
        options.devDir = tree.dev();
        options.diagnostics = &diagnostics;
        PpdevPort port(options);
        port.Out32(0x378, 1);
        QVERIFY(!port.isOpen());
        QVERIFY2(QString::fromStdString(diagnostics.str()).contains("not a parallel-port device"),
                 diagnostics.str().c_str());
    }

    void alarmInterruptsOnlyTheCallingThread()
    {
        Pipe mine;
        Pipe other;
        QVERIFY(mine.fds[0] >= 0 && other.fds[0] >= 0);

        ssize_t otherResult = 0;
        JoiningThread reader(
            [&] {
                char byte = 0;
                otherResult = read(other.fds[0], &byte, 1);
            },
            [&] { other.closeWriteEnd(); });

        ssize_t result = 0;
        int error = 0;
        {
            ThreadAlarm alarm(AlarmTimeout);
            QVERIFY(alarm.armed());
            char byte = 0;
            result = read(mine.fds[0], &byte, 1); // nothing is ever written: blocks
            error = errno;
            QVERIFY(alarm.expired());
        }
        QCOMPARE(result, ssize_t(-1));
        QCOMPARE(error, EINTR);

        // The other thread's read was not interrupted: it still gets its byte.
        QCOMPARE(write(other.fds[1], "x", 1), ssize_t(1));
        reader.join();
        QCOMPARE(otherResult, ssize_t(1));
    }
};

QTEST_APPLESS_MAIN(TestPpdevPort)
#include "tst_ppdevport.moc"
