#include "Announcer.h"

#include <QAccessible>
#include <QWidget>

// Qt before 6.8 has no announcement event, and Orca 43 neither presents a
// text change of a label nor can read a changed description from Qt (Qt
// sends the object, not the text, with it). What Orca does speak is a
// notification that shows (AT-SPI object:state-changed:showing on an object
// of role notification): its name, queued after what Orca is saying, without
// its role when it lies in a status bar. So a message is the name of an
// empty notification inside the status bar, shown anew for each message.
// This file goes with Qt 6.4 (Debian 12).

const std::chrono::milliseconds Announcer::deliveryDelay{0};

void Announcer::prepareDelivery()
{
    QWidget *notice = roleWidget(m_bar, QAccessible::Notification, "announcement");
    notice->setGeometry(0, 0, 0, 0);
    notice->setVisible(false);
}

void Announcer::deliver(const QString &message)
{
    auto *notice = m_bar->findChild<QWidget *>(QStringLiteral("announcement"),
                                               Qt::FindDirectChildrenOnly);
    notice->setVisible(false);
    notice->setAccessibleName(message);
    notice->setVisible(true);
}
