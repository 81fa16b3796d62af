/*
 * Runs a DesktopNotifier against a private session bus and checks both the Notify call that
 * arrives and what happens when no answer comes. initTestCase() starts dbus-daemon, puts the fake
 * server on it over a connection of its own and points the session bus address there; that must
 * happen before sessionBus() first connects, since Qt keeps that connection. Calls therefore cross
 * the real bus and come back in the test's thread when events are processed. The tests share the
 * server's record, its silent flag, the registered name and the window icon, and init() resets
 * these four before a test row runs.
 */
#include "DesktopNotifier.h"

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusError>
#include <QIcon>
#include <QImage>
#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QVariantMap>

#include <vector>

// The notification service as the session bus shows it: each Notify call's
// arguments, as they arrived through the bus, so that their D-Bus types are
// the ones a real server reads.
class FakeNotificationServer : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    // Holds copies, so the record outlives the D-Bus message. The two unnamed parameters of
    // Notify() are left out of it.
    struct Call
    {
        QString appName;
        QString appIcon;
        QString summary;
        QString body;
        // A hint with a structured value stays a QDBusArgument in here until receivedImage()
        // unpacks it.
        QVariantMap hints;
        // Starts at a value other than the 0 that notice() expects.
        int expireTimeout = -1;
    };
    std::vector<Call> calls;
    // Takes each call and never answers it, as a hung service does.
    bool silent = false;

public slots:
    // The parameter types make up the D-Bus signature susssasa{sv}i, by which QtDBus picks the
    // slot for a call. The unnamed parameters are needed for that match; with another type or
    // order the call would be refused as an unknown method.
    uint Notify(const QString &appName, uint, const QString &appIcon, const QString &summary,
                const QString &body, const QStringList &, const QVariantMap &hints,
                int expireTimeout)
    {
        // Recorded before the silent check, because undelivered() expects one call from the silent
        // service too.
        calls.push_back({appName, appIcon, summary, body, hints, expireTimeout});
        if (silent)
            setDelayedReply(true);
        // After init() has emptied the record the first notice gets id 1, so an id is not 0. In
        // silent mode the delayed reply keeps this value from being sent.
        return uint(calls.size());
    }
};

namespace {

// A picture that shows a swap of red and blue, a premultiplied or dropped
// alpha, and a wrong row length: every pixel differs, one is partly clear
// (its alpha, 51, keeps the colour exact through premultiplication).
QIcon testIcon()
{
    // With 40 pixels a side the largest colour value is 39 * 6 = 234, so no channel overflows 255
    // and neighbouring pixels stay distinct.
    QImage image(40, 40, QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixelColor(x, y, QColor(x * 6, y * 6, 200, 255));
    // 51 is a fifth of 255, so premultiplying gives whole numbers: 250, 20 and 60 become 50, 4 and
    // 12, and dividing again returns the same colour.
    image.setPixelColor(3, 5, QColor(250, 20, 60, 51));
    return QIcon(QPixmap::fromImage(image));
}

// The "image-data" hint as an image, or a null image when it is not
// (iiibiiay) with 8-bit RGBA samples.
QImage receivedImage(const QVariant &hint)
{
    // QtDBus hands over a structure without a registered type as a QDBusArgument. A missing hint
    // is an invalid variant and ends here as well.
    if (!hint.canConvert<QDBusArgument>())
        return {};
    const QDBusArgument argument = hint.value<QDBusArgument>();
    // Checked before reading, since the extraction below relies on exactly these types in this
    // order.
    if (argument.currentSignature() != QLatin1String("(iiibiiay)"))
        return {};
    int width = 0, height = 0, rowBytes = 0, bitsPerSample = 0, channels = 0;
    bool alpha = false;
    QByteArray pixels;
    argument.beginStructure();
    argument >> width >> height >> rowBytes >> alpha >> bitsPerSample >> channels >> pixels;
    argument.endStructure();
    // Guards the wrapping below: the rows must hold four bytes a pixel and the array must be as
    // long as the rows claim. For 40 x 40 that is at least 160 bytes a row and 6400 in total;
    // longer, padded rows pass too.
    if (!alpha || bitsPerSample != 8 || channels != 4 || pixels.size() != rowBytes * height
        || rowBytes < width * 4)
        return {};
    // This constructor borrows the bytes, which die with the local array on return, so copy() has
    // to make an image that owns its own.
    return QImage(reinterpret_cast<const uchar *>(pixels.constData()), width, height, rowBytes,
                  QImage::Format_RGBA8888)
        .copy();
}

} // namespace

class TestDesktopNotifier : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void notice_data();
    void notice();
    void withoutWindowIcon();
    void undelivered_data();
    void undelivered();
    void nothingUndeliveredAtTheEnd();

private:
    QProcess m_bus;
    // QDBusConnection has no default constructor, so this starts as a placeholder that
    // initTestCase() replaces.
    QDBusConnection m_serverConnection{QString()};
    FakeNotificationServer m_server;
};

