#pragma once

#include <QMargins>
#include <QString>

#include <optional>

class QWidget;

// What the program asks of an X11 display beyond Qt, through xcb. Each call
// does nothing (or answers nothing) when the application does not run on
// X11.
namespace X11Desktop {

// Qt sets a window's icon name only as _NET_WM_ICON_NAME; the ICCCM
// WM_ICON_NAME that older window managers and task bars read is set here.
void setIconName(QWidget *window, const QString &name);

// The frame the window manager will give the window: creates its native
// window, asks (_NET_REQUEST_FRAME_EXTENTS) and waits for the answer a short
// while. Nothing when there is no manager that answers.
std::optional<QMargins> requestFrameExtents(QWidget *window);

} // namespace X11Desktop
