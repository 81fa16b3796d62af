/*
 * Centres a window on the desktop from an event filter on that window. A Show event places it if
 * nothing has done so yet; Move events after that are watched until the frame's size differs from
 * the window's, when the position is worked out once more with the frame included.
 */
#include "WindowPlacement.h"

#include <QEvent>
#include <QScreen>
#include <QWidget>

#include <algorithm>

QPoint centredTopLeft(const QRect &desktop, const QSize &outerSize)
{
    const int left = std::max(0, (desktop.width() - outerSize.width()) / 2);
    const int top = std::max(0, (desktop.height() - outerSize.height()) / 2);
    return desktop.topLeft() + QPoint(left, top);
}

FirstShowCentring::FirstShowCentring(QWidget *window, DesktopGeometry desktop)
    : QObject(window), m_window(window), m_desktop(std::move(desktop))
{
    window->installEventFilter(this);
}

QRect FirstShowCentring::desktop() const
{
    if (m_desktop)
        return m_desktop();
    return m_window->screen()->virtualGeometry();
}

bool FirstShowCentring::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_window)
        return false;
    if (event->type() == QEvent::Show && !m_placed) {
        m_placed = true;
        m_window->move(centredTopLeft(desktop(), m_window->frameGeometry().size()));
    } else if (event->type() == QEvent::Move && m_placed && !m_frameSeen) {
        const QRect frame = m_window->frameGeometry();
        if (frame.size() != m_window->size()) {
            // Set before the move, whose own Move event comes back through this filter. On a
            // 1920x1080 desktop a 400x300 window stands at (760, 390); framed as 410x330 it goes
            // to (755, 375).
            m_frameSeen = true;
            const QPoint target = centredTopLeft(desktop(), frame.size());
            if (frame.topLeft() != target)
                m_window->move(target);
        }
    }
    return false;
}
