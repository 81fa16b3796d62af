#pragma once

#include <QAccessible>

class QWidget;

// Every accessible interface of the window comes from one factory: the
// value panel's (ValueDisplayAccessible), Qt's generic one with the role a
// widget was given (the form, the title panel, the announcer's status bar
// and notification), and the labels, check boxes and push buttons
// (AccessibleExtents). Anything else keeps Qt's own interface.
namespace AccessibleFactory {

// Installs the factory, and the guard in front of Qt's accessibility bridge
// (BridgeGuard); once, however often it is called.
void install();

// widget's interface is Qt's generic one, in device pixels, with role.
void setRole(QWidget *widget, QAccessible::Role role);

} // namespace AccessibleFactory
