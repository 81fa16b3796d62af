#include "DesktopNotifier.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QEventLoop>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QTimer>
#include <QVariantMap>

namespace {

// The name of the installed desktop entry and icon.
const QString ApplicationId = QStringLiteral("org.tavelun.Project2");
// The size of the installed desktop icon; the picture is not scaled up.
constexpr int ImageSize = 48;

// Values of the "urgency" hint.
constexpr uchar NormalUrgency = 1;
constexpr uchar CriticalUrgency = 2;
// Kept until the user dismisses it.
constexpr int NeverExpires = 0;

// The "image-data" hint: (iiibiiay) width, height, bytes per row, alpha,
// bits per sample, samples per pixel, then the pixels as R, G, B, A bytes.
QVariant imageData(const QIcon &icon)
{
    const QImage image = icon.pixmap(QSize(ImageSize, ImageSize), 1.0)
                             .toImage()
                             .convertToFormat(QImage::Format_RGBA8888);
    if (image.isNull())
        return {};
    QDBusArgument argument;
    argument.beginStructure();
    argument << image.width() << image.height() << int(image.bytesPerLine()) << true << 8 << 4
             << QByteArray(reinterpret_cast<const char *>(image.constBits()),
                           image.sizeInBytes());
    argument.endStructure();
    return QVariant::fromValue(argument);
}

} // namespace

DesktopNotifier::DesktopNotifier(QObject *parent) : QObject(parent) {}

// User input stays shut out while the last notices are sent: the window is
// still on the screen, and a click must not reach the port after Exit.
DesktopNotifier::~DesktopNotifier()
{
    m_ending = true;
    if (m_pending == 0)
        return;
    QEventLoop loop;
    connect(this, &DesktopNotifier::delivered, &loop, [this, &loop] {
        if (m_pending == 0)
            loop.quit();
    });
    QTimer::singleShot(exitGraceMs, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

void DesktopNotifier::notify(const QString &summary, const QString &message, bool critical)
{
    QString body = message;
    if (!body.isEmpty())
        body[0] = body[0].toUpper();
    // Servers that understand markup read the body as markup.
    body = body.toHtmlEscaped();

    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    QVariantMap hints{
        {QStringLiteral("desktop-entry"), ApplicationId},
        {QStringLiteral("category"), QStringLiteral("device.error")},
        {QStringLiteral("urgency"),
         QVariant::fromValue(critical ? CriticalUrgency : NormalUrgency)},
    };
    const QVariant image = imageData(QGuiApplication::windowIcon());
    if (image.isValid())
        hints.insert(QStringLiteral("image-data"), image);
    call << QStringLiteral("TAVELUN/LPT TEST") // app_name
         << 0u // replaces_id
         << ApplicationId // app_icon
         << summary << body
         << QStringList() // actions
         << hints
         << NeverExpires;

    // Without a session bus a call is never answered, not even with an
    // error: nothing must be left pending.
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        QTimer::singleShot(0, this, [this, summary, message] {
            if (!m_ending)
                emit undelivered(summary, message);
        });
        return;
    }
    // With no server the bus answers with an error at once; a server that
    // takes the call and never answers gets the reply timeout.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, answerTimeoutMs), this);
    ++m_pending;
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, watcher, summary, message] {
                watcher->deleteLater();
                --m_pending;
                if (watcher->isError() && !m_ending)
                    emit undelivered(summary, message);
                emit delivered();
            });
}