// A session bus of the test's own, on which the fake server owns the
// service's name; the notifier reaches it through the session bus as in the
// program.
void TestDesktopNotifier::initTestCase()
{
    // With --nofork the daemon stays the process that m_bus started, so terminate() reaches it;
    // the address goes to descriptor 1, which QProcess reads.
    m_bus.start(QStringLiteral("dbus-daemon"),
                {QStringLiteral("--session"), QStringLiteral("--nofork"),
                 QStringLiteral("--print-address=1")});
    QVERIFY2(m_bus.waitForStarted(), "dbus-daemon (Debian package dbus) does not start");
    // The address may arrive in pieces, so this waits for a whole line, up to 5 seconds for each
    // piece.
    while (!m_bus.canReadLine())
        QVERIFY2(m_bus.waitForReadyRead(5000), "dbus-daemon printed no address");
    const QByteArray address = m_bus.readLine().trimmed();
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);

    // A second connection with its own name keeps the server apart from the notifier's side, so
    // arguments are really marshalled.
    m_serverConnection = QDBusConnection::connectToBus(QString::fromLatin1(address),
                                                       QStringLiteral("fake server"));
    QVERIFY2(m_serverConnection.isConnected(), qPrintable(m_serverConnection.lastError().message()));
    // The object is exported before the name is taken, so that whoever sees the name also finds
    // the object.
    QVERIFY(m_serverConnection.registerObject(QStringLiteral("/org/freedesktop/Notifications"),
                                              &m_server, QDBusConnection::ExportAllSlots));
    QVERIFY(m_serverConnection.registerService(QStringLiteral("org.freedesktop.Notifications")));
    QVERIFY(QDBusConnection::sessionBus().isConnected());
}

void TestDesktopNotifier::cleanupTestCase()
{
    QDBusConnection::disconnectFromBus(QStringLiteral("fake server"));
    // Waiting for the end matters: a QProcess destroyed while its program runs kills it with a
    // warning.
    m_bus.terminate();
    m_bus.waitForFinished();
}

void TestDesktopNotifier::init()
{
    m_server.calls.clear();
    m_server.silent = false;
    // Two tests give the name up. Taking it back here keeps the tests independent of their order,
    // also after a failed one.
    if (!QDBusConnection::sessionBus().interface()->isServiceRegistered(
            QStringLiteral("org.freedesktop.Notifications")))
        QVERIFY(m_serverConnection.registerService(
            QStringLiteral("org.freedesktop.Notifications")));
    QApplication::setWindowIcon(testIcon());
}

