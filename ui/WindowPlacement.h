#pragma once

#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <functional>

class QWidget;

// The top-left corner that centres a window of the given outer size on the
// desktop: max(0, (desktop - window) / 2) in each direction, rounded toward
// zero, from the desktop's origin.
QPoint centredTopLeft(const QRect &desktop, const QSize &outerSize);

// Centres a top-level window on the whole virtual desktop at its first
// showing and never again. Under X11 the frame is known only once the window
// manager has framed the window: the window is placed before it is first
// shown (before its native window exists, so that the window manager keeps
// the frame's corner where it was asked to be) as if it had no frame, and
// moved once more when the first move after framing reveals the frame.
class FirstShowCentring : public QObject
{
    Q_OBJECT

public:
    using DesktopGeometry = std::function<QRect()>;

    // Without a desktop function, the virtual geometry of the window's screen.
    explicit FirstShowCentring(QWidget *window, DesktopGeometry desktop = {});

    // Call right before the window is shown; only the first call places it.
    void placeBeforeFirstShow();

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QRect desktop() const;

    QWidget *m_window;
    DesktopGeometry m_desktop;
    bool m_placed = false;
    bool m_frameSeen = false;
};
