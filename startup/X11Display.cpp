#include "X11Display.h"

#include "ProbeProcess.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <unistd.h>

namespace {

using StartUp::X11Screen;

// The form's colours need 15 bits per pixel or more.
constexpr int leastDepth = 15;

// Reads a fixed-size record at offset when it lies within the reply.
template<class Record>
bool readAt(const unsigned char *reply, std::size_t size, std::size_t offset, Record *record)
{
    if (offset > size || size - offset < sizeof(Record))
        return false;
    std::memcpy(record, reply + offset, sizeof(Record));
    return true;
}

bool isArgb(const xcb_visualtype_t &visual)
{
    return visual._class == XCB_VISUAL_CLASS_TRUE_COLOR && visual.red_mask == 0xff0000
        && visual.green_mask == 0x00ff00 && visual.blue_mask == 0x0000ff;
}

// The root window's AT_SPI_BUS (a STRING), empty when it is not set. The
// screen exists: the setup's walk found it.
std::string accessibilityBus(xcb_connection_t *connection, int screenNumber)
{
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&screens);
    static const char name[] = "AT_SPI_BUS";
    xcb_intern_atom_reply_t *atom =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, sizeof name - 1, name), nullptr);
    std::string address;
    if (atom && atom->atom != XCB_ATOM_NONE) {
        // An address is a short line; more than 4 KiB is none.
        xcb_get_property_reply_t *property = xcb_get_property_reply(
            connection,
            xcb_get_property(connection, 0, screens.data->root, atom->atom, XCB_ATOM_STRING, 0, 1024),
            nullptr);
        if (property && property->format == 8 && property->bytes_after == 0)
            address.assign(static_cast<const char *>(xcb_get_property_value(property)),
                           std::size_t(xcb_get_property_value_length(property)));
        std::free(property);
    }
    std::free(atom);
    return address;
}

// The check's process, holding its connection until Qt's own is up.
std::unique_ptr<ProbeProcess> heldCheck;

// An address is a short line: 4 KiB of property and the screen's numbers.
constexpr std::size_t MostAnswerBytes = 4200;

// In the check's process: xcb_connect waits for the server's answer without
// limit (a socket that accepts and never answers, a full listen queue).
// The answer: "A depth argb" and the accessibility bus's address on the next
// line for a setup that holds together, "M" for one that does not, nothing
// for no connection. A display that will do keeps the process, and its
// connection, until the program ends it. The process can go when libxcb or
// Qt's X11 plugin bounds the connection's set-up.
void connectAndAsk(int answer)
{
    int screenNumber = 0;
    xcb_connection_t *connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection))
        return;
    const xcb_setup_t *setup = xcb_get_setup(connection);
    // xcb has read exactly the length the reply's header gives.
    const std::size_t size = 8 + std::size_t(setup->length) * 4;
    const auto screen =
        StartUp::setupScreen(reinterpret_cast<const unsigned char *>(setup), size, screenNumber);
    std::string told = "M";
    if (screen) {
        told = "A " + std::to_string(screen->depth) + (screen->argbVisual ? " 1\n" : " 0\n");
        if (screen->depth >= leastDepth)
            told += accessibilityBus(connection, screenNumber);
    }
    for (std::size_t written = 0; written < told.size();) {
        const ssize_t n = ::write(answer, told.data() + written, told.size() - written);
        if (n <= 0)
            return;
        written += std::size_t(n);
    }
    if (screen && screen->depth >= leastDepth)
        ProbeProcess::keep(answer);
}

} // namespace

namespace StartUp {

std::optional<X11Screen> setupScreen(const unsigned char *reply, std::size_t size, int screenNumber)
{
    xcb_setup_t setup;
    if (!readAt(reply, size, 0, &setup) || std::size_t(8 + setup.length * 4) > size)
        return std::nullopt;
    size = std::min(size, std::size_t(8) + std::size_t(setup.length) * 4);
    // The vendor, padded to 4 bytes, then the pixmap formats.
    std::size_t offset = sizeof setup + (std::size_t(setup.vendor_len) + 3) / 4 * 4
        + std::size_t(setup.pixmap_formats_len) * sizeof(xcb_format_t);
    if (screenNumber < 0 || screenNumber >= setup.roots_len)
        return std::nullopt;
    for (int index = 0;; ++index) {
        xcb_screen_t screen;
        if (!readAt(reply, size, offset, &screen))
            return std::nullopt;
        offset += sizeof screen;
        X11Screen found;
        found.depth = screen.root_depth;
        for (int d = 0; d < screen.allowed_depths_len; ++d) {
            xcb_depth_t depth;
            if (!readAt(reply, size, offset, &depth))
                return std::nullopt;
            offset += sizeof depth;
            for (int v = 0; v < depth.visuals_len; ++v) {
                xcb_visualtype_t visual;
                if (!readAt(reply, size, offset, &visual))
                    return std::nullopt;
                offset += sizeof visual;
                if (depth.depth == 32 && isArgb(visual))
                    found.argbVisual = true;
            }
        }
        if (index == screenNumber)
            return found;
    }
}

std::string x11DisplayProblem(X11Screen *screen)
{
    const char *display = std::getenv("DISPLAY");
    if (!display || !*display)
        return "DISPLAY is not set";
    closeX11Check();
    auto check = std::make_unique<ProbeProcess>(connectAndAsk);
    const std::optional<std::string> told = check->answer(x11AnswerTime, MostAnswerBytes);
    if (!told || told->empty())
        return std::string("cannot connect to display ") + display;
    if (told->front() != 'A')
        return std::string("cannot connect to display ") + display
            + " (its setup reply does not hold together)";
    X11Screen found;
    const std::size_t lineEnd = told->find('\n');
    if (std::sscanf(told->c_str(), "A %d", &found.depth) != 1 || lineEnd == std::string::npos
        || lineEnd < 2)
        return std::string("cannot connect to display ") + display;
    found.argbVisual = (*told)[lineEnd - 1] == '1';
    if (found.depth < leastDepth)
        return std::string("display ") + display + " shows " + std::to_string(found.depth)
            + " bits per pixel; the window needs 15 or more";
    found.accessibilityBus = told->substr(lineEnd + 1);
    *screen = found;
    heldCheck = std::move(check);
    return {};
}

void closeX11Check()
{
    heldCheck.reset();
}

} // namespace StartUp
