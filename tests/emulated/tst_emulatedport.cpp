// The real program on a real Linux parallel-port driver: a PC emulated by
// QEMU runs Debian's kernel with parport, parport_pc and ppdev, and Project2
// as built, on Qt's VNC platform. The test clicks and types into its window
// over RFB, and checks from outside the guest every write to the port's
// registers, which QEMU traces.

#include <QtTest>
#include <QImage>
#include <QLocalSocket>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>

#include <optional>

namespace {

const QString GuestDir = QStringLiteral(GUEST_DIR);

// QEMU runs bounded by timeout(1) whatever happens to this test.
constexpr int MachineSeconds = 600;
constexpr int BootMs = 150 * 1000;
constexpr int CommandMs = 60 * 1000;
// Qt starts in an emulated CPU: seconds, not milliseconds.
constexpr int WindowUpMs = 120 * 1000;
// How long the window may take to show a step's result. A claim of a held
// port alone may wait 2 s; the rest is room for a loaded emulating host.
constexpr int AnswerMs = 15 * 1000;
constexpr int PollMs = 100;
constexpr int FrameGraceMs = 5000;

// isa-debug-exit makes QEMU exit with (code << 1) | 1; the guest sends 0x20
// when everything it ran on its own ended well.
constexpr int GuestPassed = (0x20 << 1) | 1;

// The guest's VNC screen (init.sh): 480 x 480 px at 96 dpi.
const QSize ScreenSize(480, 480);
constexpr int GuestVncPort = 5900;

// The window at 96 dpi: client size and the places of the controls the test
// uses, relative to the client area. The platform draws no frame.
const QSize ClientSize(346, 425);
const QRect EnableBox(32, 136, 209, 17);
const QRect ValuePanel(232, 384, 81, 25);

QRect pinBox(int connectorPin)
{
    switch (connectorPin) {
    case 2: return {280, 208, 41, 17};
    case 3: return {200, 208, 41, 17};
    case 4: return {120, 208, 41, 17};
    case 5: return {32, 208, 49, 17};
    case 6: return {280, 296, 33, 17};
    case 7: return {200, 296, 41, 17};
    case 8: return {120, 296, 41, 17};
    case 9: return {32, 296, 49, 17};
    }
    return {};
}

// Inside the check mark's square, which every style counts as the box.
QPoint indicatorOf(const QRect &box)
{
    return box.topLeft() + QPoint(7, box.height() / 2);
}

// X keysyms as RFB sends them.
constexpr quint32 KeySpace = 0x20;
constexpr quint32 KeyE = 0x65;

// A minimal RFB client (RFC 6143): no authentication, raw pixels, 32-bit
// true colour. Qt's VNC server offers protocol 3.3, under which the server
// names the security type; from 3.7 on the client picks it from a list.
class RfbClient
{
public:
    // Tries until the server completes the handshake: QEMU's port forward
    // accepts a connection even before anything listens in the guest.
    QString connectTo(quint16 port, const QDeadlineTimer &deadline)
    {
        QString error;
        while (!deadline.hasExpired()) {
            m_socket.abort();
            m_socket.connectToHost(QHostAddress::LocalHost, port);
            if (m_socket.waitForConnected(1000)) {
                error = handshake(deadline);
                if (error.isEmpty()) {
                    m_error.clear();
                    return {};
                }
            } else {
                error = m_socket.errorString();
            }
            QThread::msleep(300);
        }
        return "no VNC session: " + error;
    }

    // The whole screen as the server holds it now. A window whose event
    // loop is blocked leaves the server silent until the deadline.
    std::optional<QImage> frame(const QDeadlineTimer &deadline)
    {
        QByteArray request(10, '\0');
        request[0] = 3; // FramebufferUpdateRequest, not incremental
        qToBigEndian<quint16>(quint16(m_image.width()), request.data() + 6);
        qToBigEndian<quint16>(quint16(m_image.height()), request.data() + 8);
        if (!send(request))
            return std::nullopt;
        for (;;) {
            const std::optional<QByteArray> type = read(1, deadline);
            if (!type)
                return std::nullopt;
            switch (quint8(type->at(0))) {
            case 0:
                if (!readUpdate(deadline))
                    return std::nullopt;
                return m_image;
            case 1: { // SetColourMapEntries
                const std::optional<QByteArray> head = read(5, deadline);
                if (!head || !read(6 * qFromBigEndian<quint16>(head->constData() + 3), deadline))
                    return std::nullopt;
                break;
            }
            case 2: // Bell
                break;
            case 3: { // ServerCutText
                const std::optional<QByteArray> head = read(7, deadline);
                if (!head || !read(qFromBigEndian<quint32>(head->constData() + 3), deadline))
                    return std::nullopt;
                break;
            }
            default:
                m_error = QStringLiteral("unknown server message %1").arg(quint8(type->at(0)));
                return std::nullopt;
            }
        }
    }

