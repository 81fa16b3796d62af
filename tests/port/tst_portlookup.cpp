/*
 * Tests how PortLookup finds the parallel port at a given address, what it tells the user when
 * there is none, and how it names the processes that hold a device file open. Tree and ProcessTree
 * build small imitations of the system folders, so the results do not depend on the machine's own
 * ports. The device rows run the lookup in a child process with bounded time and memory, because
 * some of them offer files that block or never end. The searches for holders take their clock from
 * the test, which makes the time budget exact.
 */
#include "PortLookup.h"
#include "ProcTree.h"

#include <QtTest>

#include <chrono>
#include <cstdio>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace std::chrono_literals;
using Outcome = PortLookup::Result::Outcome;
Q_DECLARE_METATYPE(Outcome)

namespace {

// A lookup takes microseconds; one that has not ended by then is blocked.
constexpr std::chrono::milliseconds LookupBound = 5s;
// More than a lookup ever needs, far less than reading a huge file whole.
constexpr rlim_t LookupMemory = 256u << 20;
// What one base-addr file may cost: a few dozen bytes. Reading the count
// itself costs a few bytes more or less as its numbers gain a digit.
constexpr long long BaseAddressBytes = 64;
constexpr long long CountingSlack = 8;

// What lookUp() below returns. The order of the fields matters, since the results are built from
// plain brace lists.
struct Lookup
{
    QString found;
    long long bytesRead = 0;
    QString failure; // empty when the lookup ended normally
};

// Bytes this process has read with read() and its kind so far.
long long bytesReadSoFar()
{
    // The count comes from the kernel's rchar line, which also includes the reading of this very
    // file; the caller has to subtract that. A result of -1 means that the count could not be
    // read.
    long long bytes = -1;
    if (FILE *io = std::fopen("/proc/self/io", "r")) {
        if (std::fscanf(io, "rchar: %lld", &bytes) != 1)
            bytes = -1;
        std::fclose(io);
    }
    return bytes;
}

// Allows the present size of the address space plus LookupMemory. The child starts with everything
// its parent had mapped, so a fixed limit could already be exceeded at the start. With 50,000
// pages of 4096 bytes the limit is 204,800,000 + 268,435,456 = 473,235,456 bytes. Must be called
// in the child, as the limit holds for the calling process from then on.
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

// The lookup in a child process with bounded time and memory, counting the
// bytes it reads: a lookup that blocks or reads a file without bound fails its
// row instead of hanging the suite or filling the memory.
Lookup lookUp(const Tree &tree, unsigned address)
{
    // The child writes its result to fds[1] and the parent reads it from fds[0].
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
        // A reading reports the count before its own bytes are added. If one reading costs 100
        // bytes and the first returns 1000, the second returns 1100, so counting is 100.
        const long long counting = bytesReadSoFar() - before; // reading the count itself
        const std::string found =
            PortLookup::lookUp(tree.proc(), tree.dev(), address, tree.usbmisc()).devicePath;
        // Both earlier readings are in the count by now, so their cost is taken off twice. In the
        // example above, a lookup that reads 9 bytes gives 1209 - 1000 - 200 = 9.
        const long long bytes = bytesReadSoFar() - before - 2 * counting;
        // The number comes first and ends at the newline; the path after it may be empty when no
        // port was found.
        const std::string result = std::to_string(bytes) + "\n" + found;
        const bool sent = write(fds[1], result.data(), result.size()) == ssize_t(result.size());
        // _exit() and not exit(), so that the child does not run the exit handlers or flush the
        // output buffers copied from the test process. A short write ends in status 1 and is
        // reported as a failure.
        _exit(sent ? 0 : 1);
    }
    // Without this the parent would itself keep the pipe open for writing, and the reads below
    // would never see its end.
    close(fds[1]);

