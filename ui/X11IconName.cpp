/*
 * Replaces the window's WM_ICON_NAME over Qt's own xcb connection, or does nothing when built
 * without xcb.
 */
#include "X11IconName.h"

#include <QGuiApplication>
#include <QWindow>

#if PROJECT2_HAVE_XCB
#include <xcb/xcb.h>
#endif

void setX11IconName(QWindow *window, const QString &name)
{
#if PROJECT2_HAVE_XCB
    // winId() below would force creation of a missing native window, so handle() is tested first;
    // a call made too early is dropped, not deferred.
    if (QGuiApplication::platformName() != QLatin1String("xcb") || !window || !window->handle())
        return;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return;
    // WM_ICON_NAME is a STRING property: Latin-1.
    const QByteArray latin1 = name.toLatin1();
    xcb_change_property(x11->connection(), XCB_PROP_MODE_REPLACE,
                        static_cast<xcb_window_t>(window->winId()), XCB_ATOM_WM_ICON_NAME,
                        XCB_ATOM_STRING, 8, static_cast<std::uint32_t>(latin1.size()),
                        latin1.constData());
    // xcb buffers requests, so without a flush the change could wait.
    xcb_flush(x11->connection());
#else
    Q_UNUSED(window);
    Q_UNUSED(name);
#endif
}
