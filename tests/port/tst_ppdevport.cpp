/*
 * Checks how PpdevPort turns writes of pin values into system calls, diagnostic lines and listener
 * notices, without needing a real parallel port. Most cases build a Port, which joins a temporary
 * folder tree, a fake system that records calls and injects errors, and a PpdevPort wired to both.
 * A case sets faults on the fake, writes with Out32 or lastOut32, then compares the recorded
 * calls, the values that got through and the reported text. Faults can be set after construction
 * because the port opens its device at the first write. The holder cases near the end build their
 * own PpdevPort with other options, and the last case runs without the fake.
 */
#include "FakeSystem.h"
#include "ProcTree.h"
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
using Bounds = std::vector<std::chrono::milliseconds>;
// Lets Failure be the type of a test data column, so that addColumn and QFETCH can store it in a
// QVariant. The macro has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Failure)

namespace {

// The claim bounds the port tests use in place of 2 s and 250 ms.
constexpr std::chrono::milliseconds TestClaimTimeout = 60ms;
// Must differ from TestClaimTimeout, or the tests that compare the recorded bounds could not tell
// a first wait from a later one. The expected messages spell it out as "15 ms", so a new value
// here means changing those texts too.
constexpr std::chrono::milliseconds TestRetryClaimTimeout = 15ms;

// The fixture of most tests. The listener captures this and the options hold a pointer to
// diagnostics, so a Port has to stay where it was built and must not be copied or moved.
struct Port
{
    // The default tree has one port at the wanted address: 888 is 0x378, and the second number,
    // 1912, is 0x778. Tests of a failed lookup pass other numbers, or an empty set for a machine
    // without ports.
    explicit Port(const Files &ports = {{"parport0", "888\t1912\n"}},
                  const QStringList &usbDevices = {})
        : tree(ports, Tree::WithProcFolder, usbDevices)
    {
        PpdevPort::Options options;
        options.procDir = tree.proc();
        options.devDir = tree.dev();
        options.usbmiscDir = tree.usbmisc();
        options.claimTimeout = TestClaimTimeout;
        options.retryClaimTimeout = TestRetryClaimTimeout;
        // The port writes its lines to this stream through a pointer, so the stream has to outlive
        // the port.
        options.diagnostics = &diagnostics;
        // No process is found holding the port unless a test says so.
        options.processDir = (tree.dir.path() + "/no-processes").toStdString();
        // Puts the fake behind the port's system calls, so a test can read back what was called
        // and choose the errno of each step.
        options.system = fake.system();
        port = std::make_unique<PpdevPort>(0x378, options);
        PpdevPort::Listener listener;
        // Kind and text go into one list and the last-write flag into another, in step: entry i of
        // both belongs to the same notice.
        listener.failed = [this](Failure failure, const std::string &message, bool lastWrite) {
            notified.push_back({failure, message});
            lastWrites.push_back(lastWrite);
        };
        // Counts successes only; the values themselves are read from the fake's written list, so
        // the two can be checked against each other.
        listener.written = [this] { ++writesHeard; };
        port->setListener(std::move(listener));
    }
    QStringList lines() const
    {
        // Skipping empty parts drops the piece after the final newline, so a silent port gives an
        // empty list and one report gives a list of one.
        return QString::fromStdString(diagnostics.str()).split('\n', Qt::SkipEmptyParts);
    }
    // Each line written was passed on, with the same text, and nothing else.
    bool notifiedAsWritten() const
    {
        // Rebuilds the expected lines from the notices by adding the prefix that only the stream
        // carries. Comparing whole lists also catches a missing, extra or reordered notice.
        QStringList passedOn;
        for (const auto &[failure, message] : notified)
            passedOn << "parallel port: " + QString::fromStdString(message);
        return passedOn == lines();
    }
    QList<Failure> notifiedKinds() const
    {
        // Keeps order and duplicates, so a kind that was reported twice shows up twice.
        QList<Failure> kinds;
        for (const auto &notice : notified)
            kinds << notice.first;
        return kinds;
    }

    // Members are destroyed in reverse order, so port, declared last, goes first. Its destructor
    // still closes the descriptor through the fake, so the fake and the stream must be alive then;
    // keep port at the end.
    Tree tree;
    FakeSystem fake;
    std::ostringstream diagnostics;
    // One entry for each call of the listener's failed callback, in the order heard, with the
    // message as passed on, without the "parallel port: " prefix.
    std::vector<std::pair<Failure, std::string>> notified;
    std::vector<bool> lastWrites;
    int writesHeard = 0;
    std::unique_ptr<PpdevPort> port;
};

} // namespace

