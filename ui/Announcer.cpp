#include "Announcer.h"

#include "AccessibleFactory.h"

#include <QAccessible>
#include <QTimer>
#include <QWidget>

QWidget *Announcer::roleWidget(QWidget *parent, int role, const char *name)
{
    AccessibleFactory::install();
    auto *widget = new QWidget(parent);
    widget->setObjectName(QLatin1String(name));
    AccessibleFactory::setRole(widget, QAccessible::Role(role));
    widget->setFocusPolicy(Qt::NoFocus);
    widget->setAttribute(Qt::WA_TransparentForMouseEvents);
    return widget;
}

// Orca's flat review takes in an object whose extents touch the window's,
// and passes by a status bar without extents only when it has no children:
// the bar has a pixel of its own, two pixels above and left of the client
// area.
Announcer::Announcer(QWidget *host)
    : QObject(host), m_host(host),
      m_bar(roleWidget(host, QAccessible::StatusBar, "announcements"))
{
    m_bar->setGeometry(-2, -2, 1, 1);
    prepareDelivery();
}

void Announcer::say(const QString &message)
{
    m_pending.append(message);
    if (m_scheduled)
        return;
    m_scheduled = true;
    QTimer::singleShot(deliveryDelay, this, &Announcer::flush);
}

void Announcer::keep(const QString &message)
{
    m_kept = message;
    say(message);
}

void Announcer::drop()
{
    m_kept.clear();
}

void Announcer::flush()
{
    m_scheduled = false;
    if (m_pending.isEmpty())
        return;
    const QString message = m_pending.join(QStringLiteral(". "));
    QString status = message;
    if (!m_kept.isEmpty() && !m_pending.contains(m_kept))
        status += QStringLiteral(". ") + m_kept;
    m_pending.clear();
    m_bar->setAccessibleName(status);
    deliver(message);
    emit told(message);
}