    bool click(const QPoint &at)
    {
        return pointer(at, 0) && pointer(at, 1) && pointer(at, 0);
    }

    bool key(quint32 keysym)
    {
        return keyEvent(keysym, true) && keyEvent(keysym, false);
    }

    QSize screenSize() const { return m_image.size(); }
    QString error() const { return m_error.isEmpty() ? QStringLiteral("the window answers") : m_error; }
    void clearError() { m_error.clear(); }

private:
    QString handshake(const QDeadlineTimer &deadline)
    {
        const std::optional<QByteArray> version = read(12, deadline);
        if (!version)
            return m_error;
        static const QRegularExpression pattern(QStringLiteral("^RFB (\\d{3})\\.(\\d{3})\n$"));
        const QRegularExpressionMatch match = pattern.match(QString::fromLatin1(*version));
        if (!match.hasMatch() || match.captured(1).toInt() != 3)
            return "not an RFB 3.x server: " + QString::fromLatin1(version->toHex());
        const int minor = match.captured(2).toInt();
        if (minor >= 7) {
            if (!send("RFB 003.008\n"))
                return m_error;
            const std::optional<QByteArray> count = read(1, deadline);
            if (!count || count->at(0) == 0)
                return "the server refused the connection";
            const std::optional<QByteArray> types = read(quint8(count->at(0)), deadline);
            if (!types || !types->contains('\x01'))
                return "the server wants authentication";
            if (!send(QByteArray(1, '\x01')))
                return m_error;
            const std::optional<QByteArray> result = read(4, deadline);
            if (!result || qFromBigEndian<quint32>(result->constData()) != 0)
                return "the server did not accept security type None";
        } else {
            if (!send("RFB 003.003\n"))
                return m_error;
            const std::optional<QByteArray> type = read(4, deadline);
            if (!type || qFromBigEndian<quint32>(type->constData()) != 1)
                return "the server wants authentication";
        }
        // ClientInit: shared. ServerInit: size, pixel format, name.
        if (!send(QByteArray(1, '\x01')))
            return m_error;
        const std::optional<QByteArray> init = read(24, deadline);
        if (!init)
            return m_error;
        if (!read(qFromBigEndian<quint32>(init->constData() + 20), deadline))
            return m_error;
        m_image = QImage(qFromBigEndian<quint16>(init->constData()),
                         qFromBigEndian<quint16>(init->constData() + 2), QImage::Format_RGB32);
        m_image.fill(Qt::black);

        // SetPixelFormat: 32 bits, depth 24, little endian, true colour,
        // 8 bits each with red at 16, green at 8, blue at 0 (QImage's RGB32).
        QByteArray format(20, '\0');
        format[4] = 32;
        format[5] = 24;
        format[6] = 0;
        format[7] = 1;
        qToBigEndian<quint16>(255, format.data() + 8);
        qToBigEndian<quint16>(255, format.data() + 10);
        qToBigEndian<quint16>(255, format.data() + 12);
        format[14] = 16;
        format[15] = 8;
        format[16] = 0;
        // SetEncodings: raw, and the cursor pseudo-encoding, so that the
        // server sends the pointer's shape apart instead of drawing it
        // into the screen.
        QByteArray encodings(4, '\0');
        encodings[0] = 2;
        qToBigEndian<quint16>(2, encodings.data() + 2);
        QByteArray list(8, '\0');
        qToBigEndian<qint32>(RawEncoding, list.data());
        qToBigEndian<qint32>(CursorEncoding, list.data() + 4);
        if (!send(format) || !send(encodings + list))
            return m_error;
        return {};
    }

