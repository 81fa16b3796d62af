/*
 * An event filter on each listed widget turns arrow presses into focus moves, and a window-level
 * shortcut clicks a button.
 */
#include "Keyboard.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QShortcut>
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
    // Numeric keypad arrows carry KeypadModifier, so it alone is let through; with Shift, Ctrl or
    // Alt the widget keeps the key.
    if (key->modifiers() & ~Qt::KeypadModifier)
        return false;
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
    const auto count = m_order.size();
    // Adding count keeps the dividend from going negative: with 4 controls, Left at index 0 gives
    // (0 - 1 + 4) % 4 = 3.
    m_order.at((here + step + count) % count)->setFocus(step > 0 ? Qt::TabFocusReason
                                                                 : Qt::BacktabFocusReason);
    return true;
}

void addLetterShortcut(QAbstractButton *button)
{
    // The window is looked up once, here, so the button must already be in its final window.
    auto *shortcut = new QShortcut(button->window());
    shortcut->setKeys({QKeySequence(Qt::Key_E), QKeySequence(Qt::SHIFT | Qt::Key_E),
                       QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key_E)});
    QObject::connect(shortcut, &QShortcut::activated, button, &QAbstractButton::animateClick);
}
