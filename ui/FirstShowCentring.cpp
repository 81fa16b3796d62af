#include "FirstShowCentring.h"

#include "X11Desktop.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <algorithm>

QPoint centredTopLeft(const QRect &desktop, const QSize &outerSize)
{
    const int left = std::max(0, (desktop.width() - outerSize.width()) / 2);
    const int top = std::max(0, (desktop.height() - outerSize.height()) / 2);
    return desktop.topLeft() + QPoint(left, top);
}

FirstShowCentring::FirstShowCentring(QWidget *window, DesktopGeometry desktop,
                                     FrameExtents frameExtents)
    : QObject(window), m_window(window), m_desktop(std::move(desktop)),
      m_frameExtents(frameExtents ? std::move(frameExtents)
                                  : FrameExtents(&X11Desktop::requestFrameExtents))
{
    window->installEventFilter(this);
}

QRect FirstShowCentring::desktop() const
{
    if (m_desktop)
        return m_desktop();
    return m_window->screen()->virtualGeometry();
}

void FirstShowCentring::placeBeforeFirstShow()
{
    if (m_placed)
        return;
    m_placed = true;
    if (const std::optional<QMargins> frame = m_frameExtents(m_window)) {
        // With its native window created, move() places the client area.
        m_window->winId();
        const QSize outer = m_window->size().grownBy(*frame);
        m_window->move(centredTopLeft(desktop(), outer) + QPoint(frame->left(), frame->top()));
        m_frameSeen = true;
        return;
    }
    m_window->move(centredTopLeft(desktop(), m_window->frameGeometry().size()));
}

bool FirstShowCentring::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_window)
        return false;
    if (event->type() == QEvent::Move && m_placed && !m_frameSeen) {
        if (m_window->frameGeometry().size() != m_window->size()) {
            m_frameSeen = true;
            // Once the events of this move are through: a platform may still
            // adjust the position to the frame right after reporting it.
            QTimer::singleShot(0, this, [this] {
                const QRect frame = m_window->frameGeometry();
                const QPoint target = centredTopLeft(desktop(), frame.size());
                if (frame.topLeft() != target)
                    m_window->move(target);
            });
        }
    }
    return false;
}
