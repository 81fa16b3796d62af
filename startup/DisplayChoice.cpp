#include "DisplayChoice.h"

#include "Environment.h"
#include "OneLine.h"
#include "WaylandDisplay.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QPluginLoader>
#include <QtGlobal>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using StartUp::environment;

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

// Why Qt would not start on the Wayland compositor, or an empty text when
// it would: the plugin is installed (a compositor that answers ends the
// list Qt is given, and the X11 after a missing plugin must stay in it) and
// the compositor answers a round trip within milliseconds, where Qt's own
// Wayland start would wait forever.
std::string waylandProblem(const std::string &name)
{
    if (!StartUp::platformPluginInstalled(name, StartUp::platformPluginFolders())) {
        std::string problem = "the Qt platform plugin '" + name + "' is not installed";
        const std::string package = StartUp::pluginPackage(name);
        if (!package.empty())
            problem += " (install " + package + ")";
        return problem;
    }
    if (!environment("WAYLAND_SOCKET").empty())
        return {}; // a connection handed over by the compositor
    return WaylandDisplay::problem(StartUp::waylandAnswerTime);
}

// Why Qt's linuxfb platform would have no screen: its frame buffer device
// (the option fb=..., or /dev/fb0) cannot be opened. Empty when it can. The
// check can go when Qt's linuxfb plugin refuses cleanly without its device.
std::string frameBufferProblem(const std::string &entry)
{
    std::string device = "/dev/fb0";
    for (const std::string &option : split(entry, ':')) {
        if (option.compare(0, 3, "fb=") == 0)
            device = option.substr(3);
    }
    if (::access(device.c_str(), R_OK | W_OK) == 0)
        return {};
    return "no frame buffer (" + device + ")";
}

} // namespace

