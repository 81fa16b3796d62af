#include "Announcer.h"

#include <QAccessible>
#include <QWidget>

// Qt 6.8's announcement event (AT-SPI object:announcement), which Orca 48
// speaks as it comes, after what it is saying.

void Announcer::prepareDelivery() {}

void Announcer::deliver(const QString &message)
{
    QAccessibleAnnouncementEvent event(m_host, message);
    QAccessible::updateAccessibility(&event);
}
