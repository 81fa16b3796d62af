#include "StartUp.h"

#include "X11Desktop.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QLibraryInfo>
#include <QPluginLoader>
#include <QtGlobal>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

std::string environment(const char *name)
{
    const char *value = std::getenv(name);
    return value ? value : "";
}

std::vector<std::string> split(const std::string &text, char separator)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end - start));
        if (end == std::string::npos)
            return parts;
        start = end + 1;
    }
}

std::string lowerCase(std::string text)
{
    for (char &c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Why the plugin cannot be used, or an empty text when it is installed.
std::string pluginProblem(const std::string &name)
{
    if (StartUp::platformPluginInstalled(name, StartUp::platformPluginFolders()))
        return {};
    std::string problem = "the Qt platform plugin '" + name + "' is not installed";
    const std::string package = StartUp::pluginPackage(name);
    if (!package.empty())
        problem += " (install " + package + ")";
    return problem;
}

// Why the Wayland compositor cannot be reached, or an empty text when it can.
std::string waylandProblem()
{
    if (!environment("WAYLAND_SOCKET").empty())
        return {}; // a connection handed over by the compositor
    std::string problem;
    const int fd = StartUp::connectWaylandDisplay(&problem);
    if (fd >= 0)
        ::close(fd);
    return problem;
}

} // namespace

namespace StartUp {

std::vector<std::string> platformsToTry(const char *qpaPlatform, const char *waylandDisplay,
                                        const char *sessionType)
{
    std::vector<std::string> platforms;
    if (qpaPlatform && *qpaPlatform) {
        for (const std::string &entry : split(qpaPlatform, ';')) {
            if (!platformName(entry).empty())
                platforms.push_back(entry);
        }
        return platforms;
    }
    // Qt 6.4 measured: WAYLAND_DISPLAY set, even empty, puts Wayland first
    // whatever XDG_SESSION_TYPE says.
    if (waylandDisplay || (sessionType && std::string(sessionType) == "wayland"))
        platforms.push_back("wayland");
    platforms.push_back("xcb");
    return platforms;
}

std::string platformName(const std::string &entry)
{
    for (const std::string &part : split(entry, ':')) {
        if (!part.empty())
            return lowerCase(part);
    }
    return {};
}

// Measured with dpkg -S on Debian 12's Qt 6.4.
std::string pluginPackage(const std::string &name)
{
    static const std::pair<const char *, const char *> packages[] = {
        {"xcb", "libqt6gui6"},          {"offscreen", "libqt6gui6"},
        {"minimal", "libqt6gui6"},      {"linuxfb", "libqt6gui6"},
        {"vkkhrdisplay", "libqt6gui6"}, {"wayland", "qt6-wayland"},
        {"wayland-egl", "qt6-wayland"}, {"vnc", "qt6-qpa-plugins"},
        {"eglfs", "libqt6opengl6"},     {"minimalegl", "libqt6opengl6"},
    };
    for (const auto &[plugin, package] : packages) {
        if (name == plugin)
            return package;
    }
    return {};
}

std::vector<std::string> platformPluginFolders()
{
    std::vector<std::string> folders;
    const std::string platformPluginPath = environment("QT_QPA_PLATFORM_PLUGIN_PATH");
    if (!platformPluginPath.empty())
        folders.push_back(platformPluginPath);
    for (const std::string &folder : split(environment("QT_PLUGIN_PATH"), ':')) {
        if (!folder.empty())
            folders.push_back(folder + "/platforms");
    }
    folders.push_back(QLibraryInfo::path(QLibraryInfo::PluginsPath).toStdString() + "/platforms");
    // Qt also searches the program's own folder; without an application
    // object its path comes from /proc.
    char program[4096];
    const ssize_t length = ::readlink("/proc/self/exe", program, sizeof program - 1);
    if (length > 0) {
        const std::string path(program, std::size_t(length));
        folders.push_back(path.substr(0, path.rfind('/')) + "/platforms");
    }
    return folders;
}

bool platformPluginInstalled(const std::string &name, const std::vector<std::string> &folders)
{
    const QString key = QString::fromStdString(name);
    for (const std::string &folder : folders) {
        const QDir dir(QString::fromStdString(folder));
        for (const QString &file : dir.entryList(QDir::Files)) {
            if (!file.endsWith(QLatin1String(".so")))
                continue;
            const QPluginLoader plugin(dir.filePath(file));
            const QJsonArray keys =
                plugin.metaData().value(QLatin1String("MetaData")).toObject().value(QLatin1String("Keys")).toArray();
            for (const QJsonValue &declared : keys) {
                if (declared.toString().compare(key, Qt::CaseInsensitive) == 0)
                    return true;
            }
        }
    }
    return false;
}

int connectWaylandDisplay(std::string *problem)
{
    std::string name = environment("WAYLAND_DISPLAY");
    if (name.empty())
        name = "wayland-0";
    std::string path = name;
    if (path.front() != '/') {
        const std::string runtimeDir = environment("XDG_RUNTIME_DIR");
        if (runtimeDir.empty()) {
            *problem = "cannot connect to Wayland display " + name + " (XDG_RUNTIME_DIR is not set)";
            return -1;
        }
        path = runtimeDir + '/' + name;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        *problem = "cannot connect to Wayland display " + name + " (socket path too long)";
        return -1;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    *problem = "cannot connect to Wayland display " + name;
    return -1;
}

// Qt aborts the program when none of its platform plugins can start, so
// each plugin and its display is tried here first.
std::string displayProblem()
{
    const char *qpaPlatform = std::getenv("QT_QPA_PLATFORM");
    if (environment("DISPLAY").empty() && environment("WAYLAND_DISPLAY").empty()
        && environment("QT_QPA_PLATFORM").empty())
        return "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
    const std::vector<std::string> platforms =
        platformsToTry(qpaPlatform, std::getenv("WAYLAND_DISPLAY"), std::getenv("XDG_SESSION_TYPE"));
    if (platforms.empty())
        return "QT_QPA_PLATFORM names no platform plugin";
    std::string firstProblem;
    for (const std::string &platform : platforms) {
        const std::string name = platformName(platform);
        std::string problem = pluginProblem(name);
        if (problem.empty()) {
            if (name == "xcb")
                problem = X11Desktop::connectionProblem();
            else if (name.compare(0, 7, "wayland") == 0)
                problem = waylandProblem();
        }
        if (problem.empty()) {
            // Qt would otherwise try the failed ones first and say so.
            qputenv("QT_QPA_PLATFORM", QByteArray::fromStdString(platform));
            return {};
        }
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
