#pragma once

#include <QRect>

class QAccessibleInterface;
class QObject;
class QWidget;

// Where assistive technologies are told the window's controls are. AT-SPI
// speaks in the screen's device pixels, and Qt's bridge (measured on Qt
// 6.4, 6.8 and 6.11) passes an interface's rect on as it is. Qt's own
// interfaces give Qt's logical pixels, so at a device pixel ratio of 2
// every control would be told at half the place and size it is drawn with,
// and a point a screen magnifier or a mouse review asks about would find the
// wrong control. Every interface in the window therefore gives device
// pixels: the program's own derive from WidgetAccessible, and the labels,
// check boxes and push buttons get interfaces (controlInterface, through
// AccessibleFactory) that stand in for Qt's with the same role, name,
// states, actions and relations. Both can go when Qt's bridge or Qt's
// interfaces give device pixels (tst_accessibleextents at 192 and 288 dpi);
// the roles the factory gives stay.
namespace AccessibleExtents {

// rect, in Qt's logical pixels on widget's screen, in device pixels.
QRect forBridge(const QWidget *widget, const QRect &rect);

// The interface standing in for Qt's for a plain label, a ClassicCheckBox or
// a push button without a menu; nullptr for anything else.
QAccessibleInterface *controlInterface(QObject *object);

} // namespace AccessibleExtents