    QByteArray output;
    bool ended = false;
    const auto deadline = std::chrono::steady_clock::now() + LookupBound;
    while (!ended) {
        // Worked out anew in each round, so that several reads share one bound instead of getting
        // five seconds each.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        struct pollfd readable { fds[0], POLLIN, 0 };
        // A timeout and a failed poll both leave ended false, which leads to the kill below.
        if (left <= 0ms || poll(&readable, 1, int(left.count())) <= 0)
            break;
        char buffer[256];
        const ssize_t length = read(fds[0], buffer, sizeof buffer);
        // A length of 0 is the end of the pipe: the child has closed it, by finishing or by dying.
        // Which of the two it was is told by the exit status further down.
        if (length <= 0)
            ended = length == 0;
        else
            output.append(buffer, int(length));
    }
    close(fds[0]);
    // A blocked child has to be killed before the wait, or waitpid() would block as well. The wait
    // is needed in both cases to collect the child.
    if (!ended)
        kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    if (!ended)
        return {{}, 0, "the lookup was still running after the bound"};
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {{}, 0, "the lookup died (out of its memory bound?)"};
    const QString text = QString::fromStdString(output.toStdString());
    // For "9\n/tmp/x/parport0" the left part gives 9 bytes read and the right part the path.
    const qsizetype newline = text.indexOf('\n');
    return {text.mid(newline + 1), text.left(newline).toLongLong(), {}};
}

} // namespace

class TestPortLookup : public QObject
{
    Q_OBJECT

private slots:
    void deviceLookup_data()
    {
        // Maps the name of each port to the text of its base-addr file, or to an entry with @ for
        // something else in that place. The first number is the base address in decimal, where 888
        // is 0x378, 632 is 0x278 and 956 is 0x3bc. An empty expectation means that no port may be
        // found.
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
        // The second number holds the extended registers, so an 888 there says nothing about the
        // base address.
        QTest::newRow("second number never matches")
            << Files{{"parport0", "632\t888\n"}} << "";
        // The text 0x378 names the right address but not in decimal, so the file does not count
        // and the search moves on.
        QTest::newRow("malformed file skipped")
            << Files{{"parport0", "0x378\n"}, {"parport1", "888\t0\n"}} << "parport1";
        QTest::newRow("negative is not a base address") << Files{{"parport0", "-888\t0\n"}} << "";
        QTest::newRow("empty file") << Files{{"parport0", ""}} << "";
        // 4294968184 is 2 to the power 32 plus 888, so it would turn into 888 if it were cut to 32
        // bits.
        QTest::newRow("huge number does not wrap")
            << Files{{"parport0", "4294968184\t0\n"}} << "";
        // Past what an unsigned long holds; converting it would throw.
        QTest::newRow("a base address of 25 digits is no address, and the lookup goes on")
            << Files{{"parport0", "1234567890123456789012345\t0\n"}, {"parport1", "888\t0\n"}}
            << "parport1";
        // In text order parport10 comes before parport2, so the names have to be compared by their
        // numbers.
        QTest::newRow("two ports at 0x378: the lower number, not the folder's order")
            << Files{{"parport10", "888\t0\n"}, {"parport2", "888\t1912\n"}} << "parport2";
        QTest::newRow("entries other than parportN ignored")
            << Files{{"default", "888\n"}, {"parportX", "888\n"}, {"parport0x", "888\n"}} << "";
        QTest::newRow("no ports at all") << Files{} << "";

        // What may stand in the place of base-addr: read a few bytes at most,
        // never wait, skip it and go on with the next port.
        QTest::newRow("huge file of zero bytes skipped")
            << Files{{"parport0", "@huge:"}, {"parport1", "888\t0\n"}} << "parport1";
        // The valid line stands at the start of the file, so the port is found although the rest
        // is never read.
        QTest::newRow("huge file read only at its start")
            << Files{{"parport0", "@huge:888\t0\n"}} << "parport0";
        // After 61 spaces, a read of 64 bytes ends with the first three digits, 888. That looks
        // like a match, so a number that runs up to the end of the read must not be trusted.
        QTest::newRow("number cut by the read bound does not match")
            << Files{{"parport0", QString(61, ' ') + "8888888\t0\n"}} << "";
        // Opening a FIFO for reading normally waits for a writer, so this row would run into the
        // time bound if the lookup simply opened the file.
        QTest::newRow("FIFO without a writer skipped")
            << Files{{"parport0", "@fifo"}, {"parport1", "888\t0\n"}} << "parport1";
        QTest::newRow("folder skipped")
            << Files{{"parport0", "@folder"}, {"parport1", "888\t0\n"}} << "parport1";
        // /dev/zero never reaches an end and /dev/null is at its end at once, so the two links
        // test opposite extremes.
        QTest::newRow("link to /dev/zero skipped")
            << Files{{"parport0", "@link:/dev/zero"}, {"parport1", "888\t0\n"}} << "parport1";
        QTest::newRow("link to /dev/null skipped") << Files{{"parport0", "@link:/dev/null"}} << "";
        QTest::newRow("dangling link skipped")
            << Files{{"parport0", "@link:/nonexistent/base-addr"}, {"parport1", "888\t0\n"}}
            << "parport1";
        QTest::newRow("parportN a file, not a folder")
            << Files{{"parport0", "@not-a-folder"}, {"parport1", "888\t0\n"}} << "parport1";
    }

