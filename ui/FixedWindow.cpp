/*
 * Sets the window's flags, size and background once, then watches its state through an event
 * filter. setWindowFlags() hides a window that is showing, so construct this before the first
 * show.
 */
#include "FixedWindow.h"

#include <QEvent>
#include <QPalette>
#include <QWidget>

FixedWindow::FixedWindow(QWidget *window, const QSize &clientSize)
    : QObject(window), m_window(window)
{
    window->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                           | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                           | Qt::WindowCloseButtonHint);
    window->setFixedSize(clientSize);

    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, palette.color(QPalette::Button));
    window->setPalette(palette);

    window->installEventFilter(this);
}

bool FixedWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::WindowStateChange) {
        const Qt::WindowStates unwanted = Qt::WindowMaximized | Qt::WindowFullScreen;
        // Only the two unwanted bits are cleared, so a minimised window stays minimised. The state
        // change made here comes back to this filter with neither bit set and ends there.
        if (m_window->windowState() & unwanted)
            m_window->setWindowState(m_window->windowState() & ~unwanted);
    }
    return false;
}
