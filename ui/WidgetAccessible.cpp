#include "WidgetAccessible.h"

#include "AccessibleExtents.h"

QRect WidgetAccessible::rect() const
{
    return AccessibleExtents::forBridge(widget(), QAccessibleWidget::rect());
}