    bool readUpdate(const QDeadlineTimer &deadline)
    {
        const std::optional<QByteArray> head = read(3, deadline);
        if (!head)
            return false;
        const int rectangles = qFromBigEndian<quint16>(head->constData() + 1);
        for (int i = 0; i < rectangles; ++i) {
            const std::optional<QByteArray> rect = read(12, deadline);
            if (!rect)
                return false;
            const int x = qFromBigEndian<quint16>(rect->constData());
            const int y = qFromBigEndian<quint16>(rect->constData() + 2);
            const int w = qFromBigEndian<quint16>(rect->constData() + 4);
            const int h = qFromBigEndian<quint16>(rect->constData() + 6);
            const qint32 encoding = qFromBigEndian<qint32>(rect->constData() + 8);
            if (encoding == CursorEncoding) {
                if (!read(qint64(w) * h * 4 + qint64((w + 7) / 8) * h, deadline))
                    return false;
                continue;
            }
            if (encoding != RawEncoding || x + w > m_image.width() || y + h > m_image.height()) {
                m_error = QStringLiteral("unexpected rectangle %1,%2 %3x%4 encoding %5")
                              .arg(x).arg(y).arg(w).arg(h).arg(encoding);
                return false;
            }
            const std::optional<QByteArray> pixels = read(qint64(w) * h * 4, deadline);
            if (!pixels)
                return false;
            for (int row = 0; row < h; ++row)
                memcpy(m_image.scanLine(y + row) + x * 4, pixels->constData() + row * w * 4, w * 4);
        }
        return true;
    }

    bool pointer(const QPoint &at, quint8 buttons)
    {
        QByteArray event(6, '\0');
        event[0] = 5;
        event[1] = char(buttons);
        qToBigEndian<quint16>(quint16(at.x()), event.data() + 2);
        qToBigEndian<quint16>(quint16(at.y()), event.data() + 4);
        return send(event);
    }

    bool keyEvent(quint32 keysym, bool down)
    {
        QByteArray event(8, '\0');
        event[0] = 4;
        event[1] = down ? 1 : 0;
        qToBigEndian<quint32>(keysym, event.data() + 4);
        return send(event);
    }

    bool send(const QByteArray &bytes)
    {
        m_socket.write(bytes);
        while (m_socket.bytesToWrite() > 0) {
            if (!m_socket.waitForBytesWritten(CommandMs)) {
                m_error = "cannot send: " + m_socket.errorString();
                return false;
            }
        }
        return true;
    }

    std::optional<QByteArray> read(qint64 size, const QDeadlineTimer &deadline)
    {
        QByteArray bytes;
        while (bytes.size() < size) {
            if (m_socket.bytesAvailable() == 0
                && !m_socket.waitForReadyRead(qBound(1, int(deadline.remainingTime()), 1000))) {
                if (m_socket.state() != QAbstractSocket::ConnectedState) {
                    m_error = QStringLiteral("the VNC connection ended");
                    return std::nullopt;
                }
                if (deadline.hasExpired()) {
                    m_error = QStringLiteral("the window does not answer (no screen from its VNC server)");
                    return std::nullopt;
                }
                continue;
            }
            bytes += m_socket.read(size - bytes.size());
        }
        return bytes;
    }

    static constexpr qint32 RawEncoding = 0;
    static constexpr qint32 CursorEncoding = -239;

    QTcpSocket m_socket;
    QImage m_image;
    QString m_error;
};

// One write to a register of the port at 0x378, from a trace line of
// parallel_ioport_write: offset 0 is the data register, 2 the control
// register. Any other line gives offset -1.
struct RegisterWrite
{
    int offset = -1;
    int value = 0;
};

constexpr int DataRegister = 0;
constexpr int ControlRegister = 2;
// ppdev's claim restores a fresh device's control state: SELECT | INIT,
// the data lines driven.
constexpr int ControlIdle = 0x0c;

QList<RegisterWrite> registerWrites(const QStringList &lines)
{
    static const QRegularExpression pattern(
        QStringLiteral("parallel_ioport_write .*addr 0x([0-9a-f]+) val 0x([0-9a-f]+)"));
    QList<RegisterWrite> writes;
    for (const QString &line : lines) {
        const QRegularExpressionMatch match = pattern.match(line);
        if (match.hasMatch())
            writes.append(RegisterWrite{match.captured(1).toInt(nullptr, 16), match.captured(2).toInt(nullptr, 16)});
        else
            writes.append(RegisterWrite{});
    }
    return writes;
}

QString describe(const QList<RegisterWrite> &writes)
{
    if (writes.isEmpty())
        return QStringLiteral("(none)");
    QStringList parts;
    for (const RegisterWrite &write : writes) {
        const QString value = QStringLiteral("0x%1").arg(write.value, 2, 16, QLatin1Char('0'));
        switch (write.offset) {
        case DataRegister: parts << "data " + value; break;
        case ControlRegister: parts << "control " + value; break;
        default: parts << QStringLiteral("offset %1 %2").arg(write.offset).arg(value); break;
        }
    }
    return parts.join(", ");
}

using Bytes = QList<int>;

// Empty when the writes are exactly the expected data bytes, and the control
// register took only its idle value, at a claim, before the data.
QString mismatch(const QList<RegisterWrite> &writes, const Bytes &data, bool claims)
{
    Bytes written;
    int controlWrites = 0;
    for (const RegisterWrite &write : writes) {
        if (write.offset == DataRegister) {
            written << write.value;
        } else if (write.offset == ControlRegister && write.value == ControlIdle && written.isEmpty()) {
            ++controlWrites;
        } else {
            return "unexpected write: " + describe({write});
        }
    }
    QStringList expected;
    for (int byte : data)
        expected << QStringLiteral("0x%1").arg(byte, 2, 16, QLatin1Char('0'));
    if (written != data)
        return "data written differs; expected: " + (data.isEmpty() ? "(none)" : expected.join(' '));
    if (claims && controlWrites == 0)
        return QStringLiteral("no claim of the port");
    if (!claims && controlWrites > 0)
        return QStringLiteral("a claim of the port where none was due");
    return {};
}

// One emulated PC with its console on stdin/stdout, QMP on a local socket,
// the parallel port's register writes traced to a file and the guest's VNC
// port forwarded to a free port of the host's loopback.
class Machine
{
public:
    explicit Machine(const QString &name) : m_dir(GuestDir + "/" + name) { }

