#pragma once

#include <QObject>
#include <QStringList>

#include <chrono>

class QWidget;

// Tells a screen reader short messages, and keeps the last one told as the
// name of the window's status bar, where a screen reader's status-bar command
// reads it. The status bar is an empty widget of one pixel that lies outside
// the window's client area, so that nothing of it is drawn and a review of
// the window as drawn passes it by.
//
// How a message reaches the screen reader depends on the Qt line; the file
// for it is chosen by the build: AnnouncerNotification.cpp before Qt 6.8,
// AnnouncerEvent.cpp from Qt 6.8 on.
//
// Messages given while the window handles one input event are told together
// once the event is done (and the delivery's delay has passed), so that they
// follow the control's own events (a box's new checked state).
class Announcer : public QObject
{
    Q_OBJECT

public:
    // The status bar becomes a child of host.
    explicit Announcer(QWidget *host);

    void say(const QString &message);
    // Says message, and keeps it in the status bar after every later message
    // until drop().
    void keep(const QString &message);
    void drop();
    // Tells what is waiting now instead of after the event.
    void flush();

signals:
    void told(const QString &message);

private:
    // Defined by the Qt line's file.
    void prepareDelivery();
    void deliver(const QString &message);
    // How long messages wait after the event that gave them.
    static const std::chrono::milliseconds deliveryDelay;

    // An empty, unfocusable widget that mouse events pass through, with the
    // given accessible role.
    static QWidget *roleWidget(QWidget *parent, int role, const char *name);

    QWidget *m_host;
    QWidget *m_bar;
    QStringList m_pending;
    QString m_kept;
    bool m_scheduled = false;
};