// The summary goes to notify() and is expected back unchanged. The message is expected as the body
// with its first letter raised and its markup escaped; the urgency is 2 for a critical notice and
// 1 otherwise.
void TestDesktopNotifier::notice_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("critical");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("body");
    QTest::addColumn<int>("urgency");

    const QString noPort = QStringLiteral(
        "no parallel port: the kernel's parport driver is not loaded; load it with 'sudo "
        "modprobe parport_pc ppdev'");
    const QString exitFailed =
        QStringLiteral("Exit's 0 was not written, the data pins were not driven low: ");
    const QString notWritten = QStringLiteral("; the value is shown but not written");
    const QString exitSummary = QStringLiteral("Pins not driven low: Exit could not write 0");

    QTest::newRow("a pin change without a port")
        << noPort + notWritten << false
        << "Pins not set: no parallel port found"
        << "No parallel port: the kernel's parport driver is not loaded; load it with 'sudo "
           "modprobe parport_pc ppdev'" + notWritten
        << 1;
    QTest::newRow("Exit without a port")
        << exitFailed + noPort << true << exitSummary
        << exitFailed + noPort << 2;
    const QString held = QStringLiteral(
        "/dev/parport0 is held by Project2 (pid 4242); while it is, each change waits at most "
        "250 ms for it");
    QTest::newRow("a pin change on a held port")
        << held + notWritten << false
        << "Pins not set: the parallel port is held by another program"
        << "/dev/parport0 is held by Project2 (pid 4242); while it is, each change waits at "
           "most 250 ms for it" + notWritten
        << 1;
    QTest::newRow("Exit on a held port")
        << exitFailed + held << true << exitSummary
        << exitFailed + held << 2;
    // The characters <, >, & and the double quote must arrive as entities, while the apostrophes
    // in the first row stay as they are.
    QTest::newRow("markup in a device path")
        << "writing to /dev/<b>&x\" failed, also on a fresh open: Input/output error" + notWritten
        << false << "Pins not set: the parallel port failed"
        << "Writing to /dev/&lt;b&gt;&amp;x&quot; failed, also on a fresh open: Input/output "
           "error" + notWritten
        << 1;
}

void TestDesktopNotifier::notice()
{
    QFETCH(QString, message);
    QFETCH(bool, critical);
    QFETCH(QString, summary);
    QFETCH(QString, body);
    QFETCH(int, urgency);

    {
        DesktopNotifier notifier;
        notifier.notify(summary, message, critical);
        // The notifier's end waits for the answer, as at Exit.
    }
    // The fake's slot runs from this thread's event loop, so the call may not be recorded yet when
    // the block above ends.
    QTRY_COMPARE(m_server.calls.size(), size_t(1));
    const FakeNotificationServer::Call &call = m_server.calls.front();
    QCOMPARE(call.appName, QStringLiteral("TAVELUN/LPT TEST"));
    QCOMPARE(call.appIcon, QStringLiteral("org.tavelun.Project2"));
    QCOMPARE(call.summary, summary);
    QCOMPARE(call.body, body);
    QCOMPARE(call.expireTimeout, 0);
    QCOMPARE(call.hints.value(QStringLiteral("category")).toString(),
             QStringLiteral("device.error"));
    QCOMPARE(call.hints.value(QStringLiteral("desktop-entry")).toString(),
             QStringLiteral("org.tavelun.Project2"));
    // Servers read the urgency as a byte.
    const QVariant urgencyHint = call.hints.value(QStringLiteral("urgency"));
    // The type is checked apart from the value, because an int hint would convert to the same
    // number and hide the difference.
    QCOMPARE(urgencyHint.metaType(), QMetaType::fromType<uchar>());
    QCOMPARE(int(urgencyHint.value<uchar>()), urgency);

    const QImage sent = receivedImage(call.hints.value(QStringLiteral("image-data")));
    QVERIFY2(!sent.isNull(), "no image-data hint of type (iiibiiay) with RGBA bytes");
    const QImage icon = testIcon().pixmap(40).toImage().convertToFormat(QImage::Format_RGBA8888);
    QCOMPARE(sent.size(), QSize(40, 40));
    // Compared with a literal colour, since an error in testIcon() itself would be on both sides
    // of the image comparison below.
    QCOMPARE(sent.pixelColor(3, 5), QColor(250, 20, 60, 51));
    QCOMPARE(sent, icon);
}