    ~Machine()
    {
        // timeout(1) passes SIGTERM on to QEMU; a SIGKILL would orphan it.
        if (m_qemu.state() != QProcess::NotRunning) {
            m_qemu.terminate();
            if (!m_qemu.waitForFinished(10000)) {
                m_qemu.kill();
                m_qemu.waitForFinished(5000);
            }
        }
    }

    QString start(const QStringList &portArgs, const QString &kernelArgs = {})
    {
        QDir().mkpath(m_dir);
        QFile::remove(tracePath());
        QFile::remove(qmpPath());
        {
            QTcpServer probe;
            if (!probe.listen(QHostAddress::LocalHost))
                return "no free port on the host: " + probe.errorString();
            m_vncPort = probe.serverPort();
        }
        // restrict=on: the guest reaches nothing; only the forward comes in.
        const QString network = QStringLiteral("user,id=net0,restrict=on,hostfwd=tcp:127.0.0.1:%1-10.0.2.15:%2")
                                    .arg(m_vncPort).arg(GuestVncPort);
        const QStringList qemu = {
            "qemu-system-x86_64", "-machine", "pc", "-accel", "tcg", "-m", "512",
            "-nodefaults", "-no-user-config", "-display", "none", "-no-reboot",
            "-serial", "stdio", "-qmp", "unix:" + qmpPath() + ",server=on,wait=off",
            "-device", "isa-debug-exit,iobase=0xf4,iosize=0x04",
            "-netdev", network, "-device", "e1000,netdev=net0",
            "-trace", "enable=parallel_ioport_write,file=" + tracePath(),
            "-kernel", GuestDir + "/kernel.img", "-initrd", GuestDir + "/initramfs.cpio",
            "-append", "console=ttyS0 quiet panic=-1 " + kernelArgs};
        m_qemu.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_qemu.start("timeout", QStringList{"--kill-after=5", QString::number(MachineSeconds)}
                                    + qemu + portArgs);
        if (!m_qemu.waitForStarted(10000))
            return "cannot start QEMU: " + m_qemu.errorString();

        QDeadlineTimer deadline(10000);
        while (m_qmp.state() != QLocalSocket::ConnectedState) {
            m_qmp.connectToServer(qmpPath());
            if (m_qmp.waitForConnected(200))
                break;
            if (deadline.hasExpired() || m_qemu.state() == QProcess::NotRunning)
                return "no QMP socket from QEMU";
            QThread::msleep(100);
        }
        if (qmpLine(deadline).isEmpty() || !qmp(R"({"execute":"qmp_capabilities"})"))
            return "QMP did not answer";
        QStringList console;
        if (!command({}, BootMs, console))
            return "the guest did not come up:\n" + console.join('\n');
        m_bootConsole = console;
        return {};
    }

    // Sends one command line to the guest's /init and collects what it
    // prints until it is ready for the next one.
    bool command(const QString &line, int ms, QStringList &console)
    {
        if (!line.isEmpty())
            m_qemu.write(line.toUtf8() + "\n");
        QDeadlineTimer deadline(ms);
        for (;;) {
            while (m_qemu.canReadLine()) {
                const QString text = QString::fromUtf8(m_qemu.readLine()).trimmed();
                if (text == "@@ready")
                    return true;
                console << text;
            }
            if (deadline.hasExpired() || m_qemu.state() == QProcess::NotRunning)
                return false;
            m_qemu.waitForReadyRead(qBound(1, int(deadline.remainingTime()), 500));
        }
    }

