#include "TApplication.h"

#include "PlatformRendering.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#if PROJECT2_HAVE_XCB
#include <xcb/xcb.h>
#endif

namespace {

std::string environment(const char *name)
{
    const char *value = std::getenv(name);
    return value ? value : "";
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

// Why the X display cannot be opened, or an empty text when it can.
std::string x11Problem()
{
    const std::string display = environment("DISPLAY");
    if (display.empty())
        return "DISPLAY is not set";
#if PROJECT2_HAVE_XCB
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    const bool failed = xcb_connection_has_error(connection) != 0;
    xcb_disconnect(connection);
    if (failed)
        return "cannot connect to display " + display;
#endif
    return {};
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

// Qt aborts the program when none of its platform plugins can start, so
// the displays are tried here first. An empty text means a window can be
// opened, or that a plugin other than X11 and Wayland decides for itself.
std::string displayProblem()
{
    if (environment("DISPLAY").empty() && environment("WAYLAND_DISPLAY").empty()
        && environment("QT_QPA_PLATFORM").empty())
        return "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
    std::string firstProblem;
    for (const std::string &platform : platformsToTry()) {
        std::string problem;
        if (platform == "xcb")
            problem = x11Problem();
        else if (platform.compare(0, 7, "wayland") == 0)
            problem = waylandProblem();
        if (problem.empty())
            return {};
        if (firstProblem.empty())
            firstProblem = problem;
    }
    return firstProblem;
}

} // namespace

TApplication::TApplication(int argc, char **argv)
{
    static char defaultName[] = "Project2";
    m_argv[0] = argc > 0 && argv && argv[0] ? argv[0] : defaultName;
}

// The form goes before the toolkit's application object.
TApplication::~TApplication()
{
    m_mainForm.reset();
    m_application.reset();
}

bool TApplication::Initialize()
{
    if (QCoreApplication::instance())
        return true;
    dropUserScaling();
    const std::string problem = displayProblem();
    if (!problem.empty()) {
        std::fprintf(stderr, "Project2: cannot open a window: %s\n", problem.c_str());
        return false;
    }
    preparePlatformRendering();
    m_application = std::make_unique<QApplication>(m_argc, m_argv);
    // The class part of WM_CLASS is the application name, whatever the
    // program file is called; the desktop entry's StartupWMClass relies on it.
    QCoreApplication::setApplicationName(QStringLiteral("Project2"));
    return true;
}

void TApplication::setTitle(const QString &title)
{
    m_title = title;
    if (m_mainForm) {
        m_mainForm->setWindowIconText(title);
        setX11IconName();
    }
}

void TApplication::adoptForm(QWidget *form)
{
    Q_ASSERT(!m_mainForm);
    m_mainForm.reset(form);
    if (!m_title.isEmpty())
        form->setWindowIconText(m_title);
    form->installEventFilter(this);
}

// The native window exists from the first showing on.
bool TApplication::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_mainForm.get() && event->type() == QEvent::Show)
        setX11IconName();
    return QObject::eventFilter(watched, event);
}

// Qt sets a window's icon name only as _NET_WM_ICON_NAME; the ICCCM
// WM_ICON_NAME that older window managers and task bars read stays unset.
void TApplication::setX11IconName()
{
#if PROJECT2_HAVE_XCB
    QWindow *window = m_mainForm ? m_mainForm->windowHandle() : nullptr;
    if (m_title.isEmpty() || QGuiApplication::platformName() != QLatin1String("xcb") || !window
        || !window->handle())
        return;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return;
    // WM_ICON_NAME is a STRING property: Latin-1.
    const QByteArray latin1 = m_title.toLatin1();
    xcb_change_property(x11->connection(), XCB_PROP_MODE_REPLACE,
                        static_cast<xcb_window_t>(window->winId()), XCB_ATOM_WM_ICON_NAME,
                        XCB_ATOM_STRING, 8, static_cast<std::uint32_t>(latin1.size()),
                        latin1.constData());
    xcb_flush(x11->connection());
#endif
}

int TApplication::Run()
{
    if (m_mainForm)
        m_mainForm->show();
    return QCoreApplication::exec();
}

void TApplication::Terminate()
{
    QCoreApplication::exit(0);
}