    void deviceLookup()
    {
        QFETCH(Files, ports);
        QFETCH(QString, expected);
        Tree tree(ports);
        const Lookup lookup = lookUp(tree, 888);
        QVERIFY2(lookup.failure.isEmpty(), qPrintable(lookup.failure));
        // The allowance grows with the number of ports: one port may cost 64 + 8 = 72 bytes and
        // three may cost 200. This is what catches a lookup that finds the right port but reads a
        // huge file to do so.
        QVERIFY2(lookup.bytesRead >= 0 && lookup.bytesRead <= BaseAddressBytes * ports.size() + CountingSlack,
                 qPrintable(QString("%1 bytes read").arg(lookup.bytesRead)));
        QCOMPARE(lookup.found,
                 expected.isEmpty() ? QString() : QString::fromStdString(tree.dev()) + "/" + expected);
    }

    // What the user is told when there is no port at 0x378, by what the
    // machine has. DEV stands for the device folder.
    void diagnosis_data()
    {
        // Each row describes a machine: its ports, whether the driver's folder exists, and its USB
        // printer nodes. The expected outcome and the full message follow. The sentences shared by
        // several rows are put together from the constants below, so a change of wording in
        // PortLookup has to be repeated there.
        QTest::addColumn<Files>("ports");
        QTest::addColumn<bool>("procFolder");
        QTest::addColumn<QStringList>("usb"); // see Tree
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<QString>("message");

        const QString notLoaded = "no parallel port: the kernel's parport driver is not loaded;"
                                  " load it with 'sudo modprobe parport_pc ppdev'";
        const QString none = "no parallel port: the kernel's parport driver found none on this"
                             " machine; a port on the board at 0x378 (LPT1) would work, a PCI or"
                             " PCIe card or a USB printer adapter would not";
        const QString setIt = "; this program drives only the port at 0x378 (LPT1): set the"
                              " card's or the firmware's port address to 0x378";
        const QString cardRange = "a PCI or PCIe card's I/O range is assigned by the firmware"
                                  " through its BARs and cannot be moved";
        const QString cannotDriveIt = "; " + cardRange + " to 0x378, and this program drives only"
            " the port at 0x378 (LPT1), so it cannot drive it; a port on the board at 0x378"
            " (LPT1) would work";
        const QString usbAdapter = "no parallel port at I/O address 0x378: found a USB printer"
            " adapter (DEV/usb/lp0), which cannot set the data pins freely: it only hands bytes"
            " on to a printer; a port on the board at 0x378 (LPT1) would work";
        const QString loadForBoard = "; the kernel's parport driver is not loaded: for a port on"
                                     " the board, load it with 'sudo modprobe parport_pc ppdev'";

        QTest::newRow("parport driver not loaded") << Files{} << false << QStringList()
                                                   << Outcome::NoDriver << notLoaded;
        QTest::newRow("nothing: driver loaded, no port, no adapter")
            << Files{} << true << QStringList() << Outcome::NoPorts << none;
        QTest::newRow("nothing but the driver's default entry")
            << Files{{"default", "@folder"}} << true << QStringList() << Outcome::NoPorts << none;

        // 53264 is 0xd010. The base address decides that this is a card, and since its range
        // cannot be moved the message offers no setting to change.
        QTest::newRow("PCIe card at 0xd010")
            << Files{{"parport0", "53264\t53248\n"}} << true << QStringList()
            << Outcome::NoneMovable
            << "no parallel port at I/O address 0x378: found parport0 at 0xd010 (a PCI or PCIe"
               " card)" + cannotDriveIt;
        QTest::newRow("PCIe card at 0xe000")
            << Files{{"parport0", "57344\t0\n"}} << true << QStringList() << Outcome::NoneMovable
            << "no parallel port at I/O address 0x378: found parport0 at 0xe000 (a PCI or PCIe"
               " card)" + cannotDriveIt;
        // 1024 is 0x400, the lower edge of the range counted as a card. The port at 956, or 0x3bc,
        // in a later row lies below it and gets the advice for a movable port.
        QTest::newRow("a card at 0x400, the lowest address a card has")
            << Files{{"parport0", "1024\t0\n"}} << true << QStringList() << Outcome::NoneMovable
            << "no parallel port at I/O address 0x378: found parport0 at 0x400 (a PCI or PCIe"
               " card)" + cannotDriveIt;
        QTest::newRow("a card's two ports")
            << Files{{"parport0", "57344\t57352\n"}, {"parport1", "57360\t57368\n"}} << true
            << QStringList() << Outcome::NoneMovable
            << "no parallel port at I/O address 0x378: found parport0 at 0xe000 (a PCI or PCIe"
               " card), parport1 at 0xe010 (a PCI or PCIe card); " + cardRange
                + " to 0x378, and this program drives only the port at 0x378 (LPT1), so it"
                  " cannot drive them; a port on the board at 0x378 (LPT1) would work";
        // Address 0 stands for a port without I/O registers, so the message names an adapter
        // instead of printing 0x0.
        QTest::newRow("a USB adapter registered as a port has no I/O address")
            << Files{{"parport0", "0\t0\n"}} << true << QStringList() << Outcome::NoneMovable
            << "no parallel port at I/O address 0x378: found parport0 with no I/O address (a USB"
               " adapter); this program drives only the port at 0x378 (LPT1), so it cannot drive"
               " it; a port on the board at 0x378 (LPT1) would work";

        QTest::newRow("board port at 0x278")
            << Files{{"parport0", "632\t0\n"}} << true << QStringList() << Outcome::NotAtAddress
            << "no parallel port at I/O address 0x378: found parport0 at 0x278" + setIt;
        QTest::newRow("board port at 0x3bc")
            << Files{{"parport0", "956\t0\n"}} << true << QStringList() << Outcome::NotAtAddress
            << "no parallel port at I/O address 0x378: found parport0 at 0x3bc" + setIt;
        // One movable port is enough for NotAtAddress. The advice to set the address comes first,
        // and the remark about the card's range is added because it does not apply to the card.
        QTest::newRow("a board port beside a PCIe card: the board's can be moved")
            << Files{{"parport0", "632\t1656\n"}, {"parport1", "53264\t53248\n"}} << true
            << QStringList() << Outcome::NotAtAddress
            << "no parallel port at I/O address 0x378: found parport0 at 0x278, parport1 at"
               " 0xd010 (a PCI or PCIe card)" + setIt + "; " + cardRange;
        // A port whose address cannot be read is still listed, and it counts neither as a card nor
        // as an adapter.
        QTest::newRow("two ports elsewhere, one unreadable")
            << Files{{"parport0", "632\t0\n"}, {"parport1", "@fifo"}} << true << QStringList()
            << Outcome::NotAtAddress
            << "no parallel port at I/O address 0x378: found parport0 at 0x278, parport1 at an"
               " unknown address" + setIt;
        QTest::newRow("a base address of 25 digits is an unknown address")
            << Files{{"parport0", "1234567890123456789012345\t0\n"}} << true << QStringList()
            << Outcome::NotAtAddress
            << "no parallel port at I/O address 0x378: found parport0 at an unknown address"
                + setIt;
        QTest::newRow("ports named by number, parport2 before parport10")
            << Files{{"parport10", "632\t0\n"}, {"parport2", "956\t0\n"}} << true
            << QStringList() << Outcome::NotAtAddress
            << "no parallel port at I/O address 0x378: found parport2 at 0x3bc, parport10 at"
               " 0x278" + setIt;
        // Twelve ports at 0x278 to 0x283, none of them at 0x378. The first eight by number are
        // named and 12 - 8 = 4 are counted.
        Files twelve;
        for (int n = 0; n < 12; ++n)
            twelve.insert(QString("parport%1").arg(n), QString("%1\t0\n").arg(0x278 + n));
        QTest::newRow("twelve ports: the line names eight and counts the rest")
            << twelve << true << QStringList() << Outcome::NotAtAddress
            << "no parallel port at I/O address 0x378: found parport0 at 0x278, parport1 at"
               " 0x279, parport2 at 0x27a, parport3 at 0x27b, parport4 at 0x27c, parport5 at"
               " 0x27d, parport6 at 0x27e, parport7 at 0x27f and 4 more" + setIt;

        // With the driver missing, the message must still mention how to load it, because a port
        // on the board could be hidden by that. The next row has the driver loaded and leaves the
        // hint out.
        QTest::newRow("USB printer adapter, parport driver not loaded")
            << Files{} << false << QStringList{"lp0"} << Outcome::UsbPrinterAdapter
            << usbAdapter + loadForBoard;
        QTest::newRow("USB printer adapter, no port")
            << Files{} << true << QStringList{"lp0"} << Outcome::UsbPrinterAdapter << usbAdapter;
        QTest::newRow("USB printer adapter on a kernel without the USB listing")
            << Files{} << true << QStringList{"node:lp0"} << Outcome::UsbPrinterAdapter
            << usbAdapter;
        // The adapters are sorted by number, lp2 before lp10, and the listed hiddev0 is not
        // counted among them.
        QTest::newRow("two USB printer adapters, by number")
            << Files{} << true << QStringList{"lp10", "lp2", "listed:hiddev0"}
            << Outcome::UsbPrinterAdapter
            << "no parallel port at I/O address 0x378: found USB printer adapters (DEV/usb/lp2,"
               " DEV/usb/lp10), which cannot set the data pins freely: they only hand bytes on"
               " to a printer; a port on the board at 0x378 (LPT1) would work";
        // The USB listing is there but does not contain lp0, so the node alone is not taken as
        // proof of an adapter.
        QTest::newRow("a node the kernel does not list is no adapter")
            << Files{} << true << QStringList{"@listing", "node:lp0"} << Outcome::NoPorts << none;
        QTest::newRow("another USB device is no adapter")
            << Files{} << false << QStringList{"listed:hiddev0"} << Outcome::NoDriver << notLoaded;
        // Shows the precedence: with a port in the list the adapter is not mentioned at all.
        QTest::newRow("a port elsewhere is told before a USB adapter")
            << Files{{"parport0", "632\t0\n"}} << true << QStringList{"lp0"}
            << Outcome::NotAtAddress
            << "no parallel port at I/O address 0x378: found parport0 at 0x278" + setIt;

        QTest::newRow("the port at 0x378")
            << Files{{"parport0", "888\t1912\n"}} << true << QStringList{"lp0"} << Outcome::Found
            << "";
        QTest::newRow("the port at 0x378 beside a PCIe card")
            << Files{{"parport0", "53264\t53248\n"}, {"parport1", "888\t0\n"}} << true
            << QStringList() << Outcome::Found << "";
    }

