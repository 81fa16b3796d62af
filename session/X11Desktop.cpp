#include "X11Desktop.h"

#include <QGuiApplication>
#include <QThread>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <condition_variable>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <xcb/xcb.h>

namespace {

// A manager answers within a few milliseconds; one that takes longer is
// treated as one that does not answer.
constexpr std::chrono::milliseconds frameExtentsWait{250};
constexpr std::chrono::milliseconds frameExtentsPoll{2};

template<class Reply>
using ReplyPointer = std::unique_ptr<Reply, decltype(&std::free)>;

xcb_atom_t atom(xcb_connection_t *connection, const char *name)
{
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
    return std::vector<std::uint32_t>(values, values + xcb_get_property_value_length(reply.get()) / 4);
}

// The application's X connection, or null when it does not run on X11.
xcb_connection_t *applicationConnection()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// An X server answers a connection within milliseconds; one that has not
// answered in this time is taken as unreachable.
constexpr std::chrono::milliseconds connectionAnswerTime{2000};

// xcb_connect waits for the server's answer without limit (a socket that
// accepts and never answers, a full listen queue), so it runs on a thread of
// its own. A server that has not answered in time is unreachable; the thread
// is left to end with the process. Null when there is no connection.
xcb_connection_t *connectWithin(std::chrono::milliseconds time, int *screenNumber)
{
    struct Attempt
    {
        std::mutex mutex;
        std::condition_variable finished;
        xcb_connection_t *connection = nullptr;
        int screenNumber = 0;
        bool done = false;
        bool abandoned = false;
    };
    const auto attempt = std::make_shared<Attempt>();
    std::thread([attempt] {
        int screen = 0;
        xcb_connection_t *connection = xcb_connect(nullptr, &screen);
        const std::lock_guard<std::mutex> lock(attempt->mutex);
        if (attempt->abandoned) {
            xcb_disconnect(connection);
            return;
        }
        attempt->connection = connection;
        attempt->screenNumber = screen;
        attempt->done = true;
        attempt->finished.notify_one();
    }).detach();
    std::unique_lock<std::mutex> lock(attempt->mutex);
    if (!attempt->finished.wait_for(lock, time, [&attempt] { return attempt->done; })) {
        attempt->abandoned = true;
        return nullptr;
    }
    if (xcb_connection_has_error(attempt->connection)) {
        xcb_disconnect(attempt->connection);
        return nullptr;
    }
    if (screenNumber)
        *screenNumber = attempt->screenNumber;
    return attempt->connection;
}

bool hasArgbVisual(xcb_screen_t *screen)
{
    for (auto depths = xcb_screen_allowed_depths_iterator(screen); depths.rem;
         xcb_depth_next(&depths)) {
        if (depths.data->depth != 32)
            continue;
        for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem;
             xcb_visualtype_next(&visuals)) {
            const xcb_visualtype_t *visual = visuals.data;
            if (visual->_class == XCB_VISUAL_CLASS_TRUE_COLOR && visual->red_mask == 0xff0000
                && visual->green_mask == 0x00ff00 && visual->blue_mask == 0x0000ff)
                return true;
        }
    }
    return false;
}

} // namespace

namespace X11Desktop {

bool sixteenBitScreenWithArgbVisual()
{
    int screenNumber = 0;
    xcb_connection_t *connection = connectWithin(connectionAnswerTime, &screenNumber);
    bool result = false;
    if (connection) {
        auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
        for (int i = 0; i < screenNumber && screens.rem; ++i)
            xcb_screen_next(&screens);
        result = screens.rem && screens.data->root_depth == 16 && hasArgbVisual(screens.data);
        xcb_disconnect(connection);
    }
    return result;
}

std::string connectionProblem()
{
    const char *display = std::getenv("DISPLAY");
    if (!display || !*display)
        return "DISPLAY is not set";
    xcb_connection_t *connection = connectWithin(connectionAnswerTime, nullptr);
    if (!connection)
        return std::string("cannot connect to display ") + display;
    xcb_disconnect(connection);
    return {};
}

void setIconName(QWidget *window, const QString &name)
{
    xcb_connection_t *connection = applicationConnection();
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
    if (left > largestCoordinate || top > largestCoordinate || right > largestCoordinate
        || bottom > largestCoordinate || !(devicePixelRatio >= 1.0))
        return {};
    const auto side = [devicePixelRatio](std::uint32_t extent) {
        return qRound(extent / devicePixelRatio);
    };
    return QMargins(side(left), side(top), side(right), side(bottom));
}

std::optional<QMargins> requestFrameExtents(QWidget *window)
{
    xcb_connection_t *connection = applicationConnection();
    if (!connection)
        return {};
    const auto id = static_cast<xcb_window_t>(window->winId());

    const ReplyPointer<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(connection, xcb_query_tree(connection, id), nullptr), &std::free);
    if (!tree)
        return {};
    const xcb_atom_t request = atom(connection, "_NET_REQUEST_FRAME_EXTENTS");
    const xcb_atom_t extents = atom(connection, "_NET_FRAME_EXTENTS");
    const xcb_atom_t supported = atom(connection, "_NET_SUPPORTED");
    const std::vector<std::uint32_t> features =
        cardinals(connection, tree->root, supported, XCB_ATOM_ATOM, 1024);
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