namespace StartUp {

std::vector<std::string> platformsToTry(const char *qpaPlatform, const char *waylandDisplay,
                                        const char *sessionType, const char *currentDesktop)
{
    std::vector<std::string> platforms;
    if (qpaPlatform && *qpaPlatform) {
        // Qt would try an entry given twice twice (the name in any case,
        // the same options); it is checked once.
        const auto same = [](const std::string &a, const std::string &b) {
            const auto options = [](const std::string &entry) {
                const std::size_t colon = entry.find(':');
                return colon == std::string::npos ? std::string() : entry.substr(colon);
            };
            return platformName(a) == platformName(b) && options(a) == options(b);
        };
        for (const std::string &entry : split(qpaPlatform, ';')) {
            if (!platformName(entry).empty()
                && std::none_of(platforms.begin(), platforms.end(),
                                [&](const std::string &kept) { return same(kept, entry); }))
                platforms.push_back(entry);
        }
        return platforms;
    }
    // Qt 6.4 measured: WAYLAND_DISPLAY set, even empty, puts Wayland first
    // whatever XDG_SESSION_TYPE says.
    const bool wayland = waylandDisplay || (sessionType && std::string(sessionType) == "wayland");
    // GNOME Shell draws no title bar for a Wayland window, and Qt's own then
    // offers maximise to the fixed window whatever its hints say; under
    // Xwayland mutter draws the title bar from them. Qt 5 preferred X11 on
    // GNOME for the same reason. Can go when GNOME Shell decorates a Wayland
    // window from its hints, or Qt's own title bar follows them, on the
    // oldest supported release (tests/app/desktop-gnome.sh without the rule).
    if (wayland && currentDesktop) {
        const std::vector<std::string> desktops = split(currentDesktop, ':');
        if (std::any_of(desktops.begin(), desktops.end(),
                        [](const std::string &name) { return lowerCase(name) == "gnome"; }))
            return {"xcb", "wayland"};
    }
    if (wayland)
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

std::string pluginPackage(const std::string &name)
{
    // Debian's packages of Qt 6's platform plugins, by the name Qt gives.
    // The Wayland plugins moved into the client library's package with Qt
    // 6.10 (its one libqwayland.so serves every Wayland name). The key can go
    // when Debian's oldest supported release ships Qt >= 6.10.
    if (name.compare(0, 7, "wayland") == 0)
        return QT_VERSION >= QT_VERSION_CHECK(6, 10, 0) ? "libqt6waylandclient6" : "qt6-wayland";
    for (const char *gui : {"xcb", "linuxfb", "minimal", "offscreen", "vkkhrdisplay"}) {
        if (name == gui)
            return "libqt6gui6";
    }
    if (name == "eglfs" || name == "minimalegl")
        return "libqt6opengl6";
    if (name == "vnc")
        return "qt6-qpa-plugins";
    return {};
}

std::vector<std::string> platformPluginFolders()
{
    std::vector<std::string> folders;
    const std::string platformPluginPath = environment("QT_QPA_PLATFORM_PLUGIN_PATH");
    if (!platformPluginPath.empty())
        folders.push_back(platformPluginPath);
    for (const QString &folder : QCoreApplication::libraryPaths())
        folders.push_back(folder.toStdString() + "/platforms");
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

// Qt tries the platforms in QT_QPA_PLATFORM's order, passes over a plugin
// it cannot find or load, and aborts when none starts (QtPlatformStart turns
// that into the one line). Its X11 and Wayland starts wait for their display
// without end, and linuxfb without its frame buffer crashes: those displays
// are checked here first, in order, up to the first that works. Other
// platforms are Qt's to try, as listed.
std::string displayProblem(Display *display)
{
    *display = {};
    const char *qpaPlatform = std::getenv("QT_QPA_PLATFORM");
    // In a Wayland session Qt tries wayland-0 without WAYLAND_DISPLAY.
    if (environment("DISPLAY").empty() && environment("WAYLAND_DISPLAY").empty()
        && environment("QT_QPA_PLATFORM").empty() && environment("XDG_SESSION_TYPE") != "wayland")
        return "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
    const std::vector<std::string> platforms =
        platformsToTry(qpaPlatform, std::getenv("WAYLAND_DISPLAY"), std::getenv("XDG_SESSION_TYPE"),
                       std::getenv("XDG_CURRENT_DESKTOP"));
    if (platforms.empty())
        return "QT_QPA_PLATFORM names no platform plugin";
    std::string kept;
    bool displayFound = false;
    std::string firstProblem;
    for (const std::string &platform : platforms) {
        const std::string name = platformName(platform);
        const bool wayland = name.compare(0, 7, "wayland") == 0;
        const bool checked = wayland || name == "xcb" || name == "linuxfb";
        if (checked && displayFound)
            continue;
        if (checked) {
            const std::string problem = wayland ? waylandProblem(name)
                : name == "xcb"                 ? x11DisplayProblem(&display->x11)
                                                : frameBufferProblem(platform);
            if (!problem.empty()) {
                if (firstProblem.empty())
                    firstProblem = problem;
                continue;
            }
            displayFound = true;
        }
        kept += (kept.empty() ? "" : ";") + platform;
    }
    if (kept.empty())
        return firstProblem;
    // Qt would otherwise try the failed ones first and say so.
    qputenv("QT_QPA_PLATFORM", QByteArray::fromStdString(kept));
    display->platform = platformName(kept.substr(0, kept.find(';')));
    return {};
}

std::string silentDisplayLine(const Display &display)
{
    std::string what;
    if (display.platform == "xcb") {
        what = "display " + environment("DISPLAY");
    } else if (display.platform.compare(0, 7, "wayland") == 0) {
        const std::string name = environment("WAYLAND_DISPLAY");
        what = !environment("WAYLAND_SOCKET").empty() ? "the Wayland display in WAYLAND_SOCKET"
            : "the Wayland display " + (name.empty() ? std::string("wayland-0") : name);
    } else {
        what = "the Qt platform '" + display.platform + "'";
    }
    return "cannot open a window: " + what + " does not answer";
}

std::optional<Display> windowCanOpen()
{
    Display display;
    const std::string problem = displayProblem(&display);
    if (problem.empty())
        return display;
    sayCannotOpenWindow(problem);
    return std::nullopt;
}

} // namespace StartUp
