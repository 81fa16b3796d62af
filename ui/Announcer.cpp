/*
 * Gathers messages and hands them to the accessibility layer as one joined text. say() appends to
 * the queue and posts one flush(), which empties the queue, raises an announcement event or,
 * before Qt 6.8, renames and re-shows the notification widget, and then emits told(). The role of
 * that widget travels as a dynamic property, which the installed factory reads back when an
 * interface is asked for.
 */
#include "Announcer.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QMetaObject>
#include <QWidget>

namespace {

#if QT_VERSION < QT_VERSION_CHECK(6, 8, 0)
const char *const roleProperty = "announcerRole";

QAccessibleInterface *announcerFactory(const QString &, QObject *object)
{
    auto *widget = qobject_cast<QWidget *>(object);
    if (!widget)
        return nullptr;
    const QVariant role = widget->property(roleProperty);
    // Null for a widget without the property lets Qt go on to its other factories.
    if (!role.isValid())
        return nullptr;
    return new QAccessibleWidget(widget, QAccessible::Role(role.toInt()));
}

QWidget *emptyWidget(QWidget *parent, QAccessible::Role role, const char *name, int size)
{
    auto *widget = new QWidget(parent);
    widget->setObjectName(QLatin1String(name));
    widget->setProperty(roleProperty, int(role));
    widget->setFocusPolicy(Qt::NoFocus);
    widget->setAttribute(Qt::WA_TransparentForMouseEvents);
    widget->setGeometry(0, 0, size, size);
    return widget;
}
#endif

} // namespace

Announcer::Announcer(QWidget *host) : QObject(host), m_host(host)
{
#if QT_VERSION < QT_VERSION_CHECK(6, 8, 0)
    // Factories are global to the process, so the static installs this one once, however many
    // announcers are made.
    static const bool installed = [] {
        QAccessible::installFactory(announcerFactory);
        return true;
    }();
    Q_UNUSED(installed);
    // The bar has a pixel, so that it lies inside its parent like any child.
    QWidget *bar = emptyWidget(host, QAccessible::StatusBar, "announcements", 1);
    m_notice = emptyWidget(bar, QAccessible::Notification, "announcement", 0);
    m_notice->setVisible(false);
#endif
}

void Announcer::say(const QString &message)
{
    m_pending.append(message);
    if (m_scheduled)
        return;
    m_scheduled = true;
    QMetaObject::invokeMethod(this, &Announcer::flush, Qt::QueuedConnection);
}

void Announcer::flush()
{
    m_scheduled = false;
    // A direct flush() leaves the posted one in the event queue; that one then finds nothing to
    // tell.
    if (m_pending.isEmpty())
        return;
    const QString message = m_pending.join(QStringLiteral(". "));
    m_pending.clear();
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    QAccessibleAnnouncementEvent event(m_host, message);
    QAccessible::updateAccessibility(&event);
#else
    // Hiding first makes the show below a real change; on a widget already showing it would do
    // nothing.
    m_notice->setVisible(false);
    m_notice->setAccessibleName(message);
    m_notice->setVisible(true);
#endif
    emit told(message);
}
