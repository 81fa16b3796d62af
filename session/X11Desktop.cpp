/*
 * Talks to the X server over Qt's own xcb connection to give a window its icon name and to learn
 * how wide the window manager's frame around it is. Each entry point first asks for that
 * connection and gives up quietly when Qt runs on another platform. Frame widths come either from
 * a plain read of the property or from a request to the manager followed by a bounded wait. Both
 * paths end in the same conversion from device pixels to Qt's window pixels.
 */
#include "X11Desktop.h"

#include <QGuiApplication>
#include <QThread>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <xcb/xcb.h>

namespace {

// A manager answers within a few milliseconds; one that takes longer is
// treated as one that does not answer.
constexpr std::chrono::milliseconds frameExtentsWait{250};
constexpr std::chrono::milliseconds frameExtentsPoll{2};

// xcb allocates replies with malloc and leaves them to the caller, hence free rather than delete.
template<class Reply>
using ReplyPointer = std::unique_ptr<Reply, decltype(&std::free)>;

xcb_atom_t atom(xcb_connection_t *connection, const char *name)
{
    // The 0 asks the server to create a missing atom, so XCB_ATOM_NONE comes back only when the
    // request itself fails.
    const ReplyPointer<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(connection,
                              xcb_intern_atom(connection, 0, std::uint16_t(std::strlen(name)),
                                              name),
                              nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The 32-bit values of a property, empty when it is not set.
std::vector<std::uint32_t> cardinals(xcb_connection_t *connection, xcb_window_t window,
                                     xcb_atom_t property, xcb_atom_t type, std::uint32_t count)
{
    const ReplyPointer<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, window, property, type, 0, count),
            nullptr),
        &std::free);
    if (!reply || reply->format != 32)
        return {};
    const auto *values = static_cast<const std::uint32_t *>(xcb_get_property_value(reply.get()));
    // The length is in bytes, whereas count in the request is in 32-bit units: 16 bytes give 4
    // values.
    return std::vector<std::uint32_t>(values, values + xcb_get_property_value_length(reply.get()) / 4);
}

// The application's X connection, or null when it does not run on X11.
xcb_connection_t *applicationConnection()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    // The connection stays Qt's; callers must not disconnect it.
    return x11 ? x11->connection() : nullptr;
}

} // namespace

namespace X11Desktop {

void setIconName(QWidget *window, const QString &name)
{
    xcb_connection_t *connection = applicationConnection();
    // winId() would create a native window where none exists, so the handle is checked first.
    if (!connection || name.isEmpty() || !window->windowHandle() || !window->windowHandle()->handle())
        return;
    // WM_ICON_NAME is a STRING property: Latin-1.
    const QByteArray latin1 = name.toLatin1();
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE,
                        static_cast<xcb_window_t>(window->winId()), XCB_ATOM_WM_ICON_NAME,
                        XCB_ATOM_STRING, 8, static_cast<std::uint32_t>(latin1.size()),
                        latin1.constData());
    xcb_flush(connection);
}

std::optional<QMargins> frameInWindowPixels(std::uint32_t left, std::uint32_t top,
                                            std::uint32_t right, std::uint32_t bottom,
                                            qreal devicePixelRatio)
{
    constexpr std::uint32_t largestCoordinate = 32767;
    // Written as a negation so that a NaN ratio is refused too.
    if (left > largestCoordinate || top > largestCoordinate || right > largestCoordinate
        || bottom > largestCoordinate || !(devicePixelRatio >= 1.0))
        return {};
    const auto side = [devicePixelRatio](std::uint32_t extent) {
        // Each side is rounded by itself: 37 device pixels at a ratio of 1.5 are 24.67, so 25.
        return qRound(extent / devicePixelRatio);
    };
    return QMargins(side(left), side(top), side(right), side(bottom));
}

std::optional<QMargins> frameExtents(QWidget *window)
{
    xcb_connection_t *connection = applicationConnection();
    if (!connection || !window->windowHandle() || !window->windowHandle()->handle())
        return {};
    const std::vector<std::uint32_t> frame =
        cardinals(connection, static_cast<xcb_window_t>(window->winId()),
                  atom(connection, "_NET_FRAME_EXTENTS"), XCB_ATOM_CARDINAL, 4);
    if (frame.size() != 4) // left, right, top, bottom
        return {};
    // The property's order differs from the parameters', so the middle two swap: 4, 4, 28, 4 at
    // ratio 2 becomes left 2, top 14, right 2, bottom 2.
    return frameInWindowPixels(frame[0], frame[2], frame[1], frame[3], window->devicePixelRatio());
}

std::optional<QMargins> requestFrameExtents(QWidget *window)
{
    xcb_connection_t *connection = applicationConnection();
    if (!connection)
        return {};
    // Without a handle check, unlike in frameExtents: winId() creates the native window if need
    // be, so the manager can be asked before it is shown.
    const auto id = static_cast<xcb_window_t>(window->winId());

    // The tree is queried only for the root window, which holds the manager's feature list and
    // receives the request.
    const ReplyPointer<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(connection, xcb_query_tree(connection, id), nullptr), &std::free);
    if (!tree)
        return {};
    const xcb_atom_t request = atom(connection, "_NET_REQUEST_FRAME_EXTENTS");
    const xcb_atom_t extents = atom(connection, "_NET_FRAME_EXTENTS");
    const xcb_atom_t supported = atom(connection, "_NET_SUPPORTED");
    const std::vector<std::uint32_t> features =
        cardinals(connection, tree->root, supported, XCB_ATOM_ATOM, 1024);
    // A manager that doesn't list the request would leave the loop below to run its full 250 ms
    // for nothing.
    if (request == XCB_ATOM_NONE
        || std::find(features.begin(), features.end(), request) == features.end())
        return {};

    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = id;
    message.type = request;
    xcb_send_event(connection, 0, tree->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char *>(&message));
    xcb_flush(connection);

    const auto deadline = std::chrono::steady_clock::now() + frameExtentsWait;
    // The property is read at least once, and extents already set end the wait at once. The
    // calling thread sleeps between reads without handling Qt events.
    do {
        const std::vector<std::uint32_t> frame =
            cardinals(connection, id, extents, XCB_ATOM_CARDINAL, 4);
        if (frame.size() == 4) // left, right, top, bottom
            return frameInWindowPixels(frame[0], frame[2], frame[1], frame[3],
                                       window->devicePixelRatio());
        QThread::msleep(static_cast<unsigned long>(frameExtentsPoll.count()));
    } while (std::chrono::steady_clock::now() < deadline);
    return {};
}

} // namespace X11Desktop
