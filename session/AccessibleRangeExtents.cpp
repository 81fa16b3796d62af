/*
 * Replaces the object Qt's bridge has registered on the accessibility bus with one that forwards
 * to it. install() and the activation observer both queue putGuardInFront(), which swaps the
 * registration; after that, messages for the path reach RangeExtentsGuard::handleMessage() first.
 * The guard needs the bridge alive to forward anything, so it is the bridge's child and also
 * watches it through a QPointer.
 */
#include "AccessibleRangeExtents.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QPointer>
#include <QRect>

namespace {

// Qt's bridge: the name of its connection to the accessibility bus and the
// path under which it answers for every accessible object (Qt 6.4 to 6.11).
const char *const bridgeConnection = "a11y";
const char *const objectsPath = "/org/a11y/atspi/accessible";
const char *const textInterface = "org.a11y.atspi.Text";

// AT-SPI's coordinate types, as Qt's bridge reads them.
enum CoordType : uint { Screen = 0, Window = 1, Parent = 2 };

QAccessibleInterface *windowOf(QAccessibleInterface *interface)
{
    while (interface && interface->role() != QAccessible::Window
           && interface->role() != QAccessible::Dialog)
        interface = interface->parent();
    return interface;
}

// What Qt's bridge finds at an object path: the application at ".../root",
// otherwise the object of the id the path ends with.
QAccessibleInterface *interfaceAt(const QString &path)
{
    const QString prefix = QLatin1String(objectsPath) + QLatin1Char('/');
    if (!path.startsWith(prefix))
        return nullptr;
    const QString last = path.mid(prefix.size());
    if (last == QLatin1String("root"))
        return QAccessible::queryAccessibleInterface(QCoreApplication::instance());
    bool ok = false;
    // An ending that is not an unsigned number, as in ".../accessible/abc", clears ok and yields
    // null.
    const uint id = last.toUInt(&ok);
    return ok ? QAccessible::accessibleInterface(QAccessible::Id(id)) : nullptr;
}

// The interface must be non-null and have a text interface; handleMessage() checks both. With 5
// characters, -3 to 100 becomes 0 to 5, 2 to -1 becomes 2 to 5, and 4 to 2 is empty.
QList<QVariant> rangeExtents(QAccessibleInterface *interface, int start, int end, uint coordType)
{
    QAccessibleTextInterface *text = interface->textInterface();
    const int count = text->characterCount();
    // Must come before the clamping, which would turn -1 into 0 and make the range empty.
    if (end == -1)
        end = count;
    start = qBound(0, start, count);
    end = qBound(0, end, count);
    if (end <= start)
        return {-1, -1, 0, 0};
    QRect extents;
    for (int offset = start; offset < end; ++offset)
        extents |= text->characterRect(offset);
    QAccessibleInterface *origin = nullptr;
    if (coordType == Window)
        origin = windowOf(interface);
    else if (coordType == Parent)
        origin = interface->parent();
    // Character rectangles are in screen coordinates: x 130 in a window at x 100 becomes 30.
    // Without an origin they stay so, also for an unknown coordinate type.
    if (origin)
        extents.translate(-origin->rect().topLeft());
    return {extents.x(), extents.y(), extents.width(), extents.height()};
}

class RangeExtentsGuard : public QDBusVirtualObject
{
public:
    explicit RangeExtentsGuard(QDBusVirtualObject *bridge) : QDBusVirtualObject(bridge), m_bridge(bridge)
    {
    }

    QString introspect(const QString &path) const override
    {
        return m_bridge ? m_bridge->introspect(path) : QString();
    }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        // The signature test guarantees the three arguments read below by index; a call with other
        // types goes to the bridge.
        if (message.type() == QDBusMessage::MethodCallMessage
            && message.interface() == QLatin1String(textInterface)
            && message.member() == QLatin1String("GetRangeExtents")
            && message.signature() == QLatin1String("iiu")) {
            QAccessibleInterface *interface = interfaceAt(message.path());
            // False tells QtDBus that the message was not handled; no reply has been sent at this
            // point.
            if (!interface || !interface->isValid() || !interface->textInterface())
                return false;
            const QList<QVariant> arguments = message.arguments();
            connection.send(message.createReply(
                rangeExtents(interface, arguments.at(0).toInt(), arguments.at(1).toInt(),
                             arguments.at(2).toUInt())));
            return true;
        }
        return m_bridge && m_bridge->handleMessage(message, connection);
    }

private:
    QPointer<QDBusVirtualObject> m_bridge;
};

void putGuardInFront()
{
    QDBusConnection bus(QString::fromLatin1(bridgeConnection));
    if (!bus.isConnected())
        return;
    const QString path = QLatin1String(objectsPath);
    auto *bridge = qobject_cast<QDBusVirtualObject *>(bus.objectRegisteredAt(path));
    // A guard already in place is left alone, since install() and each activation can queue this
    // again and guards would otherwise stack up.
    if (!bridge || dynamic_cast<RangeExtentsGuard *>(bridge))
        return;
    auto *guard = new RangeExtentsGuard(bridge);
    // The path has to be free before the guard can be registered. If that fails, the bridge is put
    // back, so accessibility goes on without the guard.
    bus.unregisterObject(path, QDBusConnection::UnregisterTree);
    if (!bus.registerVirtualObject(path, guard, QDBusConnection::SubPath)) {
        bus.registerVirtualObject(path, bridge, QDBusConnection::SubPath);
        delete guard;
    }
}

// Qt's bridge registers its object right after it tells the observers that
// accessibility is active.
class BridgeWatch : public QAccessible::ActivationObserver
{
public:
    void accessibilityActiveChanged(bool active) override
    {
        if (active)
            QMetaObject::invokeMethod(QCoreApplication::instance(), &putGuardInFront,
                                      Qt::QueuedConnection);
    }
};

} // namespace

void AccessibleRangeExtents::install()
{
    // The static's initializer runs once, so repeated calls install one observer, which is never
    // deleted.
    static BridgeWatch *const watch = [] {
        auto *observer = new BridgeWatch;
        QAccessible::installActivationObserver(observer);
        return observer;
    }();
    Q_UNUSED(watch);
    // Covers a bridge registered before the observer was installed. Without an application object
    // there is no event loop target, and only the observer triggers the swap.
    if (QCoreApplication::instance())
        QMetaObject::invokeMethod(QCoreApplication::instance(), &putGuardInFront,
                                  Qt::QueuedConnection);
}
