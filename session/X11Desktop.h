#pragma once

#include <QMargins>
#include <QString>
#include <QtGlobal>

#include <cstdint>
#include <optional>

class QWidget;

// What the program asks of an X11 display beyond Qt, through xcb. Each call
// does nothing (or answers nothing) when the application does not run on
// X11.
namespace X11Desktop {

// Qt sets a window's icon name only as _NET_WM_ICON_NAME; the ICCCM
// WM_ICON_NAME that older window managers and task bars read is set here.
void setIconName(QWidget *window, const QString &name);

// The frame the window manager will give the window, in the window's own
// pixels: creates its native window, asks (_NET_REQUEST_FRAME_EXTENTS) and
// waits for the answer a short while. Nothing when there is no manager that
// answers.
std::optional<QMargins> requestFrameExtents(QWidget *window);

// The frame the window manager has given the window (_NET_FRAME_EXTENTS as
// it is now), in the window's own pixels; nothing before the manager has set
// it.
std::optional<QMargins> frameExtents(QWidget *window);

// _NET_FRAME_EXTENTS, in device pixels, as the window's own pixels: each side
// divided by the device pixel ratio and rounded. Nothing for a side past X's
// coordinates (32767).
std::optional<QMargins> frameInWindowPixels(std::uint32_t left, std::uint32_t top,
                                            std::uint32_t right, std::uint32_t bottom,
                                            qreal devicePixelRatio);

} // namespace X11Desktop
