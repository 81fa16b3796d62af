#pragma once

#include <QObject>
#include <QString>

// Tells the desktop about a port fault through the freedesktop notification
// service (org.freedesktop.Notifications) on the session bus, so that a user
// who started the program from the menu, where standard error goes nowhere,
// learns that the pins were not set. Sending never waits for the service:
// without a session bus or a notification server the notice is lost and the
// window goes on as before.
class DesktopNotifier : public QObject
{
    Q_OBJECT

public:
    explicit DesktopNotifier(QObject *parent = nullptr);
    // Gives notices still on their way a short, bounded time to reach the
    // bus, so that a fault met by Exit is still told.
    ~DesktopNotifier() override;

    // A port fault, with the summary and line the port gives it. A critical
    // one (Exit could not drive low the pins that this run had set) has
    // critical urgency; any other is normal. Both stay until the user
    // dismisses them. The picture is the application's window icon, sent
    // with the notice, since the server may find no icon of that name (a run
    // from the build tree, or a server that does not search the icon theme).
    void notify(const QString &summary, const QString &message, bool critical = false);

signals:
    void delivered();

private:
    int m_pending = 0;
};
