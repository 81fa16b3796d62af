#include "FirstShowCentring.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <chrono>

#if PROJECT2_HAVE_XCB
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>
#endif

QPoint centredTopLeft(const QRect &desktop, const QSize &outerSize)
{
    const int left = std::max(0, (desktop.width() - outerSize.width()) / 2);
    const int top = std::max(0, (desktop.height() - outerSize.height()) / 2);
    return desktop.topLeft() + QPoint(left, top);
}

#if PROJECT2_HAVE_XCB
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

} // namespace
#endif

std::optional<QMargins> FirstShowCentring::requestX11FrameExtents(QWidget *window)
{
#if PROJECT2_HAVE_XCB
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return {};
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return {};
    xcb_connection_t *connection = x11->connection();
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
            return QMargins(int(frame[0]), int(frame[2]), int(frame[1]), int(frame[3]));
        QThread::msleep(static_cast<unsigned long>(frameExtentsPoll.count()));
    } while (std::chrono::steady_clock::now() < deadline);
#else
    Q_UNUSED(window);
#endif
    return {};
}

FirstShowCentring::FirstShowCentring(QWidget *window, DesktopGeometry desktop,
                                     FrameExtents frameExtents)
    : QObject(window), m_window(window), m_desktop(std::move(desktop)),
      m_frameExtents(frameExtents ? std::move(frameExtents) : FrameExtents(&requestX11FrameExtents))
{
    window->installEventFilter(this);
}

QRect FirstShowCentring::desktop() const
{
    if (m_desktop)
        return m_desktop();
    return m_window->screen()->virtualGeometry();
}

void FirstShowCentring::placeBeforeFirstShow()
{
    if (m_placed)
        return;
    m_placed = true;
    if (const std::optional<QMargins> frame = m_frameExtents(m_window)) {
        // With its native window created, move() places the client area.
        m_window->winId();
        const QSize outer = m_window->size().grownBy(*frame);
        m_window->move(centredTopLeft(desktop(), outer) + QPoint(frame->left(), frame->top()));
        m_frameSeen = true;
        return;
    }
    m_window->move(centredTopLeft(desktop(), m_window->frameGeometry().size()));
}

bool FirstShowCentring::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_window)
        return false;
    if (event->type() == QEvent::Move && m_placed && !m_frameSeen) {
        if (m_window->frameGeometry().size() != m_window->size()) {
            m_frameSeen = true;
            // Once the events of this move are through: a platform may still
            // adjust the position to the frame right after reporting it.
            QTimer::singleShot(0, this, [this] {
                const QRect frame = m_window->frameGeometry();
                const QPoint target = centredTopLeft(desktop(), frame.size());
                if (frame.topLeft() != target)
                    m_window->move(target);
            });
        }
    }
    return false;
}