    void diagnosis()
    {
        QFETCH(Files, ports);
        QFETCH(bool, procFolder);
        QFETCH(QStringList, usb);
        QFETCH(Outcome, outcome);
        QFETCH(QString, message);
        Tree tree(ports, procFolder ? Tree::WithProcFolder : Tree::WithoutProcFolder, usb);
        const PortLookup::Result result =
            PortLookup::lookUp(tree.proc(), tree.dev(), 0x378, tree.usbmisc());
        QCOMPARE(result.outcome, outcome);
        // Looks up the name of the port whose text is "888\t0\n". The row with "888\t1912\n" has
        // no such text and falls back to parport0, so a new Found row must use one of these two
        // forms.
        QCOMPARE(QString::fromStdString(result.devicePath),
                 outcome == Outcome::Found
                     ? QString::fromStdString(tree.dev()) + "/" + ports.key("888\t0\n", "parport0")
                     : QString());
        // The folder of the tree gets its name at run time, so the placeholder can be filled in
        // only here.
        message.replace("DEV", QString::fromStdString(tree.dev()));
        QCOMPARE(QString::fromStdString(PortLookup::notFoundMessage(result, 0x378)), message);
    }

    void nodeKind_data()
    {
        QTest::addColumn<QString>("node");
        QTest::addColumn<QString>("kind");
        QTest::newRow("regular file") << "@file" << "a regular file";
        QTest::newRow("folder") << "@folder" << "a folder";
        QTest::newRow("named pipe") << "@fifo" << "a named pipe";
        // The node is reached through a link made by the test, so the kind must be that of the
        // target and not of the link. On Linux /dev/null has major number 1.
        QTest::newRow("another character device") << "/dev/null"
                                                  << "a character device with major number 1";
        QTest::newRow("nothing there") << "@missing" << "";
    }

