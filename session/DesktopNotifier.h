#pragma once

#include <QObject>
#include <QString>

// Tells the desktop about a port fault through the freedesktop notification
// service (org.freedesktop.Notifications) on the session bus, so that a user
// who started the program from the menu, where standard error goes nowhere,
// learns that the pins were not set. Sending never waits for the service.
// A notice that no service takes (no session bus, no owner of the service's
// name, an error, or no answer within answerTimeoutMs) is handed on as
// undelivered, so that the window can show it itself.
class DesktopNotifier : public QObject
{
    Q_OBJECT

public:
    // How long a service may take to answer a notice before it counts as
    // absent. A service that answers later still shows it: then the notice
    // is seen twice, on the desktop and in the window's own box.
    static constexpr int answerTimeoutMs = 2000;
    // How long the end waits at most for notices still on their way.
    static constexpr int exitGraceMs = 1000;

    explicit DesktopNotifier(QObject *parent = nullptr);
    // Gives notices still on their way up to exitGraceMs to reach the bus,
    // so that a fault met by Exit is still told. Nothing is handed on as
    // undelivered from here on: no window is left to show it.
    ~DesktopNotifier() override;

    // A port fault, with the summary and line the port gives it. A critical
    // notice has the critical urgency, any other the normal one; both stay
    // until the user dismisses them. The picture is the application's window
    // icon, sent with the notice, since the server may find no icon of that
    // name (a run from the build tree, or a server that does not search the
    // icon theme).
    void notify(const QString &summary, const QString &message, bool critical = false);

signals:
    // A notice's call ended, answered or not.
    void delivered();
    // No notification service took the notice. Emitted from the event loop,
    // never from inside notify().
    void undelivered(const QString &summary, const QString &message);

private:
    int m_pending = 0;
    bool m_ending = false;
};
