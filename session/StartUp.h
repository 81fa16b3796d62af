#pragma once

#include <chrono>
#include <string>
#include <vector>

// What the program does before its application object exists: the process
// is made safe to write diagnostics from, and a window is known to be
// possible before Qt, which would abort, is asked for one.
namespace StartUp {

// Opens /dev/null on each of standard input, output and error that is
// closed; false when that fails.
bool fillClosedStandardStreams();

// Qt needs a UTF-8 character type and, from Qt 6.8 on, says so on standard
// error when the locale gives another (the C and POSIX locales). When it
// does, LC_CTYPE is set to the UTF-8 form of the same locale (or C.UTF-8),
// as Qt would choose itself; every other category keeps its meaning: a
// value of LC_ALL moves to each other LC_ variable.
void chooseUtf8Ctype();

// A write to a pipe whose reader has gone fails instead of ending the
// program.
void ignoreBrokenPipes();

// The user's Qt scale factors are dropped: Qt scales by whole factors only
// (TApplication) and the form by the rest.
void dropUserScaling();

// The platform plugins Qt tries, in its order, each as QT_QPA_PLATFORM
// gives it (a name, then options after ':'): QT_QPA_PLATFORM's list when
// set (a null or empty value is unset), otherwise X11, after Wayland when
// WAYLAND_DISPLAY is set at all or the session type is "wayland".
std::vector<std::string> platformsToTry(const char *qpaPlatform, const char *waylandDisplay,
                                        const char *sessionType);

// The plugin an entry of QT_QPA_PLATFORM names, as Qt reads it: the first
// part between ':', in lower case.
std::string platformName(const std::string &entry);

// The Debian package that ships the named platform plugin, or an empty text
// for a plugin Debian does not ship.
std::string pluginPackage(const std::string &name);

// The folders Qt searches for platform plugins: QT_QPA_PLATFORM_PLUGIN_PATH,
// then "platforms" in each of Qt's library paths.
std::vector<std::string> platformPluginFolders();

// Whether a plugin in one of the folders declares the name among its keys
// (in any case), as Qt matches them. The plugins' metadata is read, none is
// loaded.
bool platformPluginInstalled(const std::string &name, const std::vector<std::string> &folders);

// How long a Wayland compositor has to answer a first round trip before it
// is taken as unreachable.
constexpr std::chrono::milliseconds waylandAnswerTime{1500};

// Why no window can be opened (no display set, or no display of the
// platforms to try can be reached: an X server or a Wayland compositor that
// does not answer, linuxfb without its frame buffer, the Wayland plugin not
// installed), or an empty text when one can. Otherwise QT_QPA_PLATFORM is
// set to what Qt is to try: the platforms up to the first display that
// works, without those that failed, and Wayland only ever alone, as the
// rendering is prepared for it. Whether a plugin loads is Qt's to find out.
// When Wayland is chosen, waylandScales holds its outputs' scales as the
// check found them (none for a connection handed over in WAYLAND_SOCKET);
// otherwise it is empty.
std::string displayProblem(std::vector<int> *waylandScales);

// dropUserScaling, then displayProblem: when there is a problem, one line
// "Project2: cannot open a window: ..." on standard error and false.
bool windowCanOpen(std::vector<int> *waylandScales);

// The reason for the one line when Qt could not start its platform, from
// the messages Qt wrote while trying ("category: text" each) and its fatal
// message: the display it could not open, the platform plugin it could not
// find or load (naming the Debian package to install), or else the first
// line of the fatal message.
std::string qtPlatformProblem(const std::vector<std::string> &messages, const std::string &fatal);

// While it exists, Qt's messages are held back. Qt's fatal message when no
// platform can start becomes the line "Project2: cannot open a window: ..."
// and status 1, where Qt would abort; the messages held are passed on when
// it goes, but for Qt's words on the plugins it passed over on its way to
// the one that started. Made around the creation of the application object.
class QtPlatformStart
{
public:
    QtPlatformStart();
    ~QtPlatformStart();
    // Once the application object exists: a platform that started without
    // a screen is a failure as well.
    void requireScreen();
    QtPlatformStart(const QtPlatformStart &) = delete;
    QtPlatformStart &operator=(const QtPlatformStart &) = delete;
};

} // namespace StartUp
