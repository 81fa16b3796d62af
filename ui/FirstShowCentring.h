#pragma once

#include <QMargins>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <functional>
#include <optional>

class QWidget;

// The top-left corner that centres a window of the given outer size on the
// desktop: max(0, (desktop - window) / 2) in each direction, rounded toward
// zero, from the desktop's origin.
QPoint centredTopLeft(const QRect &desktop, const QSize &outerSize);

// Centres a top-level window on the whole virtual desktop at its first
// showing and never again.
//
// The outer size needs the frame, which an X11 window manager adds only when
// the window is mapped. Before mapping, the window asks the manager for the
// frame it will get (_NET_REQUEST_FRAME_EXTENTS) and is placed once, for
// good. Where no manager answers (none running, one without that request,
// other platforms), the window is placed as if it had no frame before it is
// first shown, and moved once more when the first move after framing reveals
// the frame.
class FirstShowCentring : public QObject
{
    Q_OBJECT

public:
    using DesktopGeometry = std::function<QRect()>;
    // The frame the window will get, or nothing when it cannot be known before
    // the window is shown.
    using FrameExtents = std::function<std::optional<QMargins>(QWidget *)>;

    // Without a desktop function, the virtual geometry of the window's screen;
    // without a frame function, the X11 window manager's answer.
    explicit FirstShowCentring(QWidget *window, DesktopGeometry desktop = {},
                               FrameExtents frameExtents = {});

    // Call right before the window is shown; only the first call places it.
    void placeBeforeFirstShow();

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QRect desktop() const;

    QWidget *m_window;
    DesktopGeometry m_desktop;
    FrameExtents m_frameExtents;
    bool m_placed = false;
    bool m_frameSeen = false;
};