    // Tells the guest to leave and returns QEMU's exit code, or -1.
    int finish()
    {
        m_qemu.write("exit\n");
        if (!m_qemu.waitForFinished(CommandMs) || m_qemu.exitStatus() != QProcess::NormalExit)
            return -1;
        return m_qemu.exitCode();
    }

    // QEMU writes and flushes a trace line at each register write.
    QStringList traceLines() const
    {
        QFile file(tracePath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }

    // The data register as the machine holds it, read through the monitor.
    std::optional<int> dataRegister()
    {
        const std::optional<QJsonValue> reply = qmp(
            R"({"execute":"human-monitor-command","arguments":{"command-line":"i /b 0x378"}})");
        if (!reply)
            return std::nullopt;
        static const QRegularExpression pattern(QStringLiteral("portb\\[0x0378\\] = 0x([0-9a-f]+)"));
        const QRegularExpressionMatch match = pattern.match(reply->toString());
        if (!match.hasMatch())
            return std::nullopt;
        return match.captured(1).toInt(nullptr, 16);
    }

    quint16 vncPort() const { return m_vncPort; }
    QString dir() const { return m_dir; }
    QStringList bootConsole() const { return m_bootConsole; }

private:
    QString tracePath() const { return m_dir + "/trace.log"; }
    QString qmpPath() const { return m_dir + "/qmp.sock"; }

    QByteArray qmpLine(const QDeadlineTimer &deadline)
    {
        while (!m_qmp.canReadLine()) {
            if (deadline.hasExpired())
                return {};
            m_qmp.waitForReadyRead(qBound(1, int(deadline.remainingTime()), 500));
        }
        return m_qmp.readLine();
    }

    // Sends one QMP command and returns its "return" value; events that
    // arrive in between are skipped.
    std::optional<QJsonValue> qmp(const QByteArray &command)
    {
        m_qmp.write(command + "\n");
        m_qmp.flush();
        QDeadlineTimer deadline(10000);
        for (;;) {
            const QByteArray line = qmpLine(deadline);
            if (line.isEmpty())
                return std::nullopt;
            const QJsonObject reply = QJsonDocument::fromJson(line).object();
            if (reply.contains("return"))
                return reply.value("return");
            if (reply.contains("error"))
                return std::nullopt;
        }
    }

    QString m_dir;
    QProcess m_qemu;
    QLocalSocket m_qmp;
    quint16 m_vncPort = 0;
    QStringList m_bootConsole;
};

// What the user does, and every register write it must cause.
struct Step
{
    enum Action { Start, Pin, Enable, Space, ExitKey, Terminate, Release };
    Action action = Start;
    int connectorPin = 0;
    Bytes data;
    bool claims = false;
};

Step start(bool claims = false) { return {Step::Start, 0, {}, claims}; }
Step pin(int connectorPin, Bytes data = {}, bool claims = false)
{
    return {Step::Pin, connectorPin, data, claims};
}
Step enableBox() { return {Step::Enable, 0, {}, false}; }
Step space(Bytes data = {}) { return {Step::Space, 0, data, false}; }
Step exitKey(Bytes data = {}) { return {Step::ExitKey, 0, data, false}; }
Step sigterm() { return {Step::Terminate, 0, {}, false}; }
Step release() { return {Step::Release, 0, {}, false}; }

QString name(const Step &step)
{
    switch (step.action) {
    case Step::Start: return QStringLiteral("start");
    case Step::Pin: return QStringLiteral("click on the Pin %1 box").arg(step.connectorPin);
    case Step::Enable: return QStringLiteral("click on the enable box");
    case Step::Space: return QStringLiteral("Space");
    case Step::ExitKey: return QStringLiteral("E");
    case Step::Terminate: return QStringLiteral("SIGTERM");
    case Step::Release: return QStringLiteral("the holder lets the port go");
    }
    return {};
}

using Steps = QList<Step>;

// Lines of the guest's console that start with prefix, without it.
QStringList tagged(const QStringList &console, const QString &prefix)
{
    QStringList lines;
    for (const QString &line : console) {
        if (line.startsWith(prefix))
            lines << line.mid(prefix.size());
    }
    return lines;
}

} // namespace

Q_DECLARE_METATYPE(Steps)

class TestEmulatedPort : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(!QStandardPaths::findExecutable("qemu-system-x86_64").isEmpty(),
                 "qemu-system-x86_64 is missing (package qemu-system-x86)");
        QVERIFY2(QFile::exists(GuestDir + "/initramfs.cpio"),
                 "the guest is not built: run the test through ctest, whose set-up builds it");