void TestDesktopNotifier::withoutWindowIcon()
{
    QApplication::setWindowIcon(QIcon());
    {
        DesktopNotifier notifier;
        notifier.notify(QStringLiteral("Pins not driven low: Exit could not write 0"),
                        QStringLiteral("no parallel port"), true);
    }
    QTRY_COMPARE(m_server.calls.size(), size_t(1));
    QCOMPARE(m_server.calls.front().summary,
             QStringLiteral("Pins not driven low: Exit could not write 0"));
    // Without an icon the hint must be absent, not sent as an empty picture.
    QVERIFY(!m_server.calls.front().hints.contains(QStringLiteral("image-data")));
}

void TestDesktopNotifier::undelivered_data()
{
    QTest::addColumn<QString>("service");
    QTest::addColumn<bool>("told");
    QTest::newRow("a service that answers") << "answers" << false;
    QTest::newRow("no owner of the service's name") << "none" << true;
    QTest::newRow("a service that never answers") << "silent" << true;
}

// A notice that no service takes is handed on, with its summary and line as
// given (the window shows them itself), from the event loop; one that a
// service answers is not.
void TestDesktopNotifier::undelivered()
{
    QFETCH(QString, service);
    QFETCH(bool, told);
    if (service == QLatin1String("none"))
        QVERIFY(m_serverConnection.unregisterService(
            QStringLiteral("org.freedesktop.Notifications")));
    m_server.silent = service == QLatin1String("silent");

    DesktopNotifier notifier;
    QSignalSpy undelivered(&notifier, &DesktopNotifier::undelivered);
    // Serves as the end marker in the failing rows too: undelivered() must have been emitted by
    // the time this wait returns.
    QSignalSpy ended(&notifier, &DesktopNotifier::delivered);
    const QString summary = QStringLiteral("Pins not set: no parallel port found");
    const QString line = QStringLiteral("no parallel port: <b>&; the value is shown but not written");
    notifier.notify(summary, line);
    // Even with no owner of the name, notify() must return before it reports the failure.
    QCOMPARE(undelivered.size(), 0);
    QVERIFY(ended.wait(3 * DesktopNotifier::answerTimeoutMs));
    QCOMPARE(undelivered.size(), told ? 1 : 0);
    // The line comes back raw, with <b>& unescaped, unlike the body sent to a service.
    if (told)
        QCOMPARE(undelivered.front(), QVariantList({summary, line}));
    if (service != QLatin1String("none"))
        QCOMPARE(m_server.calls.size(), size_t(1));
}

// What fails while the notifier ends is not handed on: the window that
// would show it is going.
void TestDesktopNotifier::nothingUndeliveredAtTheEnd()
{
    QVERIFY(m_serverConnection.unregisterService(QStringLiteral("org.freedesktop.Notifications")));
    int told = 0;
    QElapsedTimer clock;
    clock.start();
    {
        DesktopNotifier notifier;
        // The lambda refers to a local, which is declared before the notifier and so outlives it.
        connect(&notifier, &DesktopNotifier::undelivered, [&told] { ++told; });
        notifier.notify(QStringLiteral("Pins not driven low: Exit could not write 0"),
                        QStringLiteral("no parallel port"), true);
    }
    // The bus's error came within the grace, which then ended at once.
    QVERIFY(clock.elapsed() < DesktopNotifier::exitGraceMs);
    // Processes events for a while, so that a report still queued would be counted.
    QTest::qWait(50);
    QCOMPARE(told, 0);
}

QTEST_MAIN(TestDesktopNotifier)
#include "tst_desktopnotifier.moc"
