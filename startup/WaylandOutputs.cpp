#include "WaylandOutputs.h"

#include "Deadline.h"
#include "Environment.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <memory>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <wayland-client.h>

namespace {

using Deadline::Clock;
using Deadline::await;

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

struct Output
{
    wl_output *proxy = nullptr;
    int scale = 1;
};

struct Session
{
    wl_display *display = nullptr;
    wl_registry *registry = nullptr;
    std::vector<std::unique_ptr<Output>> outputs;
    bool compositorFound = false;

    ~Session()
    {
        for (const auto &output : outputs) {
            if (output->proxy)
                wl_output_destroy(output->proxy);
        }
        if (registry)
            wl_registry_destroy(registry);
        if (display)
            wl_display_disconnect(display);
    }
};

void outputGeometry(void *, wl_output *, int32_t, int32_t, int32_t, int32_t, int32_t, const char *,
                    const char *, int32_t)
{
}
void outputMode(void *, wl_output *, uint32_t, int32_t, int32_t, int32_t) {}
void outputDone(void *, wl_output *) {}
void outputScale(void *data, wl_output *, int32_t scale)
{
    static_cast<Output *>(data)->scale = WaylandOutputs::saneScale(scale);
}
void outputName(void *, wl_output *, const char *) {}
void outputDescription(void *, wl_output *, const char *) {}

const wl_output_listener outputListener = {outputGeometry, outputMode, outputDone, outputScale,
                                           outputName, outputDescription};

void registryGlobal(void *data, wl_registry *registry, uint32_t name, const char *interface,
                    uint32_t version)
{
    auto *session = static_cast<Session *>(data);
    if (std::strcmp(interface, wl_compositor_interface.name) == 0)
        session->compositorFound = true;
    if (std::strcmp(interface, wl_output_interface.name) != 0)
        return;
    auto output = std::make_unique<Output>();
    // The scale event came with version 2.
    output->proxy = static_cast<wl_output *>(
        wl_registry_bind(registry, name, &wl_output_interface, std::min<uint32_t>(version, 2)));
    if (!output->proxy)
        return;
    wl_output_add_listener(output->proxy, &outputListener, output.get());
    session->outputs.push_back(std::move(output));
}

void registryGlobalRemove(void *, wl_registry *, uint32_t) {}

const wl_registry_listener registryListener = {registryGlobal, registryGlobalRemove};

void callbackDone(void *data, wl_callback *, uint32_t)
{
    *static_cast<bool *>(data) = true;
}

const wl_callback_listener callbackListener = {callbackDone};

// Sends what is queued with a wl_display.sync and handles events until the
// compositor has answered it; false on an error or when the deadline passes.
bool roundTrip(wl_display *display, Clock::time_point deadline)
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
            if (!await(fd, POLLOUT, deadline))
                break;
        }
        if (flushed < 0 || !await(fd, POLLIN, deadline)) {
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

namespace WaylandOutputs {

int saneScale(int announced)
{
    return announced >= 1 && announced <= largestScale ? announced : 1;
}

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

std::optional<std::vector<int>> scales(std::chrono::milliseconds timeout, std::string *problem)
{
    const Clock::time_point deadline = Clock::now() + timeout;
    const std::string path = socketPath(problem);
    if (path.empty())
        return std::nullopt;
    std::string name = environment("WAYLAND_DISPLAY");
    if (name.empty())
        name = "wayland-0";
    const int fd = connectSocket(path);
    if (fd < 0) {
        *problem = "cannot connect to Wayland display " + name;
        return std::nullopt;
    }
    wl_log_set_handler_client(libraryLog);
    quiet = true;
    bool answered = false;
    bool compositorFound = false;
    std::vector<int> found;
    {
        Session session;
        session.display = wl_display_connect_to_fd(fd); // owns fd, even when it fails
        if (session.display)
            session.registry = wl_display_get_registry(session.display);
        if (session.registry) {
            wl_registry_add_listener(session.registry, &registryListener, &session);
            // The registry's globals, then the outputs' first events.
            answered = roundTrip(session.display, deadline) && roundTrip(session.display, deadline);
        }
        compositorFound = session.compositorFound;
        for (const auto &output : session.outputs)
            found.push_back(output->scale);
    }
    quiet = false;
    if (!answered) {
        *problem = "the Wayland display " + name + " does not answer";
        return std::nullopt;
    }
    // Qt's Wayland plugin makes its surfaces from the wl_compositor global
    // without asking whether there is one: without it, the first window
    // crashes the program (Qt 6.4, measured).
    if (!compositorFound) {
        *problem = "the Wayland display " + name + " offers no wl_compositor";
        return std::nullopt;
    }
    return found;
}

} // namespace WaylandOutputs
