#include "StartUp.h"

#include "X11Desktop.h"

#include <QtGlobal>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

std::string environment(const char *name)
{
    const char *value = std::getenv(name);
    return value ? value : "";
}

// The platform plugins Qt tries, in its order: QT_QPA_PLATFORM when set,
// otherwise X11, after Wayland in a Wayland session.
std::vector<std::string> platformsToTry()
{
    std::vector<std::string> platforms;
    std::string chosen = environment("QT_QPA_PLATFORM");
    if (chosen.empty()) {
        if (environment("XDG_SESSION_TYPE") == "wayland")
            platforms.push_back("wayland");
        platforms.push_back("xcb");
        return platforms;
    }
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = chosen.find(';', start);
        platforms.push_back(chosen.substr(start, end - start));
        if (end == std::string::npos)
            return platforms;
        start = end + 1;
    }
}

// Why the Wayland compositor cannot be reached, or an empty text when it can.
std::string waylandProblem()
{
    if (!environment("WAYLAND_SOCKET").empty())
        return {}; // a connection handed over by the compositor
    std::string name = environment("WAYLAND_DISPLAY");
    if (name.empty())
        name = "wayland-0";
    std::string path = name;
    if (path.front() != '/') {
        const std::string runtimeDir = environment("XDG_RUNTIME_DIR");
        if (runtimeDir.empty())
            return "cannot connect to Wayland display " + name + " (XDG_RUNTIME_DIR is not set)";
        path = runtimeDir + '/' + name;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return "cannot connect to Wayland display " + name + " (socket path too long)";
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return "cannot connect to Wayland display " + name;
    const bool connected =
        ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return connected ? std::string() : "cannot connect to Wayland display " + name;
}

} // namespace

namespace StartUp {

// Qt aborts the program when none of its platform plugins can start, so
// the displays are tried here first.
std::string displayProblem()
{
    if (environment("DISPLAY").empty() && environment("WAYLAND_DISPLAY").empty()
        && environment("QT_QPA_PLATFORM").empty())
        return "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
    std::string firstProblem;
    for (const std::string &platform : platformsToTry()) {
        std::string problem;
        if (platform == "xcb")
            problem = X11Desktop::connectionProblem();
        else if (platform.compare(0, 7, "wayland") == 0)
            problem = waylandProblem();
        if (problem.empty())
            return {};
        if (firstProblem.empty())
            firstProblem = problem;
    }
    return firstProblem;
}

// A launcher may start the program with standard input, output or error
// closed. The next file or socket opened would then take that number, and a
// port message meant for standard error would be written into it (the X
// connection, for one). /dev/null fills each gap first.
bool fillClosedStandardStreams()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lower numbers are open, so open() returns this one.
        if (open("/dev/null", O_RDWR) != fd)
            return false;
    }
    return true;
}

// A message to a closed pipe is lost, not fatal.
void ignoreBrokenPipes()
{
    std::signal(SIGPIPE, SIG_IGN);
}

// Qt's own scale factors would scale the fixed-pixel form a second time,
// with the bitmap face's glyphs left at their own size.
void dropUserScaling()
{
    for (const char *name : {"QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS",
                             "QT_SCALE_FACTOR_ROUNDING_POLICY"})
        qunsetenv(name);
    // Without Qt's scaling, Xft.dpi (or QT_FONT_DPI) reaches the form as the
    // logical density instead of as a device pixel ratio.
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
}

bool windowCanOpen()
{
    dropUserScaling();
    const std::string problem = displayProblem();
    if (problem.empty())
        return true;
    std::fprintf(stderr, "Project2: cannot open a window: %s\n", problem.c_str());
    return false;
}

} // namespace StartUp