        m_withPort = std::make_unique<Machine>("with-port");
        const QString error = m_withPort->start({"-parallel", "null"});
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY2(tagged(m_withPort->bootConsole(), "@@error ").isEmpty(),
                 qPrintable(m_withPort->bootConsole().join('\n')));
        QVERIFY2(m_withPort->bootConsole().contains("@@node crw-rw---- 0:7"),
                 qPrintable(m_withPort->bootConsole().join('\n')));
    }

    void cleanupTestCase()
    {
        if (m_withPort)
            QCOMPARE(m_withPort->finish(), GuestPassed);
        m_withPort.reset();
    }

    void program_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<bool>("holder");
        QTest::addColumn<Steps>("steps");
        QTest::addColumn<QList<int>>("statuses");
        QTest::addColumn<QStringList>("diagnostics");

        // Each pin box once, in a byte that keeps the bits apart; the first
        // write after enabling carries the pin changed while disabled.
        QTest::newRow("every pin box, Space and Exit with the port enabled")
            << "tester" << false
            << Steps{start(), pin(2), enableBox(), pin(3, {0x03}, true), pin(4, {0x07}),
                     pin(5, {0x0f}), pin(6, {0x1f}), pin(7, {0x3f}), pin(8, {0x7f}),
                     pin(9, {0xff}), space({0x7f}), exitKey({0x00})}
            << QList<int>{0} << QStringList();
        QTest::newRow("changes and Exit while disabled write nothing")
            << "tester" << false
            << Steps{start(), pin(4), enableBox(), pin(8, {0x44}, true), enableBox(), pin(8),
                     pin(2), exitKey()}
            << QList<int>{0} << QStringList();
        // With the default action the status is 128 + 15; a program that
        // handles the signal closes its window and ends with 0.
        QTest::newRow("SIGTERM writes nothing")
            << "tester" << false
            << Steps{start(), enableBox(), pin(7, {0x20}, true), sigterm()}
            << QList<int>{0, 128 + 15} << QStringList();
        // The holder's claim sets the control register at start.
        QTest::newRow("a held port: the window answers, nothing is written until it is let go")
            << "tester" << true
            << Steps{start(true), enableBox(), pin(2), pin(3), pin(9), release(),
                     pin(4, {0x87}, true), exitKey({0x00})}
            << QList<int>{0} << QStringList{"is held by another program"};
        // Once for the changes, and Exit's failure on its own.
        QTest::newRow("a user without group lp writes nothing")
            << "other" << false
            << Steps{start(), enableBox(), pin(2), pin(3), exitKey()}
            << QList<int>{0} << QStringList{"Permission denied", "Exit's 0 was not written"};
    }

    void program()
    {
        QFETCH(QString, user);
        QFETCH(bool, holder);
        QFETCH(Steps, steps);
        QFETCH(QList<int>, statuses);
        QFETCH(QStringList, diagnostics);
        QVERIFY(m_withPort);
        runProgram(*m_withPort, user, holder, steps, statuses, diagnostics);
        if (QTest::currentTestFailed()) {
            QStringList console;
            m_withPort->command("stop", CommandMs, console);
            qWarning().noquote() << "the guest after the failure:\n " << console.join("\n  ");
        }
    }

    // No port at 0x378: the program says what the driver found, once for the
    // changes and once for Exit, writes nothing and runs on. A card's port
    // is where QEMU puts it and the driver is told to look (a PCIe card's
    // BAR, as the firmware assigned it).
    void noPortAt0x378_data()
    {
        QTest::addColumn<QString>("machineName"); // its folder in the guest's build folder
        QTest::addColumn<QStringList>("portArgs");
        QTest::addColumn<QString>("kernelArgs");
        QTest::addColumn<bool>("node"); // the driver registers a port: /dev/parport0
        QTest::addColumn<QString>("line");

        QTest::newRow("the driver finds no port")
            << "no-port" << QStringList{"-parallel", "none"} << "parport_probe=auto" << false
            << "no parallel port: the kernel's parport driver found none on this machine; a port"
               " on the board at 0x378 (LPT1) would work, a PCI or PCIe card or a USB printer"
               " adapter would not";
        QTest::newRow("a PCIe card's port at 0xd010")
            << "card" << QStringList{"-parallel", "none", "-chardev", "null,id=card", "-device",
                           "isa-parallel,chardev=card,iobase=0xd010"}
            << "parport_io=0xd010" << true
            << "no parallel port at I/O address 0x378: found parport0 at 0xd010 (a PCI or PCIe"
               " card); a PCI or PCIe card's I/O range is assigned by the firmware through its"
               " BARs and cannot be moved to 0x378, and this program drives only the port at"
               " 0x378 (LPT1), so it cannot drive it; a port on the board at 0x378 (LPT1) would"
               " work";
    }

    void noPortAt0x378()
    {
        QFETCH(QString, machineName);
        QFETCH(QStringList, portArgs);
        QFETCH(QString, kernelArgs);
        QFETCH(bool, node);
        QFETCH(QString, line);
        Machine machine(machineName);
        const QString error = machine.start(portArgs, kernelArgs);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const QString boot = machine.bootConsole().join('\n');
        QVERIFY2(tagged(machine.bootConsole(), "@@error ").isEmpty(), qPrintable(boot));
        QVERIFY2(boot.contains("@@node") == node, qPrintable(boot));
        // The driver's probe at boot writes the card's registers; nothing
        // after it does.
        const int bootWrites = machine.traceLines().size();
        QVERIFY2(node || bootWrites == 0, qPrintable(machine.traceLines().join('\n')));
        runProgram(machine, "tester", false, {start(), enableBox(), pin(2), pin(9), exitKey()},
                   {0}, {line + "; the value is shown but not written",
                         "Exit's 0 was not written, the data pins were not driven low: " + line});
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(machine.traceLines().size(), bootWrites);
        QCOMPARE(machine.finish(), GuestPassed);
    }

