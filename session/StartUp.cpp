#include "StartUp.h"

#include "WaylandOutputs.h"
#include "X11Desktop.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QPluginLoader>
#include <QtGlobal>

#include <cctype>
#include <clocale>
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
#include <langinfo.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <strings.h>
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

// Why Qt would not start on the Wayland compositor, or an empty text when
// it would: the plugin is installed (a fallback after a missing one would
// draw with Wayland's scale factors) and the compositor answers a round trip
// within milliseconds, where Qt's own Wayland start would wait forever.
// The outputs' scales found on the way go to scales.
std::string waylandProblem(const std::string &name, std::vector<int> *scales)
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
    std::string problem;
    if (const auto found = WaylandOutputs::scales(StartUp::waylandAnswerTime, &problem))
        *scales = *found;
    return problem;
}

// Why Qt's linuxfb platform would have no screen: its frame buffer device
// (the option fb=..., or /dev/fb0) cannot be opened. Empty when it can.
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
std::string displayProblem(std::vector<int> *waylandScales)
{
    waylandScales->clear();
    const char *qpaPlatform = std::getenv("QT_QPA_PLATFORM");
    // In a Wayland session Qt tries wayland-0 without WAYLAND_DISPLAY.
    if (environment("DISPLAY").empty() && environment("WAYLAND_DISPLAY").empty()
        && environment("QT_QPA_PLATFORM").empty() && environment("XDG_SESSION_TYPE") != "wayland")
        return "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
    const std::vector<std::string> platforms =
        platformsToTry(qpaPlatform, std::getenv("WAYLAND_DISPLAY"), std::getenv("XDG_SESSION_TYPE"));
    if (platforms.empty())
        return "QT_QPA_PLATFORM names no platform plugin";
    std::string kept;
    bool displayFound = false;
    std::string firstProblem;
    for (const std::string &platform : platforms) {
        const std::string name = platformName(platform);
        const bool wayland = name.compare(0, 7, "wayland") == 0;
        const bool checked = wayland || name == "xcb" || name == "linuxfb";
        // The rendering is prepared for the platform that comes first:
        // Wayland only ever comes alone.
        if ((wayland && !kept.empty()) || (checked && displayFound))
            continue;
        if (checked) {
            const std::string problem = wayland ? waylandProblem(name, waylandScales)
                : name == "xcb"                 ? X11Desktop::connectionProblem()
                                                : frameBufferProblem(platform);
            if (!problem.empty()) {
                if (firstProblem.empty())
                    firstProblem = problem;
                continue;
            }
            displayFound = true;
        }
        kept += (kept.empty() ? "" : ";") + platform;
        if (wayland)
            break;
    }
    if (kept.empty())
        return firstProblem;
    // Qt would otherwise try the failed ones first and say so.
    qputenv("QT_QPA_PLATFORM", QByteArray::fromStdString(kept));
    return {};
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

static bool utf8Codeset()
{
    const char *codeset = nl_langinfo(CODESET);
    return strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "utf8") == 0;
}

void chooseUtf8Ctype()
{
    std::setlocale(LC_ALL, "");
    if (utf8Codeset()) {
        std::setlocale(LC_ALL, "C");
        return;
    }
    // Qt's own choice: the locale without encoding or variant, then C.UTF-8.
    std::string base = std::setlocale(LC_CTYPE, nullptr);
    base = base.substr(0, base.find_first_of(".@"));
    const char *chosen = nullptr;
    for (const std::string &candidate : {base + ".UTF-8", std::string("C.UTF-8"), std::string("C.utf8")}) {
        chosen = std::setlocale(LC_CTYPE, candidate.c_str());
        if (chosen)
            break;
    }
    const std::string ctype = chosen ? chosen : "";
    // Until Qt reads the environment again, the program runs in the C locale.
    std::setlocale(LC_ALL, "C");
    if (ctype.empty())
        return; // no UTF-8 locale at all: Qt says so
    const std::string all = environment("LC_ALL");
    if (!all.empty()) {
        for (const char *category : {"LC_COLLATE", "LC_MESSAGES", "LC_MONETARY", "LC_NUMERIC",
                                     "LC_TIME", "LC_ADDRESS", "LC_IDENTIFICATION",
                                     "LC_MEASUREMENT", "LC_NAME", "LC_PAPER", "LC_TELEPHONE"})
            ::setenv(category, all.c_str(), 1);
        ::unsetenv("LC_ALL");
    }
    ::setenv("LC_CTYPE", ctype.c_str(), 1);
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
}

