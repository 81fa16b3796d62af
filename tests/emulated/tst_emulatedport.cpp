// The port path on a real Linux parallel-port driver: a PC emulated by QEMU
// runs Debian's kernel with parport, parport_pc and ppdev, and the guest
// program drives the real controller and ppdev port output in it. Every
// check of the data register is made from outside the guest: QEMU traces
// each write to the port's registers, and its monitor reads the register.

#include <QtTest>
#include <QLocalSocket>
#include <QProcess>

#include <optional>

namespace {

const QString GuestDir = QStringLiteral(GUEST_DIR);

// QEMU runs bounded by timeout(1) whatever happens to this test.
constexpr int MachineSeconds = 300;
constexpr int BootMs = 150 * 1000;
constexpr int CaseMs = 60 * 1000;

// The ppdev claim gives up after about 2 s; no step may take much longer,
// whatever the load on the emulating host.
constexpr int StepLimitMs = 4000;

// isa-debug-exit makes QEMU exit with (code << 1) | 1; the guest sends 0x20
// when every program it ran ended with status 0.
constexpr int GuestPassed = (0x20 << 1) | 1;

using Bytes = QList<int>;

QString hexList(const Bytes &bytes)
{
    QStringList parts;
    for (int byte : bytes)
        parts << QStringLiteral("0x%1").arg(byte, 2, 16, QLatin1Char('0'));
    return parts.join(' ');
}

// The value of each write to the data register (register offset 0) in a
// trace line of parallel_ioport_write.
std::optional<int> dataWrite(const QString &line)
{
    static const QRegularExpression pattern(
        QStringLiteral("parallel_ioport_write .*addr 0x00 val 0x([0-9a-f]{2})"));
    const QRegularExpressionMatch match = pattern.match(line);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1).toInt(nullptr, 16);
}

// What the guest printed for one case.
struct CaseResult
{
    QStringList out;
    QStringList err;
    QStringList holderErr;
    QString node;
    int rc = -1;
    int holderRc = -1;
    QStringList errors;
};

// One emulated PC with its console on stdin/stdout, QMP on a local socket
// and the parallel port's register writes traced to a file.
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
        const QStringList qemu = {
            "qemu-system-x86_64", "-machine", "pc", "-accel", "tcg", "-m", "256",
            "-nodefaults", "-no-user-config", "-display", "none", "-no-reboot",
            "-serial", "stdio", "-qmp", "unix:" + qmpPath() + ",server=on,wait=off",
            "-device", "isa-debug-exit,iobase=0xf4,iosize=0x04",
            "-trace", "enable=parallel_ioport_write,file=" + tracePath(),
            "-kernel", GuestDir + "/kernel.img", "-initrd", GuestDir + "/initramfs.gz",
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
        return waitForReady(BootMs) ? QString() : "the guest did not come up:\n" + m_console.join('\n');
    }

    // Runs one case and collects what the guest reported about it.
    CaseResult run(const QString &command)
    {
        CaseResult result;
        m_console.clear();
        m_qemu.write(command.toUtf8() + "\n");
        if (!waitForReady(CaseMs)) {
            result.errors << "the case did not end within the limit:" << m_console;
            return result;
        }
        for (const QString &line : std::as_const(m_console)) {
            const QString rest = line.section(' ', 1);
            if (line.startsWith("@@out "))
                result.out << rest;
            else if (line.startsWith("@@err "))
                result.err << rest;
            else if (line.startsWith("@@holder-err "))
                result.holderErr << rest;
            else if (line.startsWith("@@node "))
                result.node = rest;
            else if (line.startsWith("@@rc "))
                result.rc = rest.toInt();
            else if (line.startsWith("@@holder "))
                result.holderRc = rest.toInt();
            else if (line.startsWith("@@error "))
                result.errors << rest;
        }
        return result;
    }

    // Tells the guest to leave and returns QEMU's exit code, or -1.
    int finish()
    {
        m_qemu.write("exit\n");
        if (!m_qemu.waitForFinished(CaseMs) || m_qemu.exitStatus() != QProcess::NormalExit)
            return -1;
        return m_qemu.exitCode();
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

    // QEMU writes and flushes a trace line at each register write.
    QStringList traceLines() const
    {
        QFile file(tracePath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }

private:
    QString tracePath() const { return m_dir + "/trace.log"; }
    QString qmpPath() const { return m_dir + "/qmp.sock"; }

    bool waitForReady(int ms)
    {
        QDeadlineTimer deadline(ms);
        for (;;) {
            while (m_qemu.canReadLine()) {
                const QString line = QString::fromUtf8(m_qemu.readLine()).trimmed();
                if (line == "@@ready")
                    return true;
                m_console << line;
            }
            if (deadline.hasExpired() || m_qemu.state() == QProcess::NotRunning)
                return false;
            m_qemu.waitForReadyRead(qBound(1, int(deadline.remainingTime()), 500));
        }
    }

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
    QStringList m_console;
};

// The file mode of a character device as ls shows it, from octal "660".
QString charDeviceMode(const QString &octal)
{
    QString text = "c";
    for (const QChar digit : octal) {
        const int bits = digit.digitValue();
        text += (bits & 4) ? 'r' : '-';
        text += (bits & 2) ? 'w' : '-';
        text += (bits & 1) ? 'x' : '-';
    }
    return text;
}

struct Step
{
    QString name;
    QString shown;
    int ms = -1;
};

QList<Step> steps(const QStringList &out)
{
    static const QRegularExpression pattern(QStringLiteral("^step (\\S+) shown (\\S+) ms (\\d+)$"));
    QList<Step> result;
    for (const QString &line : out) {
        const QRegularExpressionMatch match = pattern.match(line);
        if (match.hasMatch())
            result.append({match.captured(1), match.captured(2), match.captured(3).toInt()});
    }
    return result;
}

QStringList shownTexts(const QList<Step> &steps)
{
    QStringList texts;
    for (const Step &step : steps)
        texts << step.shown;
    return texts;
}

QString describe(const CaseResult &result)
{
    return QStringList{"out: " + result.out.join(" | "), "err: " + result.err.join(" | "),
                       "holder: " + result.holderErr.join(" | "),
                       "errors: " + result.errors.join(" | ")}
        .join('\n');
}

} // namespace

