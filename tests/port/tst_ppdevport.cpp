#include "PpdevPort.h"
#include "ThreadAlarm.h"

#include <QtTest>

#include <cerrno>
#include <chrono>
#include <sstream>
#include <thread>

#include <unistd.h>

using Failure = PpdevPort::Failure;
using Files = QMap<QString, QString>; // parport entry -> base-addr contents
Q_DECLARE_METATYPE(Failure)

namespace {

// A proc tree and a device folder on disk.
struct Tree
{
    explicit Tree(const Files &ports)
    {
        QDir root(dir.path());
        root.mkdir("proc");
        root.mkdir("dev");
        for (auto it = ports.begin(); it != ports.end(); ++it) {
            root.mkpath("proc/" + it.key());
            QFile file(root.filePath("proc/" + it.key() + "/base-addr"));
            file.open(QIODevice::WriteOnly);
            file.write(it.value().toUtf8());
        }
    }
    std::string proc() const { return (dir.path() + "/proc").toStdString(); }
    std::string dev() const { return (dir.path() + "/dev").toStdString(); }

    QTemporaryDir dir;
};

// The system calls as a script: each stage fails with the errno set, or
// succeeds; every call is logged.
struct FakeSystem
{
    int openErrno = 0;
    int claimErrno = 0;
    int writeErrno = 0;
    QStringList calls;
    std::vector<int> written;

    PpdevPort::System system()
    {
        PpdevPort::System s;
        s.open = [this](const char *path) {
            calls << QString("open %1").arg(QFileInfo(path).fileName());
            return fail(openErrno, 7);
        };
        s.claim = [this](int fd, std::chrono::milliseconds) {
            calls << QString("claim %1").arg(fd);
            return fail(claimErrno, 0);
        };
        s.writeData = [this](int fd, unsigned char data) {
            calls << QString("write %1 %2").arg(fd).arg(data);
            if (writeErrno == 0)
                written.push_back(data);
            return fail(writeErrno, 0);
        };
        s.close = [this](int fd) {
            calls << QString("close %1").arg(fd);
            errno = 0; // close must not hide the errno of the failed step
            return 0;
        };
        return s;
    }

    static int fail(int error, int success)
    {
        if (error == 0)
            return success;
        errno = error;
        return -1;
    }
};

struct Port
{
    explicit Port(const Files &ports = {{"parport0", "888\t1912\n"}}) : tree(ports)
    {
        PpdevPort::Options options;
        options.procDir = tree.proc();
        options.devDir = tree.dev();
        options.diagnostics = &diagnostics;
        options.system = fake.system();
        port = std::make_unique<PpdevPort>(options);
    }
    QStringList lines() const
    {
        return QString::fromStdString(diagnostics.str()).split('\n', Qt::SkipEmptyParts);
    }

    Tree tree;
    FakeSystem fake;
    std::ostringstream diagnostics;
    std::unique_ptr<PpdevPort> port;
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
    }

