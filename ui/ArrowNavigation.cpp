#include "ArrowNavigation.h"

#include <QKeyEvent>
#include <QWidget>

ArrowNavigation::ArrowNavigation(QObject *parent, const QList<QWidget *> &order)
    : QObject(parent), m_order(order)
{
    for (QWidget *widget : m_order)
        widget->installEventFilter(this);
}

bool ArrowNavigation::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    int step = 0;
    switch (key->key()) {
    case Qt::Key_Right:
    case Qt::Key_Down:
        step = 1;
        break;
    case Qt::Key_Left:
    case Qt::Key_Up:
        step = -1;
        break;
    default:
        return false;
    }
    const auto here = m_order.indexOf(qobject_cast<QWidget *>(watched));
    if (here < 0)
        return false;
    // Qt's buttons would follow the Tab chain on any arrow, whatever the
    // modifiers; with Ctrl, Alt or Meta the key is swallowed instead.
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return true;
    const auto count = m_order.size();
    m_order.at((here + step + count) % count)->setFocus(step > 0 ? Qt::TabFocusReason
                                                                 : Qt::BacktabFocusReason);
    return true;
}
