/*
 * Works out where a window goes at its first showing and moves it there. placeBeforeFirstShow()
 * asks for the coming frame: with an answer one move is enough, without one the window is placed
 * by the size it has and the event filter waits for the frame to appear, then corrects the
 * position. Both ways go through outerTopLeft(), which centres on the monitors' bounding rectangle
 * and then pulls the window onto a monitor if part of it would lie on none.
 */
#include "FirstShowCentring.h"

#include "X11Desktop.h"

#include <QEvent>
#include <QRegion>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <algorithm>

// A 300 by 200 window on a 1920 by 1080 desktop lands at (810, 440) from the desktop's origin. For
// a window larger than the desktop the difference is negative, and the maximum with 0 puts it at
// the origin.
QPoint centredTopLeft(const QRect &desktop, const QSize &outerSize)
{
    const int left = std::max(0, (desktop.width() - outerSize.width()) / 2);
    const int top = std::max(0, (desktop.height() - outerSize.height()) / 2);
    return desktop.topLeft() + QPoint(left, top);
}

namespace {

// The least move along one axis that puts [start, start + length) inside
// [low, high]; a longer span starts at low.
int keptInside(int start, int length, int low, int high)
{
    // high is inclusive, as QRect::right() is, hence the + 1: start 1900 with length 100 and high
    // 1919 becomes 1820. The outer maximum comes last so that low wins for a span that is too
    // long.
    return std::max(low, std::min(start, high - length + 1));
}

QPoint movedOnto(const QRect &outer, const QRect &monitor)
{
    return {keptInside(outer.left(), outer.width(), monitor.left(), monitor.right()),
            keptInside(outer.top(), outer.height(), monitor.top(), monitor.bottom())};
}

qint64 area(const QRect &rect)
{
    return rect.isEmpty() ? 0 : qint64(rect.width()) * rect.height();
}

qint64 squaredDistance(const QPoint &from, const QPoint &to)
{
    const qint64 dx = to.x() - from.x();
    const qint64 dy = to.y() - from.y();
    return dx * dx + dy * dy;
}

} // namespace

QPoint keptOnMonitors(const QRect &outer, const QList<QRect> &monitors)
{
    // What is left after taking away the monitors is the part nobody can see. A region copes with
    // overlapping monitors and with a window spread over several.
    QRegion offMonitors(outer);
    for (const QRect &monitor : monitors)
        offMonitors -= monitor;
    if (offMonitors.isEmpty() || monitors.isEmpty())
        return outer.topLeft();

    const QRect *best = nullptr;
    qint64 bestArea = 0;
    qint64 bestDistance = 0;
    for (const QRect &monitor : monitors) {
        const qint64 held = area(outer & monitor);
        const qint64 distance = squaredDistance(outer.topLeft(), movedOnto(outer, monitor));
        // Strict comparisons keep the earlier monitor on a full tie. When no monitor holds any of
        // the window, the areas are all 0 and the distance alone decides.
        if (!best || held > bestArea || (held == bestArea && distance < bestDistance)) {
            best = &monitor;
            bestArea = held;
            bestDistance = distance;
        }
    }
    return movedOnto(outer, *best);
}

FirstShowCentring::FirstShowCentring(QWidget *window, MonitorGeometries monitors,
                                     FrameExtents frameExtents)
    : QObject(window), m_window(window), m_monitors(std::move(monitors)),
      m_frameExtents(frameExtents ? std::move(frameExtents)
                                  : FrameExtents(&X11Desktop::requestFrameExtents))
{
    window->installEventFilter(this);
}

QList<QRect> FirstShowCentring::monitors() const
{
    if (m_monitors)
        return m_monitors();
    // Under X11 Qt makes a screen of every RandR monitor, so a monitor made
    // by xrandr --setmonitor counts as one.
    QList<QRect> geometries;
    for (const QScreen *screen : m_window->screen()->virtualSiblings())
        geometries << screen->geometry();
    return geometries;
}

QPoint FirstShowCentring::outerTopLeft(const QSize &outerSize) const
{
    const QList<QRect> all = monitors();
    QRect desktop;
    // Uniting with the initial null rectangle yields the monitor itself, so the first pass needs
    // no special case.
    for (const QRect &monitor : all)
        desktop |= monitor;
    return keptOnMonitors(QRect(centredTopLeft(desktop, outerSize), outerSize), all);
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
        m_window->move(outerTopLeft(outer) + QPoint(frame->left(), frame->top()));
        // The frame is already counted in, so eventFilter() has nothing left to correct.
        m_frameSeen = true;
        return;
    }
    // m_frameSeen stays false here, which leaves the correction to eventFilter().
    m_window->move(outerTopLeft(m_window->frameGeometry().size()));
}

bool FirstShowCentring::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_window)
        return false;
    if (event->type() == QEvent::Move && m_placed && !m_frameSeen) {
        // The sizes differ only once a frame is known; moves before that are passed over and the
        // wait goes on.
        if (m_window->frameGeometry().size() != m_window->size()) {
            // Set before the correcting move, so that the move event it causes does not schedule
            // another.
            m_frameSeen = true;
            // Once the events of this move are through: a platform may still
            // adjust the position to the frame right after reporting it.
            QTimer::singleShot(0, this, [this] {
                const QRect frame = m_window->frameGeometry();
                const QPoint target = outerTopLeft(frame.size());
                if (frame.topLeft() != target)
                    m_window->move(target);
            });
        }
    }
    return false;
}