// Each slot builds its own fixture, so no state passes from one test to the next. A slot whose
// name ends in _data fills the table for the slot of the same name, which then runs once per row
// and reads the columns by name with QFETCH.
class TestPpdevPort : public QObject
{
    Q_OBJECT

private slots:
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
        // With the proc tree gone, a second lookup would fail and leave a diagnostic line, so the
        // two later writes prove that the first lookup is kept.
        QVERIFY(QDir(QString::fromStdString(p.tree.proc())).removeRecursively());
        p.port->Out32(0x378, 129);
        p.port->Out32(0x378, 128);
        // 7 is the descriptor the fake hands out, and the last number is the value. One open and
        // one claim serve all three writes.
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
        // Destroys only the port and keeps the fake, so that the calls made by the destructor can
        // still be read.
        p.port.reset();
        QCOMPARE(p.fake.calls.last(), QString("close 7"));
        // Still only the 5: closing must not drive the pins to 0 by itself, as that is left to an
        // explicit last write.
        QCOMPARE(p.fake.written, std::vector<int>{5});
    }

    void missingPortReportedOnceAndLookedUpAgainAtTheNextChange()
    {
        // 632 is 0x278, so a port exists but not at the wanted address. The lookup fails before
        // any device is opened, which is why the fake sees no call.
        Port p(Files{{"parport0", "632\t0\n"}});
        p.port->Out32(0x378, 1);
        p.port->Out32(0x378, 2);
        QVERIFY(p.fake.calls.isEmpty());
        QCOMPARE(p.lines().size(), 1);
        QVERIFY(p.lines().first().contains("no parallel port at I/O address 0x378"));

        // Moves the port to 888, which is 0x378, in the same tree. The next write has to read the
        // file again to find it, so a failed lookup must not be remembered.
        QFile file(QString::fromStdString(p.tree.proc()) + "/parport0/base-addr");
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("888\t0\n");
        file.close();
        p.port->Out32(0x378, 3);
        QCOMPARE(p.fake.written, std::vector<int>{3});
        // The count stays at one because recovery is silent: the success adds no line of its own.
        QCOMPARE(p.lines().size(), 1);
    }

    void failureReportedOnceAndRetried_data()
    {
        // Each row makes one step fail: open, claim or write. An errno of 0 lets that step
        // succeed, and held stands apart from claimErrno because it is a wait that runs out, not a
        // claim that returns an error.
        QTest::addColumn<int>("openErrno");
        QTest::addColumn<int>("claimErrno");
        QTest::addColumn<bool>("held");
        QTest::addColumn<int>("writeErrno");
        QTest::addColumn<Failure>("failure");
        QTest::addColumn<QString>("message");

        QTest::newRow("no device node")
            << ENOENT << 0 << false << 0 << Failure::NoPort
            << "parport0 is missing, so the ppdev driver is not loaded: load it with 'sudo modprobe ppdev'";
        // ENXIO and ENODEV mean that the node is there without a driver behind it, so the expected
        // text names the driver and not a missing node, unlike the ENOENT row above.
        QTest::newRow("node without ppdev driver")
            << ENXIO << 0 << false << 0 << Failure::NoPort
            << "the ppdev driver is not loaded: load it with 'sudo modprobe ppdev'";
        QTest::newRow("no such device")
            << ENODEV << 0 << false << 0 << Failure::NoPort
            << "the ppdev driver is not loaded: load it with 'sudo modprobe ppdev'";
        QTest::newRow("permission denied")
            << EACCES << 0 << false << 0 << Failure::PermissionDenied << "join group lp";
        QTest::newRow("operation not permitted")
            << EPERM << 0 << false << 0 << Failure::PermissionDenied << "join group lp";
        QTest::newRow("open fails otherwise")
            << EMFILE << 0 << false << 0 << Failure::DeviceError << "cannot open";
        QTest::newRow("claim timed out: held by another program")
            << 0 << 0 << true << 0 << Failure::Busy
            << "held by another program, or by the printer driver (lp)";
        QTest::newRow("not a parallel-port device (ENOTTY)")
            << 0 << ENOTTY << false << 0 << Failure::NotParallelPort << "is not a ppdev device";
        QTest::newRow("not a parallel-port device (EINVAL)")
            << 0 << EINVAL << false << 0 << Failure::NotParallelPort << "is not a ppdev device";
        QTest::newRow("claim fails otherwise")
            << 0 << EIO << false << 0 << Failure::DeviceError << "cannot claim";
        // The error stays set, so both the first try and the second one on a fresh open fail; only
        // then is there something to report.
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
        // The faults are set after the port was built and still take effect, since nothing is
        // opened before the first Out32 below.
        p.fake.openErrno = openErrno;
        p.fake.claimErrno = claimErrno;
        p.fake.held = held;
        p.fake.writeErrno = writeErrno;
        p.port->Out32(0x378, 1);
        // The second change meets the same fault. It is tried again, but as its kind is already
        // reported it must add neither a line nor a notice.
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

        // Clears every fault, as if the cause had been put right. The next write has to succeed on
        // the same object, without a restart and without a further line.
        p.fake.openErrno = p.fake.claimErrno = p.fake.writeErrno = 0;
        p.fake.held = false;
        p.port->Out32(0x378, 3);
        QCOMPARE(p.fake.written, std::vector<int>{3});
        QCOMPARE(p.lines().size(), 1);
    }

    // Each kind's whole line, and what the window and the desktop say of it,
    // exactly: a wrong command in a remedy or a typo in a summary fails here.
    // DEV stands for the device folder, ERROR for the system's text of the
    // error.
    void eachFaultsLineSummaryAndAdvice_data()
    {
        QTest::addColumn<Files>("ports");
        QTest::addColumn<int>("openErrno");
        QTest::addColumn<int>("claimErrno");
        QTest::addColumn<bool>("held");
        QTest::addColumn<int>("writeErrno");
        QTest::addColumn<bool>("lastWrite");
        QTest::addColumn<Failure>("failure");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("advice");

        const Files port{{"parport0", "888\t1912\n"}};
        // The ending of every ordinary failure's line. The Exit row leaves it out, because its
        // line opens with a sentence of its own about the pins.
        const QString notWritten = "; the value is shown but not written";
        const QString noPort = "Pins not set: no parallel port found";
        const QString noPortAdvice = "The notification says what was found and what to do";
        QTest::newRow("no port on the machine")
            << Files{} << 0 << 0 << false << 0 << false << Failure::NoPort
            << "no parallel port: the kernel's parport driver found none on this machine; a port"
               " on the board at 0x378 (LPT1) would work, a PCI or PCIe card or a USB printer"
               " adapter would not" + notWritten
            << noPort << noPortAdvice;
        // 632 is 0x278, an address a board port can be moved from, so the kind is PortElsewhere
        // and the advice is to change the address.
        QTest::newRow("a board port at another address")
            << Files{{"parport0", "632\t0\n"}} << 0 << 0 << false << 0 << false
            << Failure::PortElsewhere
            << "no parallel port at I/O address 0x378: found parport0 at 0x278; this program "
               "drives only the port at 0x378 (LPT1): set the card's or the firmware's port "
               "address to 0x378" + notWritten
            << "Pins not set: the parallel port is not at 0x378"
            << "Set the port's address to 0x378 (LPT1) in the firmware setup";
        QTest::newRow("no device node")
            << port << ENOENT << 0 << false << 0 << false << Failure::NoPort
            << "DEV/parport0 is missing, so the ppdev driver is not loaded: load it with 'sudo "
               "modprobe ppdev'" + notWritten
            << noPort << noPortAdvice;
        QTest::newRow("no permission")
            << port << EACCES << 0 << false << 0 << false << Failure::PermissionDenied
            << "cannot open DEV/parport0 (I/O address 0x378): ERROR; join group lp ('sudo "
               "adduser $USER lp') and log in again" + notWritten
            << "Pins not set: no permission to use the parallel port"
            << "Join group lp, then log out and in again";
        // The text quotes the short retry bound of 15 ms, although this first claim is given 60
        // ms, because it tells the user what the later changes will cost.
        QTest::newRow("held by another program")
            << port << 0 << 0 << true << 0 << false << Failure::Busy
            << "DEV/parport0 is held by another program, or by the printer driver (lp); while it "
               "is, each change waits at most 15 ms for it" + notWritten
            << "Pins not set: the parallel port is held by another program"
            << "End the program that holds it; the next change tries again";
        QTest::newRow("not a parallel port")
            << port << 0 << ENOTTY << false << 0 << false << Failure::NotParallelPort
            << "DEV/parport0 is not a ppdev device (ERROR); ppdev's nodes are character devices "
               "with major number 99: a udev rule or a hand-made node is wrong" + notWritten
            << "Pins not set: the port device is not a parallel port"
            << "A udev rule or a hand-made device node is wrong";
        QTest::newRow("the write fails")
            << port << 0 << 0 << false << EIO << false << Failure::DeviceError
            << "writing to DEV/parport0 failed, also on a fresh open: ERROR" + notWritten
            << "Pins not set: the parallel port failed" << "The next change tries again";
        // The cause is the same as in the permission row, but the last-write flag changes the
        // start of the line, the summary and the advice: there is no next change that could try
        // again.
        QTest::newRow("Exit without permission")
            << port << EACCES << 0 << false << 0 << true << Failure::PermissionDenied
            << "Exit's 0 was not written, the data pins were not driven low: cannot open "
               "DEV/parport0 (I/O address 0x378): ERROR; join group lp ('sudo adduser $USER "
               "lp') and log in again"
            << "Pins not driven low: Exit could not write 0"
            << "Fix the cause the notification names, start the program again and press Exit";
    }

    void eachFaultsLineSummaryAndAdvice()
    {
        QFETCH(Files, ports);
        QFETCH(int, openErrno);
        QFETCH(int, claimErrno);
        QFETCH(bool, held);
        QFETCH(int, writeErrno);
        QFETCH(bool, lastWrite);
        QFETCH(Failure, failure);
        QFETCH(QString, line);
        QFETCH(QString, summary);
        QFETCH(QString, advice);

        Port p(ports);
        p.fake.openErrno = openErrno;
        p.fake.claimErrno = claimErrno;
        p.fake.held = held;
        p.fake.writeErrno = writeErrno;
        if (lastWrite)
            p.port->lastOut32(0x378, 0);
        else
            p.port->Out32(0x378, 1);
        // Takes the first errno that is not 0; a row sets at most one. For rows with none the
        // result is 0, which does no harm, as their lines contain no ERROR to replace.
        const int error = openErrno ? openErrno : claimErrno ? claimErrno : writeErrno;
        // The replacement is case sensitive, so words such as "device" in the expected line are
        // left alone.
        line.replace("DEV", QString::fromStdString(p.tree.dev()));
        line.replace("ERROR", QString::fromLocal8Bit(std::strerror(error)));
        QCOMPARE(p.lines(), QStringList{"parallel port: " + line});
        QCOMPARE(p.notifiedKinds(), QList<Failure>{failure});
        // The listener has to be told which sort of write failed, since summary and advice need
        // that flag to choose their text.
        QCOMPARE(p.lastWrites, std::vector<bool>{lastWrite});
        QCOMPARE(QString::fromStdString(PpdevPort::summary(failure, lastWrite)), summary);
        QCOMPARE(QString::fromStdString(PpdevPort::advice(failure, lastWrite)), advice);
    }

    // The hardware the lookup finds in place of a port at 0x378: each its own
    // kind, told once, with a summary that does not say that nothing was
    // found when something was. DEV stands for the device folder.
    void eachFoundHardwareIsItsOwnKind_data()
    {
        QTest::addColumn<Files>("ports");
        QTest::addColumn<QStringList>("usb"); // see Tree
        QTest::addColumn<Failure>("failure");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("advice");

        const QString notWritten = "; the value is shown but not written";
        // 53264 is 0xd010, the address the line must show, and 53248 is 0xd000. An address this
        // high is taken for a PCI or PCIe card, which no setting can move to 0x378.
        QTest::newRow("PCIe card at 0xd010")
            << Files{{"parport0", "53264\t53248\n"}} << QStringList() << Failure::ImmovablePort
            << "no parallel port at I/O address 0x378: found parport0 at 0xd010 (a PCI or PCIe"
               " card); a PCI or PCIe card's I/O range is assigned by the firmware through its"
               " BARs and cannot be moved to 0x378, and this program drives only the port at"
               " 0x378 (LPT1), so it cannot drive it; a port on the board at 0x378 (LPT1) would"
               " work" + notWritten
            << "Pins not set: this program cannot drive the parallel port found"
            << "Only a port on the board at 0x378 works; a card's address cannot be moved";
        // 632 is 0x278 and 57344 is 0xe000. Both ports are listed, but the kind follows the board
        // port, because that one can still be set to 0x378 and so leaves the user something to do.
        QTest::newRow("a board port beside a PCIe card: set the board's")
            << Files{{"parport0", "632\t0\n"}, {"parport1", "57344\t0\n"}} << QStringList()
            << Failure::PortElsewhere
            << "no parallel port at I/O address 0x378: found parport0 at 0x278, parport1 at"
               " 0xe000 (a PCI or PCIe card); this program drives only the port at 0x378 (LPT1):"
               " set the card's or the firmware's port address to 0x378; a PCI or PCIe card's"
               " I/O range is assigned by the firmware through its BARs and cannot be moved"
                + notWritten
            << "Pins not set: the parallel port is not at 0x378"
            << "Set the port's address to 0x378 (LPT1) in the firmware setup";
        // There is no parport entry, only a USB printer node, so this must not be reported as a
        // machine where nothing was found.
        QTest::newRow("USB printer adapter")
            << Files{} << QStringList{"lp0"} << Failure::UsbPrinterAdapter
            << "no parallel port at I/O address 0x378: found a USB printer adapter"
               " (DEV/usb/lp0), which cannot set the data pins freely: it only hands bytes on to"
               " a printer; a port on the board at 0x378 (LPT1) would work" + notWritten
            << "Pins not set: a USB printer adapter cannot set the pins"
            << "Only a port on the board at 0x378 works";
    }

    void eachFoundHardwareIsItsOwnKind()
    {
        QFETCH(Files, ports);
        QFETCH(QStringList, usb);
        QFETCH(Failure, failure);
        QFETCH(QString, line);
        QFETCH(QString, summary);
        QFETCH(QString, advice);

        Port p(ports, usb);
        p.port->Out32(0x378, 1);
        p.port->Out32(0x378, 2);
        // All these cases end in the lookup, so no device may have been opened, not even the port
        // that was found at another address.
        QVERIFY(p.fake.calls.isEmpty());
        line.replace("DEV", QString::fromStdString(p.tree.dev()));
        QCOMPARE(p.lines(), QStringList{"parallel port: " + line});
        QCOMPARE(p.notifiedKinds(), QList<Failure>{failure});
        QVERIFY(p.notifiedAsWritten());
        QCOMPARE(QString::fromStdString(PpdevPort::summary(failure, false)), summary);
        QCOMPARE(QString::fromStdString(PpdevPort::advice(failure, false)), advice);
    }

    // The listener hears each write that reached the port, the second try's
    // too, and nothing of a write that did not.
    void listenerHearsEachWriteThatReachedThePort()
    {
        Port p;
        p.port->Out32(0x378, 1);
        p.port->Out32(0x378, 2);
        QCOMPARE(p.writesHeard, 2);
        // Without writesToFail the error holds for every try, so for 3 and 4 the second try on a
        // fresh open fails too and the listener hears nothing.
        p.fake.writeErrno = EIO;
        p.port->Out32(0x378, 3);
        p.port->Out32(0x378, 4);
        QCOMPARE(p.writesHeard, 2);
        p.fake.writesToFail = 1; // the first try fails, the fresh open succeeds
        p.port->Out32(0x378, 5);
        QCOMPARE(p.writesHeard, 3);
        // 5 was tried twice but stands here once: the fake lists only values whose write
        // succeeded, and the listener's count of 3 agrees with that.
        QCOMPARE(p.fake.written, (std::vector<int>{1, 2, 5}));
    }

    void eachKindIsReportedOnItsOwn()
    {
        Port p;
        p.fake.openErrno = EACCES;
        p.port->Out32(0x378, 1);
        p.fake.openErrno = 0;
        // Here the claim itself returns EBUSY, without the held flag, and this too must be
        // reported as Busy.
        p.fake.claimErrno = EBUSY;
        p.port->Out32(0x378, 1);
        p.fake.openErrno = EACCES;
        p.port->Out32(0x378, 1);
        // Three failed writes give two lines. The third meets EACCES again, and the Busy report in
        // between does not make that kind new.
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
        // The fake notes the bound given to each claim: 60 ms for the first change, then 15 ms for
        // the second and third, so a user who goes on changing values is not held up for the full
        // time again.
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
        // The port is open at this point, so 5 goes straight to a write, which fails once. The
        // fresh open that follows then meets the held port and has to claim it again.
        p.fake.writesToFail = 1;
        p.fake.held = true;
        p.port->Out32(0x378, 5);
        p.port->Out32(0x378, 6);
        // The fourth bound, 15 ms, is the claim for 4, which succeeded and so restored the full
        // time. The reopen for 5 therefore gets 60 ms and the claim for 6 gets 15 ms again.
        QCOMPARE(p.fake.claimBounds,
                 (Bounds{TestClaimTimeout, TestRetryClaimTimeout, TestRetryClaimTimeout,
                         TestRetryClaimTimeout, TestClaimTimeout, TestRetryClaimTimeout}));
        QCOMPARE(p.fake.written, std::vector<int>{4});
        // Still one line, although the port was free in between: a success restores the full wait
        // but does not make the Busy kind reportable again.
        QCOMPARE(p.lines().size(), 1);
        QVERIFY(p.notifiedAsWritten());
    }

    // Without a timer nothing would end a blocking PPCLAIM: it is not made.
    void withoutATimerTheClaimIsNotMade_data()
    {
        // One row fails the creation of the timer, the other the setting of it. Either way the
        // blocking claim would have no time limit.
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
        // The list has no claim, yet the descriptor that was opened is closed again, so the
        // failure leaks nothing.
        QCOMPARE(p.fake.calls, (QStringList{"open parport0", "close 7"}));
        QVERIFY(p.fake.written.empty());
        QCOMPARE(p.lines().size(), 1);
        QVERIFY2(p.lines().first().contains("held by another program"), qPrintable(p.lines().first()));
        // The line has to carry the timer's own error text as well, so that this case can be told
        // from a port that is really held.
        QVERIFY2(p.lines().first().contains(std::strerror(createErrno ? createErrno : settimeErrno)),
                 qPrintable(p.lines().first()));
        QCOMPARE(p.notifiedKinds(), QList<Failure>{Failure::Busy});
        QVERIFY(p.notifiedAsWritten());

        // With the timer working again the next change opens, claims and writes as usual: the
        // failure leaves no lasting state that blocks the port.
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
        // 7 appears twice: the first try fails, the descriptor is closed, the port is opened and
        // claimed again, and the second try gets through. The calls list holds failed tries too,
        // while written holds only 1 and 7.
        QCOMPARE(p.fake.calls,
                 QStringList({"open parport0", "claim 7", "write 7 1", "write 7 7", "close 7",
                              "open parport0", "claim 7", "write 7 7"}));
        QCOMPARE(p.fake.written, (std::vector<int>{1, 7}));
        QVERIFY(p.port->isOpen());
        // A failure that the second try mends is not reported, since the value did reach the port.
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
        // Two ordinary failures first, so that the kind is already reported and a further Out32
        // would stay silent. Only then does a second line prove that the last write is treated
        // differently.
        p.port->Out32(0x378, 7);
        p.port->Out32(0x378, 5);
        QCOMPARE(p.lines().size(), 1);

        p.port->lastOut32(0x378, 0);
        QCOMPARE(p.lines().size(), 2);
        QVERIFY2(p.lines().last().startsWith(
                     "parallel port: Exit's 0 was not written, the data pins were not driven low: "),
                 qPrintable(p.lines().last()));
        // The usual ending would be wrong here, as no value is left on show after Exit.
        QVERIFY2(!p.lines().last().contains("the value is shown"), qPrintable(p.lines().last()));
        QCOMPARE(p.notifiedKinds(), (QList<Failure>{failure, failure}));
        // The same kind twice, told apart only by the flag: the first notice comes from an
        // ordinary write, the second from lastOut32.
        QCOMPARE(p.lastWrites, (std::vector<bool>{false, true}));
        QVERIFY(p.notifiedAsWritten());
        QVERIFY(p.fake.written.empty());
    }

    void lastWriteThatSucceedsIsNotReported()
    {
        Port p;
        p.fake.writeErrno = EIO;
        p.port->Out32(0x378, 7);
        QCOMPARE(p.lines().size(), 1);
        // lastOut32 gets the same second try on a fresh open as Out32, so a fault that passes does
        // not leave the pins high at Exit.
        p.fake.writesToFail = 1; // the first try fails, the fresh open succeeds
        p.port->lastOut32(0x378, 0);
        QCOMPARE(p.fake.written, std::vector<int>{0});
        QCOMPARE(p.lines().size(), 1);
    }

    // The port drives the address it was made for and no other.
    void writeToAnotherAddressIsRefused()
    {
        Port p;
        p.port->Out32(0x278, 1);
        // The address is checked before anything is looked up or opened, so a wrong one leaves no
        // trace in the fake.
        QVERIFY(p.fake.calls.isEmpty());
        QCOMPARE(p.lines(),
                 QStringList{"parallel port: no write to I/O address 0x278: this program drives"
                             " only the port at 0x378; the value is shown but not written"});
        // The refusal affects only that one call: the same object still opens its own port and
        // writes to it.
        p.port->Out32(0x378, 2);
        QCOMPARE(p.fake.written, std::vector<int>{2});
    }

    // A second process of this user holds the node open, as a second copy of
    // the program would: the message names it.
    void heldPortNamesTheHolder()
    {
        Port p;
        const QString node = QString::fromStdString(p.tree.dev()) + "/parport0";
        // The node has to exist as a real file, because the child opens it with the real open call
        // and the search looks for processes that hold it.
        QFile nodeFile(node);
        QVERIFY(nodeFile.open(QIODevice::WriteOnly));
        nodeFile.close();
        // The child reports through this pipe that it has the node open. Without that signal the
        // search could run before there is a holder to find.
        int ready[2];
        QCOMPARE(pipe2(ready, O_CLOEXEC), 0);
        const pid_t holder = fork();
        QVERIFY(holder >= 0);
        if (holder == 0) {
            const int fd = open(QFile::encodeName(node).constData(), O_RDONLY);
            const char state = fd >= 0 ? 'y' : 'n';
            if (write(ready[1], &state, 1) != 1)
                _exit(1);
            // Keeps the descriptor open until the parent kills the child. The child leaves with
            // _exit, so it does not run the exit handlers and buffers it inherited from the test
            // process.
            pause();
            _exit(0);
        }
        // The parent has to drop its own write end: if the child dies before it writes, read then
        // returns 0 and does not block for good.
        close(ready[1]);
        char state = 0;
        const bool opened = read(ready[0], &state, 1) == 1 && state == 'y';
        close(ready[0]);

        // A new set of options that leaves processDir alone, because the fixture points it at a
        // folder that does not exist in order to keep holders out of the other tests.
        PpdevPort::Options options;
        options.procDir = p.tree.proc();
        options.devDir = p.tree.dev();
        options.claimTimeout = TestClaimTimeout;
        options.diagnostics = &p.diagnostics;
        options.system = p.fake.system();
        // However busy the machine, the search sees every process.
        options.holderScan.now = [] { return std::chrono::steady_clock::time_point(); };
        p.fake.held = true;
        // A second port on the same fake and the same stream. The fixture's own port is never
        // written to here, so every line comes from this one.
        PpdevPort port(0x378, options);
        port.Out32(0x378, 1);
        // The child is ended and reaped before the checks below, because a failed QVERIFY returns
        // from the function at once and would leave the process behind.
        kill(holder, SIGKILL);
        waitpid(holder, nullptr, 0);

        QVERIFY(opened);
        QFile comm("/proc/self/comm"); // the holder was forked from this process
        QVERIFY(comm.open(QIODevice::ReadOnly));
        // The kernel ends comm with a newline, which has to go before the name is put into the
        // expected text.
        const QString name = QString::fromUtf8(comm.readAll()).trimmed();
        QVERIFY2(p.lines().value(0).contains(
                     QString("parport0 is held by %1 (pid %2); while it is, each change waits")
                         .arg(name).arg(holder)),
                 qPrintable(p.lines().value(0)));
    }

    // Thousands of this user's processes hold the node: the line names the
    // first three by pid and counts the rest, and the notification says the
    // same. A search that runs out of time before it finds one says what is
    // said when none is found.
    void manyHoldersAreCounted_data()
    {
        QTest::addColumn<int>("tick"); // ms the search's clock moves at each reading
        QTest::addColumn<QString>("holders");
        // The clock stands still, so the search sees all 2000 processes. Three are named, pids
        // 1000 to 1002, and 2000 - 3 leaves 1997 to count.
        QTest::newRow("every process examined")
            << 0 << "holder (pid 1000), holder (pid 1001), holder (pid 1002) and 1997 more";
        // Each reading moves the clock on by a whole second, which uses up the search's time
        // before a holder is found.
        QTest::newRow("out of time at once")
            << 1000 << "another program, or by the printer driver (lp)";
    }
    void manyHoldersAreCounted()
    {
        QFETCH(int, tick);
        QFETCH(QString, holders);
        Port p;
        const QString node = QString::fromStdString(p.tree.dev()) + "/parport0";
        // The temporary file object creates the node and closes it again at the end of the
        // statement, so the test process itself does not hold it.
        QVERIFY(QFile(node).open(QIODevice::WriteOnly));
        const ProcessTree processes(node, 2000);
        PpdevPort::Options options;
        options.procDir = p.tree.proc();
        options.devDir = p.tree.dev();
        options.claimTimeout = TestClaimTimeout;
        options.retryClaimTimeout = TestRetryClaimTimeout;
        options.diagnostics = &p.diagnostics;
        options.processDir = processes.path();
        // The search's clock, captured by reference and moved on by tick at every reading. It
        // makes the time limit depend on the number of readings and not on the speed of the
        // machine.
        std::chrono::steady_clock::time_point clock;
        options.holderScan.now = [&clock, tick] {
            return clock += std::chrono::milliseconds(tick);
        };
        options.system = p.fake.system();
        p.fake.held = true;
        PpdevPort port(0x378, options);
        std::string notified;
        PpdevPort::Listener listener;
        listener.failed = [&notified](Failure, const std::string &message, bool) {
            notified = message;
        };
        port.setListener(std::move(listener));
        port.Out32(0x378, 1);

        // The whole line is compared, so the case that ran out of time must read exactly like one
        // where no holder was found, with no hint of a partial count.
        QCOMPARE(p.lines(),
                 QStringList("parallel port: " + node + " is held by " + holders
                             + "; while it is, each change waits at most 15 ms for it; the value"
                               " is shown but not written"));
        // The listener gets the same text without the prefix, so a desktop notice names the same
        // holders as the line.
        QCOMPARE("parallel port: " + QString::fromStdString(notified), p.lines().value(0));
    }

    // A process folder other than the system's numbers its own processes: one
    // that shares this test's pid is another process, and a holder.
    void holderWithThisTestsPidInAnotherProcessFolderIsNamed()
    {
        Port p;
        const QString node = QString::fromStdString(p.tree.dev()) + "/parport0";
        QVERIFY(QFile(node).open(QIODevice::WriteOnly));
        // Asks for no numbered processes. The only one is the link made below, so that if a holder
        // is named, it can only be that one.
        const ProcessTree processes(node, 0);
        const QString pid = QString::number(getpid());
        // Gives the tree's holder entry a second name, this test's own pid. A search that left out
        // its own pid whatever the folder would miss it.
        QVERIFY(QFile::link(QString::fromStdString(processes.path()) + "/holder",
                            QString::fromStdString(processes.path()) + "/" + pid));
        PpdevPort::Options options;
        options.procDir = p.tree.proc();
        options.devDir = p.tree.dev();
        options.claimTimeout = TestClaimTimeout;
        options.diagnostics = &p.diagnostics;
        options.processDir = processes.path();
        options.holderScan.now = [] { return std::chrono::steady_clock::time_point(); };
        options.system = p.fake.system();
        p.fake.held = true;
        PpdevPort port(0x378, options);
        port.Out32(0x378, 1);

        // The ");" right after the pid shows that the list ends there: a second holder would put a
        // comma or "and" in its place.
        QVERIFY2(p.lines().value(0).contains(" is held by holder (pid " + pid + ");"),
                 qPrintable(p.lines().join('\n')));
    }

    // Leaves options.system unset, so the port makes real system calls. This checks the path from
    // a real ioctl error to the message, which the fake can only imitate.
    void realNonPpdevDeviceIsNotAParallelPort()
    {
        Tree tree({{"parport0", "888\t0\n"}});
        // The null device can be opened by an ordinary user but does not know the claim ioctl, so
        // the kernel answers ENOTTY. It is a character device with major number 1, which is what
        // the message must show against ppdev's 99.
        QVERIFY(QFile::link("/dev/null", QString::fromStdString(tree.dev()) + "/parport0"));
        std::ostringstream diagnostics;
        PpdevPort::Options options;
        options.procDir = tree.proc();
        options.devDir = tree.dev();
        options.diagnostics = &diagnostics;
        PpdevPort port(0x378, options);
        port.Out32(0x378, 1);
        // The open itself succeeded and only the claim failed, so this shows that the port does
        // not count as open until it is claimed.
        QVERIFY(!port.isOpen());
        QVERIFY2(QString::fromStdString(diagnostics.str())
                     .contains("parport0 is not a ppdev device but a character device with major"
                               " number 1 (Inappropriate ioctl for device); ppdev's nodes are"
                               " character devices with major number 99: a udev rule or a"
                               " hand-made node is wrong"),
                 diagnostics.str().c_str());
    }

};

// Runs the tests without creating an application object, as none of them needs an event loop. The
// moc file is included after it because a class with Q_OBJECT that is defined in a source file
// needs its generated code in the same file.
QTEST_APPLESS_MAIN(TestPpdevPort)
#include "tst_ppdevport.moc"