private:
    void runProgram(Machine &machine, const QString &user, bool holder, const Steps &steps,
                    const QList<int> &statuses, const QStringList &diagnostics)
    {
        int traceMark = machine.traceLines().size();
        QStringList fullTrace;
        // The register writes since the previous step.
        auto newWrites = [&] {
            const QStringList lines = machine.traceLines();
            const QStringList fresh = lines.mid(traceMark);
            traceMark = lines.size();
            fullTrace << fresh;
            return registerWrites(fresh);
        };

        QStringList console;
        RfbClient vnc;
        // The message of a step that failed, with the screen it last saw.
        auto failure = [&](const QString &what, const QImage &image) {
            const QString path = machine.dir() + "/failed-frame.png";
            image.save(path);
            return what + "; " + vnc.error() + "; screen in " + path;
        };
        QPoint origin;
        QImage shown;
        std::optional<int> status;
        for (const Step &step : steps) {
            QElapsedTimer clock;
            clock.start();
            switch (step.action) {
            case Step::Start: {
                QVERIFY(machine.command(QStringList{"start", user, holder ? "hold" : "-"}.join(' '),
                                        CommandMs, console));
                QVERIFY2(tagged(console, "@@error ").isEmpty(), qPrintable(console.join('\n')));
                const QDeadlineTimer deadline(WindowUpMs);
                const QString error = vnc.connectTo(machine.vncPort(), deadline);
                QVERIFY2(error.isEmpty(), qPrintable(error));
                QCOMPARE(vnc.screenSize(), ScreenSize);
                // Centred on the screen, as on any desktop.
                origin = QPoint((ScreenSize.width() - ClientSize.width()) / 2,
                                (ScreenSize.height() - ClientSize.height()) / 2);
                const std::optional<QImage> image = waitForFrame(vnc, deadline, [&](const QImage &frame) {
                    return windowAt(frame, origin);
                });
                if (!image)
                    QFAIL(qPrintable(failure("no window of 346 x 425 at the centre of the screen",
                                             vnc.frame(QDeadlineTimer(CommandMs)).value_or(QImage()))));
                shown = *image;
                // Kept for a look at the window as the guest draws it.
                shown.save(machine.dir() + "/window.png");
                break;
            }
            case Step::Pin:
            case Step::Space: {
                // The panel repaints once the handler, and with it the
                // write, is through.
                const QImage before = shown.copy(ValuePanel.translated(origin));
                const bool sent = step.action == Step::Pin
                    ? vnc.click(origin + indicatorOf(pinBox(step.connectorPin)))
                    : vnc.key(KeySpace);
                QVERIFY2(sent, qPrintable(vnc.error()));
                const std::optional<QImage> image = waitForFrame(vnc, QDeadlineTimer(AnswerMs), [&](const QImage &frame) {
                    return frame.copy(ValuePanel.translated(origin)) != before;
                });
                if (!image)
                    QFAIL(qPrintable(failure(name(step) + ": the value panel did not change within "
                                                 + QString::number(AnswerMs) + " ms",
                                             shown)));
                shown = *image;
                break;
            }
            case Step::Enable: {
                // The box's press and its check mark both repaint it: wait
                // until it has changed and stays.
                const QRect box = EnableBox.translated(origin);
                const QImage before = shown.copy(box);
                QImage last;
                QVERIFY2(vnc.click(origin + indicatorOf(EnableBox)), qPrintable(vnc.error()));
                const std::optional<QImage> image = waitForFrame(vnc, QDeadlineTimer(AnswerMs), [&](const QImage &frame) {
                    const QImage now = frame.copy(box);
                    const bool settled = now != before && now == last;
                    last = now;
                    return settled;
                });
                if (!image)
                    QFAIL(qPrintable(failure(name(step) + ": the box did not change", shown)));
                shown = *image;
                break;
            }
            case Step::ExitKey:
            case Step::Terminate:
                if (step.action == Step::ExitKey) {
                    QVERIFY2(vnc.key(KeyE), qPrintable(vnc.error()));
                } else {
                    QVERIFY(machine.command("term", CommandMs, console));
                }
                QVERIFY(machine.command("wait", CommandMs, console));
                status = tagged(console, "@@rc ").value(0, "-1").toInt();
                break;
            case Step::Release:
                QVERIFY(machine.command("release", CommandMs, console));
                QCOMPARE(tagged(console, "@@holder "), QStringList{"0"});
                break;
            }
            const QList<RegisterWrite> writes = newWrites();
            qInfo().noquote() << name(step) << "after" << clock.elapsed() << "ms; writes:" << describe(writes);
            const QString problem = mismatch(writes, step.data, step.claims);
            QVERIFY2(problem.isEmpty(), qPrintable(name(step) + ": " + problem + "; written: " + describe(writes)));
        }

        QVERIFY2(tagged(console, "@@error ").isEmpty(), qPrintable(console.join('\n')));
        QVERIFY2(status && statuses.contains(*status),
                 qPrintable(QStringLiteral("exit status %1; standard error:\n%2")
                                .arg(status.value_or(-1))
                                .arg(tagged(console, "@@err ").join('\n'))));
        qInfo().noquote() << "exit status" << *status << "; trace:"
                          << (fullTrace.isEmpty() ? "(no register writes)" : "\n  " + fullTrace.join("\n  "));

        // One line per kind of fault, and only the expected kinds.
        QStringList portLines;
        for (const QString &line : tagged(console, "@@err ")) {
            if (line.contains("parport") || line.contains("parallel port"))
                portLines << line;
        }
        QVERIFY2(portLines.size() == diagnostics.size(), qPrintable(portLines.join('\n')));
        for (int i = 0; i < diagnostics.size(); ++i)
            QVERIFY2(portLines.at(i).contains(diagnostics.at(i)), qPrintable(portLines.at(i)));

        // The register holds the last byte written.
        Bytes dataWrites;
        for (const RegisterWrite &write : registerWrites(fullTrace)) {
            if (write.offset == DataRegister)
                dataWrites << write.value;
        }
        if (!dataWrites.isEmpty()) {
            const std::optional<int> last = machine.dataRegister();
            QVERIFY(last);
            QCOMPARE(*last, dataWrites.last());
        }
    }

    // Polls the screen until accept takes a frame, or the deadline passes.
    // A frame requested in time may take a little longer: past that, the
    // window's event loop is not answering at all.
    template<typename Accept>
    std::optional<QImage> waitForFrame(RfbClient &vnc, const QDeadlineTimer &deadline, Accept accept)
    {
        for (;;) {
            const std::optional<QImage> frame =
                vnc.frame(QDeadlineTimer(qMax<qint64>(deadline.remainingTime(), 0) + FrameGraceMs));
            if (!frame)
                return std::nullopt;
            if (accept(*frame))
                return frame;
            if (deadline.hasExpired()) {
                vnc.clearError();
                return std::nullopt;
            }
            QThread::msleep(PollMs);
        }
    }

    // The window's client area covers exactly ClientSize at origin: the
    // screen around it is black, its own corners are not.
    static bool windowAt(const QImage &frame, const QPoint &origin)
    {
        const QRect window(origin, ClientSize);
        auto black = [&](const QPoint &p) { return (frame.pixel(p) & 0xffffff) == 0; };
        return !black(window.topLeft()) && !black(window.bottomRight())
            && !black(window.topRight()) && !black(window.bottomLeft())
            && black(window.topLeft() - QPoint(1, 1)) && black(window.bottomRight() + QPoint(1, 1));
    }

    std::unique_ptr<Machine> m_withPort;
};

QTEST_GUILESS_MAIN(TestEmulatedPort)
#include "tst_emulatedport.moc"
