#pragma once

#include <QObject>
#include <QStringList>

class QWidget;

// Tells a screen reader short messages. From Qt 6.8 on, a message is Qt's
// announcement event (AT-SPI object:announcement), which Orca 48 speaks.
//
// Qt 6.4 has no announcement event, and
// Orca 43 neither presents a text change of a label nor can read a changed
// description from Qt (Qt sends the object, not the text, with it). What
// Orca does speak is a notification that shows (AT-SPI
// object:state-changed:showing on an object of role notification): its name,
// queued after what Orca is saying, without its role when it lies in a
// status bar. So a message is the name of an empty notification inside an
// empty status bar of one transparent pixel, shown anew for each message:
// nothing of it is drawn.
//
// Messages given while the window handles one input event are told together
// once the event is done, so that they follow the control's own events (a
// box's new checked state).
class Announcer : public QObject
{
    Q_OBJECT

public:
    // The status bar becomes a child of host.
    explicit Announcer(QWidget *host);

    void say(const QString &message);
    // Tells what is waiting now instead of after the event.
    void flush();

    // Before Qt 6.8, the notification: its accessible name is the last
    // message told. Null from Qt 6.8 on.
    QWidget *notice() const { return m_notice; }

signals:
    // A message was told, by showing the notification with it as name.
    void told(const QString &message);

private:
    QWidget *m_host;
    QWidget *m_notice = nullptr;
    QStringList m_pending;
    bool m_scheduled = false;
};
