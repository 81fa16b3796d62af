#pragma once

#include <QList>
#include <QObject>

class QWidget;

// Right and Down move the focus to the next control of an explicit list,
// Left and Up to the previous one, wrapping at both ends; with or without
// Shift, as the classic dialog keys do. The list may hold controls that Tab
// skips (the panels). Ctrl or Alt with an arrow belongs to the control, and
// the window's controls do nothing with it: the focus stays.
class ArrowNavigation : public QObject
{
    Q_OBJECT

public:
    ArrowNavigation(QObject *parent, const QList<QWidget *> &order);

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QList<QWidget *> m_order;
};
