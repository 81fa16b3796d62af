#pragma once

#include <QString>

class QWindow;

// Qt sets a window's icon name only as _NET_WM_ICON_NAME; the ICCCM
// WM_ICON_NAME that older window managers and task bars read stays unset.
// This sets it too, on X11 only, once the native window exists.
void setX11IconName(QWindow *window, const QString &name);
