#pragma once

#include <QList>
#include <QMargins>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QDeadlineTimer>
#include <QSize>
#include <QTimer>

#include <chrono>

#include <functional>
#include <optional>

class QWidget;

// The top-left corner that centres a window of the given outer size on the
// desktop: max(0, (desktop - window) / 2) in each direction, rounded toward
// zero, from the desktop's origin.
QPoint centredTopLeft(const QRect &desktop, const QSize &outerSize);

// The top-left corner for a window whose outer rectangle is `outer`, so that
// its controls can be reached. Where every part of it lies on some monitor, it
// stays where it is, across several monitors too. Otherwise it moves the least
// distance that puts it wholly on the monitor holding most of it (between
// monitors holding as much, none included, the one reached by the shorter
// move, then the earlier one); a window larger than that monitor keeps its
// top-left corner on it.
QPoint keptOnMonitors(const QRect &outer, const QList<QRect> &monitors);

// Centres a top-level window on the whole virtual desktop at its first
// showing and never again. The virtual desktop is the bounding rectangle of
// the monitors; a centred window that would lie partly on no monitor (monitors
// of different shapes) is moved onto one by keptOnMonitors().
//
// The outer size needs the frame, which an X11 window manager adds only when
// the window is mapped. Before mapping, the window asks the manager for the
// frame it will get (_NET_REQUEST_FRAME_EXTENTS) and is placed by its answer.
// Where no manager answers (none running, one without that request, other
// platforms), the window is placed as if it had no frame before it is first
// shown. Either way it is placed once more by the frame it gets, when that
// differs: at the first move after framing, or when the frame the manager
// sets (_NET_FRAME_EXTENTS) within framePollTime of the first showing is
// another than the answer (mutter at scale 2) or comes without a move
// (kwin). A frame with a side of more than 512 px or less than 0 is a window
// manager's fault and is taken as no frame.
class FirstShowCentring : public QObject
{
    Q_OBJECT

public:
    // The geometry of every monitor of the window's virtual desktop.
    using MonitorGeometries = std::function<QList<QRect>()>;
    // The frame the window will get, in the window's own (device-independent)
    // pixels, or nothing when it cannot be known before the window is shown.
    using FrameExtents = std::function<std::optional<QMargins>(QWidget *)>;

    // Without a monitor function, the window's screen and its virtual
    // siblings; without a frame function, the X11 window manager's answer;
    // shownFrame is the frame the shown window has got, nothing until it is
    // known (the X11 window manager's _NET_FRAME_EXTENTS unless given; where
    // it gives nothing, Qt's frame geometry).
    explicit FirstShowCentring(QWidget *window, MonitorGeometries monitors = {},
                               FrameExtents frameExtents = {}, FrameExtents shownFrame = {});

    // Call right before the window is shown; only the first call places it.
    void placeBeforeFirstShow();

    bool eventFilter(QObject *watched, QEvent *event) override;

    static constexpr std::chrono::milliseconds framePollTime{3000};
    static constexpr std::chrono::milliseconds framePollInterval{20};

private:
    QList<QRect> monitors() const;
    QPoint outerTopLeft(const QSize &outerSize) const;
    bool frameShown() const;
    void placeClientIn(const QMargins &frame);
    void centreFramed();
    void pollFrame();

    QWidget *m_window;
    MonitorGeometries m_monitors;
    FrameExtents m_frameExtents;
    FrameExtents m_shownFrame;
    bool m_placed = false;
    bool m_frameSeen = false;
    bool m_pollStarted = false;
    std::optional<QMargins> m_answer;
    QTimer m_framePoll;
    QDeadlineTimer m_framePollDeadline;
};
