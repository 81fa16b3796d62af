#include "QtPlatformStart.h"

#include "DisplayChoice.h"
#include "OneLine.h"

#include <QGuiApplication>
#include <QString>
#include <QtGlobal>

#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

namespace StartUp {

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
            const std::string package = pluginPackage(QString::fromStdString(name).toLower().toStdString());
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

// Qt writes from its event threads (Wayland's, for one) as well as from
// the main thread; the held messages are the mutex's.
std::mutex heldMutex;
std::vector<HeldMessage> *heldMessages = nullptr;
QtMessageHandler passedHandler = nullptr;

// With the mutex held: the one line from what Qt said. An empty fatal
// message (an exit) makes Qt's last message the reason: what it said
// before it ended the process.
void sayQtProblem(const std::string &fatal)
{
    std::vector<std::string> messages;
    for (const HeldMessage &held : *heldMessages)
        messages.push_back(held.category + ": " + held.text.toStdString());
    std::string problem = StartUp::qtPlatformProblem(messages, fatal);
    if (problem.empty() && !heldMessages->empty())
        problem = heldMessages->back().text.toStdString();
    if (problem.empty())
        problem = "Qt ended the program while starting";
    StartUp::sayCannotOpenWindow(problem);
}

[[noreturn]] void cannotOpenWindow(const std::string &fatal)
{
    const std::lock_guard<std::mutex> lock(heldMutex);
    sayQtProblem(fatal);
    ::_exit(EXIT_FAILURE);
}

// Qt 6.4's AT-SPI bridge answers GetBoundedRanges with a type it never
// registered with D-Bus and says so in two lines at each call (the second
// naming the caller): any client of the accessibility bus could fill
// standard error with them. Can go once every supported Qt registers the
// type.
bool knownNoise(const QString &text)
{
    return text.contains(QLatin1String("QList<QSpiTextRange>"))
        && (text.startsWith(QLatin1String("QDBusMarshaller: ")) || text.startsWith(QLatin1String("QDBusConnection: ")));
}

// Once the start is over, Qt's messages go to the handler that was there
// before, each text once: whatever a peer makes Qt say again and again
// (an assistive technology's queries, for one) is one line; a fatal
// message always goes on. The texts remembered are bounded; past the bound
// every message is passed on.
constexpr std::size_t MostTextsRemembered = 512;
std::set<QString> *textsPassed = nullptr;

void passMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (knownNoise(text))
        return;
    if (type != QtFatalMsg) {
        const std::lock_guard<std::mutex> lock(heldMutex);
        if (!textsPassed)
            textsPassed = new std::set<QString>;
        if (textsPassed->count(text))
            return;
        if (textsPassed->size() < MostTextsRemembered)
            textsPassed->insert(text);
    }
    passedHandler(type, context, text);
}

// Qt's Wayland thread says this, then calls _exit(1) at once: no exit
// handler runs, and a held message would be lost (Qt 6.4; Qt 6.8 gives up on
// the plugin instead). Can go with Qt 6.4 (Debian 12).
bool lastWords(const QString &text)
{
    return text.startsWith(QLatin1String("The Wayland connection broke"))
        || text.startsWith(QLatin1String("The Wayland connection experienced a fatal error"));
}

void holdMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    const std::string category = context.category ? context.category : "";
    if (type == QtFatalMsg)
        cannotOpenWindow(text.toStdString());
    if (lastWords(text)) {
        const std::lock_guard<std::mutex> lock(heldMutex);
        if (heldMessages) {
            StartUp::sayCannotOpenWindow(text.toStdString());
            ::_exit(EXIT_FAILURE);
        }
    }
    {
        const std::lock_guard<std::mutex> lock(heldMutex);
        if (heldMessages) {
            heldMessages->push_back({type, category, text});
            return;
        }
    }
    passMessage(type, context, text); // the start is over
}

// An exit while Qt starts (from any thread) says why in the one line. The
// status stays the one exit was given.
void sayAtExit()
{
    const std::lock_guard<std::mutex> lock(heldMutex);
    if (heldMessages)
        sayQtProblem({});
}

} // namespace

QtPlatformStart::QtPlatformStart()
{
    static const bool registered = std::atexit(sayAtExit) == 0;
    Q_UNUSED(registered);
    {
        const std::lock_guard<std::mutex> lock(heldMutex);
        heldMessages = new std::vector<HeldMessage>;
    }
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
    finish();
}

void QtPlatformStart::finish()
{
    std::vector<HeldMessage> held;
    {
        const std::lock_guard<std::mutex> lock(heldMutex);
        if (!heldMessages)
            return;
        qInstallMessageHandler(passMessage);
        held.swap(*heldMessages);
        delete heldMessages;
        heldMessages = nullptr;
    }
    for (const HeldMessage &message : held) {
        // Qt's word on each plugin it passed over in QT_QPA_PLATFORM's
        // list: one started, and the user asked for either.
        if (message.category == "qt.qpa.plugin")
            continue;
        const QMessageLogContext context(nullptr, 0, nullptr, message.category.c_str());
        passMessage(message.type, context, message.text);
    }
}

} // namespace StartUp