    void nodeKind()
    {
        QFETCH(QString, node);
        QFETCH(QString, kind);
        QTemporaryDir dir;
        QString path = dir.filePath("parport0");
        // Creates what the row asks for under the same path. A value without a known @ word is
        // taken as the target of a link, and for @missing nothing is created.
        if (node == "@file")
            QVERIFY(QFile(path).open(QIODevice::WriteOnly));
        else if (node == "@folder")
            QVERIFY(QDir(dir.path()).mkdir("parport0"));
        else if (node == "@fifo")
            QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        else if (node != "@missing")
            QVERIFY(QFile::link(node, path));
        QCOMPARE(QString::fromStdString(PortLookup::nodeKind(path.toStdString())), kind);
    }

    // This process holds a file open: it is found by its pid and name, except
    // when it is the asking process itself.
    void holders()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("parport0");
        QFile node(path);
        QVERIFY(node.open(QIODevice::WriteOnly));
        // Stays open during all the searches. A count of 1 for the first file, and of 0 once that
        // is closed, proves that this one is not mistaken for it.
        QFile other(dir.filePath("parport1"));
        QVERIFY(other.open(QIODevice::WriteOnly));
        // The expected name comes from the kernel, which keeps it short and may cut the name of
        // the program. The file ends in a newline, which is trimmed.
        QFile comm("/proc/self/comm");
        QVERIFY(comm.open(QIODevice::ReadOnly));
        const std::string name = QString::fromUtf8(comm.readAll()).trimmed().toStdString();

