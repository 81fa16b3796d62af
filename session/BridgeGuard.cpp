#include "BridgeGuard.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QHash>
#include <QPointer>
#include <QRect>
#include <QXmlStreamReader>

namespace {

// Qt's bridge: the name of its connection to the accessibility bus and the
// path under which it answers for every accessible object (Qt 6.4 to 6.11).
const char *const bridgeConnection = "a11y";
const char *const objectsPath = "/org/a11y/atspi/accessible";
const char *const textInterface = "org.a11y.atspi.Text";
const char *const propertiesInterface = "org.freedesktop.DBus.Properties";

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
    const uint id = last.toUInt(&ok);
    return ok ? QAccessible::accessibleInterface(QAccessible::Id(id)) : nullptr;
}

QList<QVariant> rangeExtents(QAccessibleInterface *interface, int start, int end, uint coordType)
{
    QAccessibleTextInterface *text = interface->textInterface();
    const int count = text->characterCount();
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
    if (origin)
        extents.translate(-origin->rect().topLeft());
    return {extents.x(), extents.y(), extents.width(), extents.height()};
}

using Signatures = QHash<QString, QString>; // method: the types of its arguments

// The methods' argument types, as the bridge's introspection of one object
// gives them, by interface.
QHash<QString, Signatures> introspected(const QString &xml)
{
    QHash<QString, Signatures> found;
    QXmlStreamReader reader(QStringLiteral("<node>") + xml + QStringLiteral("</node>"));
    QString interface;
    QString method;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isEndElement() && reader.name() == QLatin1String("method"))
            method.clear();
        if (!reader.isStartElement())
            continue;
        const auto attributes = reader.attributes();
        if (reader.name() == QLatin1String("interface")) {
            interface = attributes.value(QLatin1String("name")).toString();
        } else if (reader.name() == QLatin1String("method") && !interface.isEmpty()) {
            method = attributes.value(QLatin1String("name")).toString();
            found[interface][method] = QString(QLatin1String(""));
        } else if (reader.name() == QLatin1String("arg") && !method.isEmpty()
                   && attributes.value(QLatin1String("direction")) != QLatin1String("out")) {
            found[interface][method] += attributes.value(QLatin1String("type"));
        }
    }
    return found;
}

class Guard : public QDBusVirtualObject
{
public:
    explicit Guard(QDBusVirtualObject *bridge) : QDBusVirtualObject(bridge), m_bridge(bridge)
    {
        // Not in the bridge's introspection, and read as blindly.
        m_signatures[QLatin1String(propertiesInterface)] = {
            {QStringLiteral("Get"), QStringLiteral("ss")},
            {QStringLiteral("GetAll"), QStringLiteral("s")},
            {QStringLiteral("Set"), QStringLiteral("ssv")}};
    }

    QString introspect(const QString &path) const override
    {
        return m_bridge ? m_bridge->introspect(path) : QString();
    }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        if (!m_bridge)
            return false;
        if (message.type() != QDBusMessage::MethodCallMessage)
            return m_bridge->handleMessage(message, connection);
        const QString expected = signatureOf(message);
        if (!expected.isNull() && message.signature() != expected) {
            connection.send(message.createErrorReply(
                QDBusError::InvalidArgs,
                QStringLiteral("%1.%2 takes (%3)")
                    .arg(message.interface(), message.member(), expected)));
            return true;
        }
        if (message.interface() == QLatin1String(textInterface)
            && message.member() == QLatin1String("GetRangeExtents")
            && message.signature() == QLatin1String("iiu")) {
            QAccessibleInterface *interface = interfaceAt(message.path());
            if (!interface || !interface->isValid() || !interface->textInterface())
                return false;
            const QList<QVariant> arguments = message.arguments();
            connection.send(message.createReply(
                rangeExtents(interface, arguments.at(0).toInt(), arguments.at(1).toInt(),
                             arguments.at(2).toUInt())));
            return true;
        }
        return m_bridge->handleMessage(message, connection);
    }

private:
    // The argument types the bridge gives for the message's method; a null
    // string for a method it does not name (the bridge answers those
    // itself).
    QString signatureOf(const QDBusMessage &message)
    {
        if (!m_signatures.contains(message.interface())) {
            const auto found = introspected(m_bridge->introspect(message.path()));
            for (auto it = found.cbegin(); it != found.cend(); ++it)
                m_signatures.insert(it.key(), it.value());
        }
        const auto interface = m_signatures.constFind(message.interface());
        if (interface == m_signatures.cend())
            return QString();
        return interface->value(message.member());
    }

    QPointer<QDBusVirtualObject> m_bridge;
    // Filled from the bridge's introspection as interfaces are asked for: an
    // interface's methods are the same on every object that has it.
    QHash<QString, Signatures> m_signatures;
};

void putGuardInFront()
{
    QDBusConnection bus(QString::fromLatin1(bridgeConnection));
    if (!bus.isConnected())
        return;
    const QString path = QLatin1String(objectsPath);
    auto *bridge = qobject_cast<QDBusVirtualObject *>(bus.objectRegisteredAt(path));
    if (!bridge || dynamic_cast<Guard *>(bridge))
        return;
    auto *guard = new Guard(bridge);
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

void BridgeGuard::install()
{
    static BridgeWatch *const watch = [] {
        auto *observer = new BridgeWatch;
        QAccessible::installActivationObserver(observer);
        return observer;
    }();
    Q_UNUSED(watch);
    if (QCoreApplication::instance())
        QMetaObject::invokeMethod(QCoreApplication::instance(), &putGuardInFront,
                                  Qt::QueuedConnection);
}
