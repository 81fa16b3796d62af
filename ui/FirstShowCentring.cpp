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

// A frame side past this is no frame but a window manager's fault; the
// window is then placed as if it had none.
constexpr qint64 largestFrameSide = 512;

bool saneSide(qint64 side)
{
    return side >= 0 && side <= largestFrameSide;
}

bool saneFrame(const QMargins &frame)
{
    return saneSide(frame.left()) && saneSide(frame.top()) && saneSide(frame.right())
           && saneSide(frame.bottom());
}

// The frame between a window's client area and its outer rectangle, when it
// is sane.
std::optional<QMargins> frameBetween(const QRect &client, const QRect &outer)
{
    const qint64 left = qint64(client.left()) - outer.left();
    const qint64 top = qint64(client.top()) - outer.top();
    const qint64 right = qint64(outer.right()) - client.right();
    const qint64 bottom = qint64(outer.bottom()) - client.bottom();
    if (!saneSide(left) || !saneSide(top) || !saneSide(right) || !saneSide(bottom))
        return {};
    return QMargins(int(left), int(top), int(right), int(bottom));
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
                                     FrameExtents frameExtents, FrameExtents shownFrame)
    : QObject(window), m_window(window), m_monitors(std::move(monitors)),
      m_frameExtents(frameExtents ? std::move(frameExtents)
                                  : FrameExtents(&X11Desktop::requestFrameExtents)),
      m_shownFrame(shownFrame ? std::move(shownFrame) : FrameExtents(&X11Desktop::frameExtents))
{
    m_framePoll.setInterval(framePollInterval);
    connect(&m_framePoll, &QTimer::timeout, this, &FirstShowCentring::pollFrame);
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
    if (const std::optional<QMargins> frame = m_frameExtents(m_window);
        frame && saneFrame(*frame)) {
        // With its native window created, move() places the client area.
        m_window->winId();
        const QSize outer = m_window->size().grownBy(*frame);
        m_window->move(outerTopLeft(outer) + QPoint(frame->left(), frame->top()));
        m_frameSeen = true;
        m_answer = frame;
        return;
    }
    m_window->move(outerTopLeft(m_window->frameGeometry().size()));
}

void FirstShowCentring::placeClientIn(const QMargins &frame)
{
    const QSize size = m_window->size();
    const QPoint client = outerTopLeft(size.grownBy(frame)) + QPoint(frame.left(), frame.top());
    if (m_window->geometry().topLeft() != client)
        m_window->setGeometry(QRect(client, size));
}

void FirstShowCentring::centreFramed()
{
    const QRect client = m_window->geometry();
    const QRect outer = m_window->frameGeometry();
    const std::optional<QMargins> frame = frameBetween(client, outer);
    if (!frame)
        return;
    const QPoint target = outerTopLeft(client.size().grownBy(*frame));
    if (outer.topLeft() != target)
        m_window->move(target);
}

bool FirstShowCentring::frameShown() const
{
    return m_window->frameGeometry().size() != m_window->size();
}

bool FirstShowCentring::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_window || !m_placed)
        return false;
    if (event->type() == QEvent::Show && !m_pollStarted) {
        // Whether a move tells of the frame depends on the manager: kwin
        // frames the window where its client area was asked to be and moves
        // nothing, and mutter at scale 2 answers the request with a frame
        // taller than the one it gives. So the frame the manager has set is
        // watched for a while after the first showing. The watch can go when
        // kwin answers the request and mutter's answer is the frame it draws
        // on the oldest supported release (desktop-kwin-x11.sh and
        // desktop-gnome.sh without it).
        m_pollStarted = true;
        m_framePollDeadline.setRemainingTime(framePollTime);
        m_framePoll.start();
    } else if (event->type() == QEvent::Move && !m_frameSeen && frameShown()) {
        m_frameSeen = true;
        m_framePoll.stop();
        // Once the events of this move are through: a platform may still
        // adjust the position to the frame right after reporting it.
        QTimer::singleShot(0, this, &FirstShowCentring::centreFramed);
    }
    return false;
}

void FirstShowCentring::pollFrame()
{
    if (m_framePollDeadline.hasExpired() || (m_frameSeen && !m_answer)) {
        m_framePoll.stop();
        return;
    }
    const std::optional<QMargins> frame = m_shownFrame(m_window);
    if (m_answer) {
        // The answer stays the manager's frame until it gives another.
        if (!frame || *frame == *m_answer)
            return;
    } else if (!frame) {
        if (frameShown()) {
            m_frameSeen = true;
            m_framePoll.stop();
            centreFramed();
        }
        return;
    }
    m_frameSeen = true;
    m_framePoll.stop();
    // Qt's own frame margins may still be none here (kwin): the client area
    // is placed, by the manager's frame.
    if (saneFrame(*frame))
        placeClientIn(*frame);
}