        // However busy the machine, the search sees every process.
        PortLookup::ScanBudget standing;
        // The clock always gives the same time, so the budget is never used up.
        standing.now = [] { return std::chrono::steady_clock::time_point(); };
        const auto search = [&](const QString &file, long selfPid) {
            return PortLookup::holders("/proc", file.toStdString(), selfPid, standing);
        };

        // A pid of 0 belongs to no process in the folder, so nobody is left out and the test finds
        // itself.
        const auto found = search(path, 0);
        QVERIFY(found.complete);
        QCOMPARE(found.count, std::size_t(1));
        QCOMPARE(found.named.size(), std::size_t(1));
        QCOMPARE(found.named.front().pid, long(getpid()));
        QCOMPARE(found.named.front().name, name);
        QCOMPARE(search(path, long(getpid())).count, std::size_t(0));
        node.close();
        QCOMPARE(search(path, 0).count, std::size_t(0));
        QCOMPARE(search(dir.filePath("missing"), 0).count, std::size_t(0));
    }

    // The pid left out of the search is the one the process folder gives this
    // process, read from its "self" link, not getpid(): a copy of /proc or a
    // PID namespace numbers processes otherwise.
    void ownPidIsReadFromTheProcessFolder_data()
    {
        // The link is read as text and not followed: 4242 does not exist in the folder and still
        // counts. Anything that is not a plausible pid gives 0, and with that the search leaves
        // nobody out.
        QTest::addColumn<QString>("self"); // the target of the folder's "self" link; empty: none
        QTest::addColumn<long>("expected");
        QTest::newRow("a pid") << "4242" << 4242L;
        QTest::newRow("no self link") << "" << 0L;
        QTest::newRow("a link to a name") << "thread-self" << 0L;
        // Eleven digits fit into a 64-bit long, so a conversion that succeeds is not enough to
        // accept the number.
        QTest::newRow("a pid too long to be one") << "12345678901" << 0L;
    }
    void ownPidIsReadFromTheProcessFolder()
    {
        QFETCH(QString, self);
        QFETCH(long, expected);
        QTemporaryDir dir;
        if (!self.isEmpty())
            QVERIFY(QFile::link(self, dir.filePath("self")));
        QCOMPARE(PortLookup::ownPid(dir.path().toStdString()), expected);
    }
    void ownPidInTheSystemsProcessFolderIsThisProcess()
    {
        QCOMPARE(PortLookup::ownPid("/proc"), long(getpid()));
    }

    // Thousands of holders: all are counted, the three lowest pids named.
    void manyHolders()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("parport0");
        QVERIFY(QFile(path).open(QIODevice::WriteOnly));
        const ProcessTree processes(path, 5000);
        PortLookup::ScanBudget standing; // a clock that never moves: no deadline
        standing.now = [] { return std::chrono::steady_clock::time_point(); };

        // The pids start at 1000 and 1001 is left out as the asking process, which makes 4999
        // holders. Choosing the second one leaves a visible gap in the names, 1000, 1002 and 1003,
        // and 4999 - 3 = 4996 remain to be counted.
        const auto found = PortLookup::holders(processes.path(), path.toStdString(), 1001, standing);
        QVERIFY(found.complete);
        QCOMPARE(found.count, std::size_t(4999));
        const std::string list = PortLookup::holderList(found);
        QCOMPARE(QString::fromStdString(list),
                 "holder (pid 1000), holder (pid 1002), holder (pid 1003) and 4996 more");
    }

    // The search reads its clock before each process and each descriptor it
    // examines, and stops at the first reading past its budget, whether the
    // time goes on many processes or on one process's many descriptors.
    void searchStopsAtItsBudget_data()
    {
        // Both rows have to stop after the same number of readings. A search that looked at its
        // clock just once for each process would run through all 5000 descriptors in the second
        // row.
        QTest::addColumn<int>("processes");
        QTest::addColumn<int>("descriptors"); // of each process
        QTest::newRow("thousands of processes") << 5000 << 1;
        QTest::newRow("thousands of descriptors in one process") << 1 << 5000;
    }
    void searchStopsAtItsBudget()
    {
        QFETCH(int, processes);
        QFETCH(int, descriptors);
        QTemporaryDir dir;
        const QString path = dir.filePath("parport0");
        QVERIFY(QFile(path).open(QIODevice::WriteOnly));
        QVERIFY(QFile(dir.filePath("parport1")).open(QIODevice::WriteOnly));
        // They hold another file: every process and descriptor is examined.
        const ProcessTree tree(dir.filePath("parport1"), processes, descriptors);
        int readings = 0;
        PortLookup::ScanBudget budget; // 1 ms passes at each reading, 50 ms allowed
        budget.time = 50ms;
        // The clock moves by one millisecond for each reading and not with real time, so the
        // result is the same on a slow machine.
        budget.now = [&readings] {
            return std::chrono::steady_clock::time_point(std::chrono::milliseconds(readings++));
        };

        const auto found = PortLookup::holders(tree.path(), path.toStdString(), 0, budget);
        QVERIFY(!found.complete);
        QCOMPARE(found.count, std::size_t(0));
        // The start, the 49 entries within the budget, the one past it.
        QCOMPARE(readings, 51);
    }

    // Few holders are all named, as before; many are counted past the third;
    // a search cut short says that it may have missed some.
    void holderList_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("complete");
        QTest::addColumn<QString>("list");
        const QString three = "a (pid 1), b (pid 2), c (pid 3)";
        QTest::newRow("none") << 0 << true << "";
        // A search cut short without a find gives an empty text too, so the caller has to look at
        // complete to tell the two apart.
        QTest::newRow("none in time") << 0 << false << "";
        QTest::newRow("one") << 1 << true << "a (pid 1)";
        QTest::newRow("three") << 3 << true << three;
        QTest::newRow("four") << 4 << true << three + " and 1 more";
        // The list names three, so 2000 - 3 = 1997 are left. When the search was cut short the
        // number becomes a lower limit, and with nobody left to count the text says "possibly
        // others".
        QTest::newRow("2,000") << 2000 << true << three + " and 1997 more";
        QTest::newRow("one in time") << 1 << false << "a (pid 1) and possibly others";
        QTest::newRow("three in time") << 3 << false << three + " and possibly others";
        QTest::newRow("2,000 in time") << 2000 << false << three + " and at least 1997 more";
    }
    void holderList()
    {
        QFETCH(int, count);
        QFETCH(bool, complete);
        QFETCH(QString, list);
        PortLookup::Holders holders;
        const std::vector<PortLookup::Holder> all = {{1, "a"}, {2, "b"}, {3, "c"}};
        // Holders is filled by hand to test the wording alone. At most three are named while count
        // keeps the full number, as in the result of a real search, and min() keeps the range
        // within the three entries.
        holders.named.assign(all.begin(), all.begin() + std::min(count, 3));
        holders.count = std::size_t(count);
        holders.complete = complete;
        QCOMPARE(QString::fromStdString(PortLookup::holderList(holders)), list);
    }
};

QTEST_APPLESS_MAIN(TestPortLookup)
#include "tst_portlookup.moc"
