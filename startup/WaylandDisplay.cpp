#include "WaylandDisplay.h"

#include "Deadline.h"
#include "Environment.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <wayland-client.h>

namespace {

using StartUp::environment;

// The client library writes its complaints about a compositor (a message
// that does not parse, an unknown object) to standard error. While the
// program asks on its own they are its own affair; afterwards they go to
// standard error again, as for Qt's connection.
bool quiet = false;

void libraryLog(const char *format, va_list arguments)
{
    if (!quiet)
        std::vfprintf(stderr, format, arguments);
}

struct Globals
{
    bool compositor = false;
    std::vector<wl_output *> outputs;
};

// Qt binds every wl_output as it starts: a compositor that stops reading
// then (one that announces thousands) would hold it, where the check can
// still pass over to X11. The outputs are bound here as well, their events
// left unread.
void registryGlobal(void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t)
{
    auto *globals = static_cast<Globals *>(data);
    if (std::strcmp(interface, wl_compositor_interface.name) == 0)
        globals->compositor = true;
    if (std::strcmp(interface, wl_output_interface.name) == 0) {
        if (auto *output = static_cast<wl_output *>(wl_registry_bind(registry, name, &wl_output_interface, 1)))
            globals->outputs.push_back(output);
    }
}

void registryGlobalRemove(void *, wl_registry *, uint32_t) {}

const wl_registry_listener registryListener = {registryGlobal, registryGlobalRemove};

void callbackDone(void *data, wl_callback *, uint32_t)
{
    *static_cast<bool *>(data) = true;
}

const wl_callback_listener callbackListener = {callbackDone};

// Sends what is queued with a wl_display.sync and handles events until the
// compositor has answered it; false on an error or when the budget is
// spent.
bool roundTrip(wl_display *display, Deadline::Budget &budget)
{
    bool done = false;
    wl_callback *callback = wl_display_sync(display);
    if (!callback)
        return false;
    wl_callback_add_listener(callback, &callbackListener, &done);
    const int fd = wl_display_get_fd(display);
    bool ok = true;
    while (ok && !done) {
        if (wl_display_prepare_read(display) != 0) {
            ok = wl_display_dispatch_pending(display) >= 0;
            continue;
        }
        int flushed;
        while ((flushed = wl_display_flush(display)) < 0 && errno == EAGAIN) {
            if (!Deadline::await(fd, POLLOUT, budget))
                break;
        }
        if (flushed < 0 || !Deadline::await(fd, POLLIN, budget)) {
            wl_display_cancel_read(display);
            ok = false;
            break;
        }
        ok = wl_display_read_events(display) >= 0 && wl_display_dispatch_pending(display) >= 0;
    }
    wl_callback_destroy(callback);
    return ok && done;
}

// A unix socket connects at once or not at all: without blocking, a full
// listen queue fails with EAGAIN instead of waiting for room.
int connectSocket(const std::string &path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return -1;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

namespace WaylandDisplay {

std::string socketPath(std::string *problem)
{
    std::string name = environment("WAYLAND_DISPLAY");
    if (name.empty())
        name = "wayland-0";
    if (name.front() == '/')
        return name;
    const std::string runtimeDir = environment("XDG_RUNTIME_DIR");
    if (runtimeDir.empty()) {
        *problem = "cannot connect to Wayland display " + name + " (XDG_RUNTIME_DIR is not set)";
        return {};
    }
    return runtimeDir + '/' + name;
}

std::string problem(std::chrono::milliseconds time)
{
    Deadline::Budget budget(time);
    std::string found;
    const std::string path = socketPath(&found);
    if (path.empty())
        return found;
    std::string name = environment("WAYLAND_DISPLAY");
    if (name.empty())
        name = "wayland-0";
    const int fd = connectSocket(path);
    if (fd < 0)
        return "cannot connect to Wayland display " + name;
    wl_log_set_handler_client(libraryLog);
    quiet = true;
    bool answered = false;
    Globals globals;
    wl_display *display = wl_display_connect_to_fd(fd); // owns fd, even when it fails
    if (wl_registry *registry = display ? wl_display_get_registry(display) : nullptr) {
        wl_registry_add_listener(registry, &registryListener, &globals);
        // The globals, then the compositor's word on the outputs bound.
        answered = roundTrip(display, budget) && roundTrip(display, budget);
        for (wl_output *output : globals.outputs)
            wl_output_destroy(output);
        wl_registry_destroy(registry);
    }
    if (display)
        wl_display_disconnect(display);
    quiet = false;
    if (!answered)
        return "the Wayland display " + name + " does not answer";
    // Qt's Wayland plugin makes its surfaces from the wl_compositor global
    // without asking whether there is one: without it, the first window
    // crashes the program (Qt 6.4, measured). Can go when Qt's plugin
    // refuses such a compositor itself.
    if (!globals.compositor)
        return "the Wayland display " + name + " offers no wl_compositor";
    return {};
}

} // namespace WaylandDisplay
