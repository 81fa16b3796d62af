#pragma once

#include <QAccessibleWidget>

// Qt's generic widget interface, its rect in device pixels
// (AccessibleExtents.h).
class WidgetAccessible : public QAccessibleWidget
{
public:
    using QAccessibleWidget::QAccessibleWidget;

    QRect rect() const override;
};