class TestEmulatedPort : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(!QStandardPaths::findExecutable("qemu-system-x86_64").isEmpty(),
                 "qemu-system-x86_64 is missing (package qemu-system-x86)");

        // Fetches the kernel package the first time; later runs reuse it.
        QProcess make;
        make.setProcessChannelMode(QProcess::ForwardedChannels);
        make.start("bash", {QStringLiteral(MAKE_GUEST), GuestDir, QStringLiteral(GUEST_INIT),
                            QStringLiteral(PORTGUEST), QStringLiteral(PORTHOLDER)});
        QVERIFY(make.waitForStarted());
        QVERIFY2(make.waitForFinished(240 * 1000), "building the guest took too long");
        QCOMPARE(make.exitStatus(), QProcess::NormalExit);
        QCOMPARE(make.exitCode(), 0);

        m_withPort = std::make_unique<Machine>("with-port");
        const QString error = m_withPort->start({"-parallel", "null"});
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    void cleanupTestCase()
    {
        if (m_withPort)
            QCOMPARE(m_withPort->finish(), GuestPassed);
        m_withPort.reset();
    }

    void portPath_data()
    {
        QTest::addColumn<QString>("sequence");
        QTest::addColumn<QString>("owner");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("user");
        QTest::addColumn<bool>("holder");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<Bytes>("writes");
        QTest::addColumn<QStringList>("diagnostics");

        const QStringList pinsShown{"1", "129", "128", "0"};
        const QString permission =
            "cannot open /dev/parport0 (I/O address 0x378): Permission denied; join group lp";

        QTest::newRow("pins with the gate enabled, Exit writes 0")
            << "enabled-pins" << "0:0" << "600" << "0:0" << false << pinsShown
            << Bytes{0x01, 0x81, 0x80, 0x00} << QStringList{};
        QTest::newRow("changes while disabled reach the port with the next enabled change")
            << "changes-while-disabled" << "0:0" << "600" << "0:0" << false
            << QStringList{"2", "10", "74", "10", "0"} << Bytes{0x4a} << QStringList{};
        QTest::newRow("user without group lp, node root only")
            << "enabled-pins" << "0:0" << "600" << "1000:1000" << false << pinsShown << Bytes{}
            << QStringList{permission};
        QTest::newRow("user without group lp, node root:lp")
            << "enabled-pins" << "0:7" << "660" << "1000:1000" << false << pinsShown << Bytes{}
            << QStringList{permission};
        QTest::newRow("user in group lp")
            << "enabled-pins" << "0:7" << "660" << "1000:1000:7" << false << pinsShown
            << Bytes{0x01, 0x81, 0x80, 0x00} << QStringList{};
        // The holder writes 0x5a, and 0x3c once the claim has given up;
        // after it lets go, the next change writes the whole byte.
        QTest::newRow("port held by another program")
            << "busy" << "0:0" << "600" << "0:0" << true << QStringList{"1", "33", "0"}
            << Bytes{0x5a, 0x3c, 0x21, 0x00}
            << QStringList{"/dev/parport0 is held by another program"};
    }

    void portPath()
    {
        QFETCH(QString, sequence);
        QFETCH(QString, owner);
        QFETCH(QString, mode);
        QFETCH(QString, user);
        QFETCH(bool, holder);
        QFETCH(QStringList, shown);
        QFETCH(Bytes, writes);
        QFETCH(QStringList, diagnostics);
        QVERIFY(m_withPort);

        const std::optional<int> before = m_withPort->dataRegister();
        QVERIFY(before);
        const int traceStart = m_withPort->traceLines().size();

        const CaseResult result = m_withPort->run(QStringList{"run", sequence, owner, mode, user,
                                                              holder ? "hold" : "-"}
                                                      .join(' '));
        const QStringList trace = m_withPort->traceLines().mid(traceStart);
        qInfo().noquote() << "trace:" << (trace.isEmpty() ? "(no register writes)" : "\n  " + trace.join("\n  "));

        QVERIFY2(result.errors.isEmpty(), qPrintable(describe(result)));
        QCOMPARE(result.node, charDeviceMode(mode) + " " + owner);
        QVERIFY2(result.rc == 0, qPrintable(describe(result)));
        if (holder) {
            QVERIFY2(result.holderRc == 0, qPrintable(describe(result)));
        }

        const QList<Step> done = steps(result.out);
        QCOMPARE(shownTexts(done), shown);
        for (const Step &step : done)
            QVERIFY2(step.ms < StepLimitMs, qPrintable(step.name + " took " + QString::number(step.ms) + " ms"));
        if (holder) {
            // The first write waited for the port rather than failing at once.
            QVERIFY2(done.first().ms >= 1500, qPrintable(QString::number(done.first().ms)));
        }

        Bytes written;
        for (const QString &line : trace) {
            if (const std::optional<int> value = dataWrite(line))
                written << *value;
        }
        QVERIFY2(written == writes, qPrintable("written: " + hexList(written) + "; expected: " + hexList(writes)));

        const std::optional<int> after = m_withPort->dataRegister();
        QVERIFY(after);
        QCOMPARE(*after, writes.isEmpty() ? *before : writes.last());

        QCOMPARE(result.err.size(), diagnostics.size());
        for (int i = 0; i < diagnostics.size(); ++i)
            QVERIFY2(result.err.at(i).contains(diagnostics.at(i)), qPrintable(result.err.at(i)));
    }

    void noPort()
    {
        Machine machine("no-port");
        const QString error = machine.start({"-parallel", "none"}, "parport_probe=auto");
        QVERIFY2(error.isEmpty(), qPrintable(error));

        const CaseResult result = machine.run("run enabled-pins - - 0:0 -");
        QVERIFY2(result.errors.isEmpty(), qPrintable(describe(result)));
        QVERIFY2(result.rc == 0, qPrintable(describe(result)));
        QVERIFY2(result.node.isEmpty(), qPrintable(result.node)); // no port, no /dev/parport0
        const QList<Step> done = steps(result.out);
        QCOMPARE(shownTexts(done), QStringList({"1", "129", "128", "0"}));
        for (const Step &step : done)
            QVERIFY2(step.ms < StepLimitMs, qPrintable(step.name + " took " + QString::number(step.ms) + " ms"));
        QCOMPARE(result.err.size(), 1);
        QVERIFY2(result.err.first().contains("no parallel port at I/O address 0x378"),
                 qPrintable(result.err.first()));
        QCOMPARE(machine.traceLines(), QStringList());
        QCOMPARE(machine.finish(), GuestPassed);
    }

private:
    std::unique_ptr<Machine> m_withPort;
};

QTEST_GUILESS_MAIN(TestEmulatedPort)
#include "tst_emulatedport.moc"