    void findDevice()
    {
        QFETCH(Files, ports);
        QFETCH(QString, expected);
        Tree tree(ports);
        const std::string found = PpdevPort::findDevice(tree.proc(), tree.dev(), 888);
        QCOMPARE(QString::fromStdString(found),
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

    void firstWriteOpensAndClaimsThenEachWriteIsOneIoctl()
    {
        Port p;
        p.port->Out32(0x378, 1);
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

    void noMatchingPortIsReportedOnce()
    {
        Port p(Files{{"parport0", "632\t0\n"}});
        p.port->Out32(0x378, 1);
        p.port->Out32(0x378, 2);
        QVERIFY(p.fake.calls.isEmpty());
        QCOMPARE(p.lines().size(), 1);
        QVERIFY(p.lines().first().contains("no parallel port at I/O address 0x378"));
    }

    void failureReportedOnceAndRetried_data()
    {
        QTest::addColumn<int>("openErrno");
        QTest::addColumn<int>("claimErrno");
        QTest::addColumn<int>("writeErrno");
        QTest::addColumn<QString>("message");

        QTest::newRow("no device node") << ENOENT << 0 << 0 << "load the ppdev driver";
        QTest::newRow("node without ppdev driver") << ENXIO << 0 << 0 << "load the ppdev driver";
        QTest::newRow("permission denied") << EACCES << 0 << 0 << "join group lp";
        QTest::newRow("operation not permitted") << EPERM << 0 << 0 << "join group lp";
        QTest::newRow("claim timed out: held by another program")
            << 0 << EINTR << 0 << "held by another program";
        QTest::newRow("not a parallel-port device") << 0 << ENOTTY << 0 << "not a parallel-port device";
        QTest::newRow("write rejected") << 0 << 0 << EIO << "writing to";
    }

    void failureReportedOnceAndRetried()
    {
        QFETCH(int, openErrno);
        QFETCH(int, claimErrno);
        QFETCH(int, writeErrno);
        QFETCH(QString, message);

        Port p;
        p.fake.openErrno = openErrno;
        p.fake.claimErrno = claimErrno;
        p.fake.writeErrno = writeErrno;
        p.port->Out32(0x378, 1);
        p.port->Out32(0x378, 2);
        QCOMPARE(p.lines().size(), 1);
        QVERIFY2(p.lines().first().contains(message), qPrintable(p.lines().first()));
        QVERIFY(p.fake.written.empty());
        QVERIFY(!p.port->isOpen());
        // Every descriptor that was opened (and so claimed) is closed again.
        QCOMPARE(p.fake.calls.filter("claim").size(), p.fake.calls.filter("close").size());

        p.fake.openErrno = p.fake.claimErrno = p.fake.writeErrno = 0;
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
        p.fake.claimErrno = EINTR;
        p.port->Out32(0x378, 1);
        p.fake.openErrno = EACCES;
        p.port->Out32(0x378, 1);
        QCOMPARE(p.lines().size(), 2);
        QVERIFY(p.lines().at(0).contains("permission denied", Qt::CaseInsensitive));
        QVERIFY(p.lines().at(1).contains("held by another program"));
    }

    void errnoMapsToFailureKind_data()
    {
        QTest::addColumn<bool>("atOpen");
        QTest::addColumn<int>("error");
        QTest::addColumn<Failure>("failure");
        QTest::newRow("open ENOENT") << true << ENOENT << Failure::NoPort;
        QTest::newRow("open ENXIO") << true << ENXIO << Failure::NoPort;
        QTest::newRow("open ENODEV") << true << ENODEV << Failure::NoPort;
        QTest::newRow("open EACCES") << true << EACCES << Failure::PermissionDenied;
        QTest::newRow("open EPERM") << true << EPERM << Failure::PermissionDenied;
        QTest::newRow("open EMFILE") << true << EMFILE << Failure::DeviceError;
        QTest::newRow("claim EINTR") << false << EINTR << Failure::Busy;
        QTest::newRow("claim ENOTTY") << false << ENOTTY << Failure::NotParallelPort;
        QTest::newRow("claim EINVAL") << false << EINVAL << Failure::NotParallelPort;
        QTest::newRow("claim EIO") << false << EIO << Failure::DeviceError;
    }

    void errnoMapsToFailureKind()
    {
        QFETCH(bool, atOpen);
        QFETCH(int, error);
        QFETCH(Failure, failure);
        QCOMPARE(atOpen ? PpdevPort::failureForOpen(error) : PpdevPort::failureForClaim(error),
                 failure);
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
        int mine[2];
        int other[2];
        QCOMPARE(pipe(mine), 0);
        QCOMPARE(pipe(other), 0);

        ssize_t otherResult = 0;
        std::thread reader([&] {
            char byte = 0;
            otherResult = read(other[0], &byte, 1);
        });

        ssize_t result = 0;
        int error = 0;
        {
            ThreadAlarm alarm(std::chrono::milliseconds(100));
            QVERIFY(alarm.armed());
            char byte = 0;
            result = read(mine[0], &byte, 1); // nothing is ever written: blocks
            error = errno;
            QVERIFY(alarm.expired());
        }
        QCOMPARE(result, ssize_t(-1));
        QCOMPARE(error, EINTR);

        // The other thread's read was not interrupted: it still gets its byte.
        QCOMPARE(write(other[1], "x", 1), ssize_t(1));
        reader.join();
        QCOMPARE(otherResult, ssize_t(1));

        for (int fd : {mine[0], mine[1], other[0], other[1]})
            close(fd);
    }
};

QTEST_APPLESS_MAIN(TestPpdevPort)
#include "tst_ppdevport.moc"
