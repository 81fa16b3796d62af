/*
 * Supplies accessible interfaces for widgets, trying the attached value panel first, then a role
 * stored by setRole, then the control types. A null result leaves the object to Qt's other
 * factories.
 */
#include "AccessibleFactory.h"

#include "AccessibleExtents.h"
#include "BridgeGuard.h"
#include "CaptionPanel.h"
#include "ValueDisplayAccessible.h"
#include "WidgetAccessible.h"

namespace {

const char *const roleProperty = "accessibleRole";

QAccessibleInterface *windowFactory(const QString &, QObject *object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    auto *widget = static_cast<QWidget *>(object);
    if (auto *panel = qobject_cast<CaptionPanel *>(widget); panel && ValueDisplayAccessible::isAttached(panel))
        return new ValueDisplayAccessible(panel);
    const QVariant role = widget->property(roleProperty);
    if (role.isValid())
        return new WidgetAccessible(widget, QAccessible::Role(role.toInt()));
    return AccessibleExtents::controlInterface(widget);
}

} // namespace

void AccessibleFactory::install()
{
    static const bool installed = [] {
        QAccessible::installFactory(windowFactory);
        BridgeGuard::install();
        return true;
    }();
    Q_UNUSED(installed);
}

// Call this before the widget's interface is first queried: Qt caches interfaces, so a later role
// would not replace one already made.
void AccessibleFactory::setRole(QWidget *widget, QAccessible::Role role)
{
    widget->setProperty(roleProperty, int(role));
}
