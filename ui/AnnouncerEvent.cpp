#include "Announcer.h"

#include <QAccessible>
#include <QWidget>

// Qt 6.8's announcement event (AT-SPI object:announcement), which Orca 48
// speaks as it comes, after what it is saying.
//
// Orca 51 queues an announcement (which Qt sends as polite) ahead of the
// events of normal priority it has not handled yet, a box's new checked
// state among them: sent with the state, the byte would be heard first.
// Sent a moment later, it comes after the state has been handled, as it
// does with Orca 48 (measured with Orca 51: the byte spoken about 90 ms
// after the state, where it came 15 ms before it without the delay). The
// delay can go when Orca presents a polite announcement after the events
// before it, or when Orca 51 is no longer a target.
const std::chrono::milliseconds Announcer::deliveryDelay{100};

void Announcer::prepareDelivery() {}

void Announcer::deliver(const QString &message)
{
    QAccessibleAnnouncementEvent event(m_host, message);
    QAccessible::updateAccessibility(&event);
}