std::string qtPlatformProblem(const std::vector<std::string> &messages, const std::string &fatal)
{
    // Qt 6.4 and 6.8 word them alike.
    const std::string display = "qt.qpa.xcb: could not connect to display ";
    const std::string notFound = "qt.qpa.plugin: Could not find the Qt platform plugin \"";
    const std::string notLoaded = "qt.qpa.plugin: Could not load the Qt platform plugin \"";
    for (const std::string &message : messages) {
        if (message.compare(0, display.size(), display) == 0)
            return "cannot connect to display " + message.substr(display.size());
    }
    for (const std::string &message : messages) {
        for (const std::string *start : {&notFound, &notLoaded}) {
            if (message.compare(0, start->size(), *start) != 0)
                continue;
            const std::size_t end = message.find('"', start->size());
            if (end == std::string::npos)
                continue;
            const std::string name = message.substr(start->size(), end - start->size());
            const std::string package = pluginPackage(lowerCase(name));
            if (start == &notFound)
                return "the Qt platform plugin '" + name + "' is not installed"
                    + (package.empty() ? "" : " (install " + package + ")");
            return "the Qt platform plugin '" + name + "' cannot be loaded"
                + (package.empty() ? "" : " (reinstall " + package + ")");
        }
    }
    return fatal.substr(0, fatal.find('\n'));
}

namespace {

struct HeldMessage
{
    QtMsgType type;
    std::string category;
    QString text;
};

std::vector<HeldMessage> *heldMessages = nullptr;
QtMessageHandler passedHandler = nullptr;

[[noreturn]] void cannotOpenWindow(const std::string &fatal)
{
    std::vector<std::string> messages;
    for (const HeldMessage &held : *heldMessages)
        messages.push_back(held.category + ": " + held.text.toStdString());
    const std::string problem = StartUp::qtPlatformProblem(messages, fatal);
    std::fprintf(stderr, "Project2: cannot open a window: %s\n", problem.c_str());
    std::fflush(stderr);
    ::_exit(EXIT_FAILURE);
}

void holdMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    const std::string category = context.category ? context.category : "";
    if (type == QtFatalMsg)
        cannotOpenWindow(text.toStdString());
    heldMessages->push_back({type, category, text});
}

} // namespace

QtPlatformStart::QtPlatformStart()
{
    heldMessages = new std::vector<HeldMessage>;
    passedHandler = qInstallMessageHandler(holdMessage);
}

void QtPlatformStart::requireScreen()
{
    // A platform without a screen to show on (linuxfb without a frame
    // buffer, for one) starts all the same.
    if (!QGuiApplication::primaryScreen())
        cannotOpenWindow("the Qt platform '" + QGuiApplication::platformName().toStdString()
                         + "' has no screen");
}

QtPlatformStart::~QtPlatformStart()
{
    qInstallMessageHandler(passedHandler);
    for (const HeldMessage &held : *heldMessages) {
        // Qt's word on each plugin it passed over in QT_QPA_PLATFORM's
        // list: one started, and the user asked for either.
        if (held.category == "qt.qpa.plugin")
            continue;
        const QMessageLogContext context(nullptr, 0, nullptr, held.category.c_str());
        qt_message_output(held.type, context, held.text);
    }
    delete heldMessages;
    heldMessages = nullptr;
}

bool windowCanOpen(std::vector<int> *waylandScales)
{
    dropUserScaling();
    const std::string problem = displayProblem(waylandScales);
    if (problem.empty())
        return true;
    std::fprintf(stderr, "Project2: cannot open a window: %s\n", problem.c_str());
    return false;
}

} // namespace StartUp
