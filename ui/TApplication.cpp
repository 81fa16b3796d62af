#include "TApplication.h"

#include "X11IconName.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool environmentSet(const char *name)
{
    const char *value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

} // namespace

TApplication::TApplication(int &argc, char **argv) : m_argc(argc), m_argv(argv) {}

// The form goes before the toolkit's application object.
TApplication::~TApplication()
{
    m_ownedForm.reset();
    m_application.reset();
}

bool TApplication::displayAvailable(int argc, char **argv)
{
    if (environmentSet("DISPLAY") || environmentSet("WAYLAND_DISPLAY")
        || environmentSet("QT_QPA_PLATFORM"))
        return true;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            return true;
    }
    return false;
}

bool TApplication::Initialize()
{
    if (QCoreApplication::instance())
        return true;
    // Qt would otherwise scale a second time by a device pixel ratio taken
    // from Xft.dpi; this must be set before the application object exists.
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    if (!displayAvailable(m_argc, m_argv)) {
        std::fputs("Project2: cannot open a window: no display "
                   "(neither DISPLAY nor WAYLAND_DISPLAY is set)\n",
                   stderr);
        return false;
    }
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
        setX11IconName(m_mainForm->windowHandle(), title);
    }
}

void TApplication::adoptForm(QWidget *form)
{
    if (m_mainForm) {
        form->setParent(m_mainForm, form->windowFlags());
        return;
    }
    m_ownedForm.reset(form);
    m_mainForm = form;
    if (!m_title.isEmpty())
        form->setWindowIconText(m_title);
    form->installEventFilter(this);
}

// The native window exists from the first showing on.
bool TApplication::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_mainForm && event->type() == QEvent::Show && !m_title.isEmpty())
        setX11IconName(m_mainForm->windowHandle(), m_title);
    return QObject::eventFilter(watched, event);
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
