#include "DesktopNotifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QEventLoop>
#include <QTimer>
#include <QVariantMap>

namespace {

// The name of the installed desktop entry and icon.
const QString ApplicationId = QStringLiteral("org.tavelun.Project2");
constexpr int ExitGraceMs = 1000;

} // namespace

DesktopNotifier::DesktopNotifier(QObject *parent) : QObject(parent) {}

// User input stays shut out while the last notices are sent: the window is
// still on the screen, and a click must not reach the port after Exit.
DesktopNotifier::~DesktopNotifier()
{
    if (m_pending == 0)
        return;
    QEventLoop loop;
    connect(this, &DesktopNotifier::delivered, &loop, [this, &loop] {
        if (m_pending == 0)
            loop.quit();
    });
    QTimer::singleShot(ExitGraceMs, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

QString DesktopNotifier::summary(PpdevPort::Failure failure)
{
    switch (failure) {
    case PpdevPort::Failure::NoPort:
        return tr("Pins not set: no parallel port found");
    case PpdevPort::Failure::PermissionDenied:
        return tr("Pins not set: no permission to use the parallel port");
    case PpdevPort::Failure::Busy:
        return tr("Pins not set: the parallel port is held by another program");
    case PpdevPort::Failure::NotParallelPort:
        return tr("Pins not set: the port device is not a parallel port");
    case PpdevPort::Failure::DeviceError:
        break;
    }
    return tr("Pins not set: the parallel port failed");
}

void DesktopNotifier::notify(PpdevPort::Failure failure, const QString &message, bool lastWrite)
{
    Q_UNUSED(lastWrite);
    QString body = message;
    if (!body.isEmpty())
        body[0] = body[0].toUpper();
    // Servers that understand markup read the body as markup.
    body = body.toHtmlEscaped();

    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    const QVariantMap hints{
        {QStringLiteral("desktop-entry"), ApplicationId},
        {QStringLiteral("category"), QStringLiteral("device.error")},
    };
    call << QStringLiteral("TAVELUN/LPT TEST") // app_name
         << 0u // replaces_id
         << ApplicationId // app_icon
         << summary(failure) << body
         << QStringList() // actions
         << hints
         << -1; // expire_timeout: the server's default

    // Without a session bus a call is never answered, not even with an
    // error: there is nobody to tell, and nothing must be left pending.
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // With no server the bus answers with an error; either way nobody waits.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    ++m_pending;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        --m_pending;
        emit delivered();
    });
}
