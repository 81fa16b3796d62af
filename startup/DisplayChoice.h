#pragma once

#include "X11Display.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

// The display choice: a window is known to be possible before Qt, which
// would abort or wait for ever, is asked for one.
namespace StartUp {

// The display the window is to open on, as the check found it.
struct Display
{
    std::string platform; // the plugin Qt is to start, as platformName gives it
    X11Screen x11;        // the X screen, when X11 was checked
};

// The platform plugins Qt tries, in its order, each as QT_QPA_PLATFORM
// gives it (a name, then options after ':'): QT_QPA_PLATFORM's list when
// set (a null or empty value is unset; an entry given twice counts once),
// otherwise X11, after Wayland when
// WAYLAND_DISPLAY is set at all or the session type is "wayland"; on such a
// Wayland desktop that XDG_CURRENT_DESKTOP names GNOME, X11 (Xwayland)
// first, then Wayland.
std::vector<std::string> platformsToTry(const char *qpaPlatform, const char *waylandDisplay,
                                        const char *sessionType,
                                        const char *currentDesktop = nullptr);

// The plugin an entry of QT_QPA_PLATFORM names, as Qt reads it: the first
// part between ':', in lower case.
std::string platformName(const std::string &entry);

// The Debian package that ships the named platform plugin (for the Qt the
// program was built with), or an empty text for a plugin Debian does not
// ship.
std::string pluginPackage(const std::string &name);

// The folders Qt searches for platform plugins: QT_QPA_PLATFORM_PLUGIN_PATH,
// then "platforms" in each of Qt's library paths.
std::vector<std::string> platformPluginFolders();

// Whether a plugin in one of the folders declares the name among its keys
// (in any case), as Qt matches them. The plugins' metadata is read, none is
// loaded.
bool platformPluginInstalled(const std::string &name, const std::vector<std::string> &folders);

// How long a Wayland compositor has to answer a first round trip before it
// is taken as unreachable. Qt 6.4's plugin waits for its own first round
// trip without limit; the check can go when Qt's plugin bounds it and
// refuses a compositor without wl_compositor.
constexpr std::chrono::milliseconds waylandAnswerTime{1500};

// Why no window can be opened (no display set, or no display of the
// platforms to try can be reached: an X server or a Wayland compositor that
// does not answer, an X screen of fewer than 15 bits per pixel, linuxfb
// without its frame buffer, the Wayland plugin not installed), or an empty
// text when one can. Otherwise QT_QPA_PLATFORM, which Qt reads, is set to
// what Qt is to try: the platforms up to the first display that works,
// without those that failed; display holds the first of them and what its
// check found.
// Whether a plugin loads is Qt's to find out.
std::string displayProblem(Display *display);

// The line for a display that answered the check and then does not answer
// Qt: "cannot open a window: display :0 does not answer", and so on.
std::string silentDisplayLine(const Display &display);

// displayProblem: when there is a problem, one line
// "Project2: cannot open a window: ..." on standard error and nothing.
std::optional<Display> windowCanOpen();

} // namespace StartUp
