#include "TApplication.h"

#include "X11Desktop.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

// The classic face has strikes for 96 to 144 dpi only. Qt scales by whole
// factors, floor(dpi / 96), and the form scales itself by the rest, so that
// each pixel of a strike becomes a block of whole device pixels. The policy is
// the program's own: a user's QT_SCALE_FACTOR_ROUNDING_POLICY would give a
// fractional ratio, QT_USE_PHYSICAL_DPI another density than Xft.dpi.
void TApplication::useWholeDevicePixelRatios()
{
    for (const char *name : {"QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS",
                             "QT_SCALE_FACTOR_ROUNDING_POLICY", "QT_USE_PHYSICAL_DPI"})
        qunsetenv(name);
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "1");
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::Floor);
}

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

void TApplication::Initialize()
{
    if (!QCoreApplication::instance()) {
        useWholeDevicePixelRatios();
        m_application = std::make_unique<QApplication>(m_argc, m_argv);
    }
    // The class part of WM_CLASS is the application name, whatever the
    // program file is called; the desktop entry's StartupWMClass relies on it.
    QCoreApplication::setApplicationName(QStringLiteral("Project2"));
    // The app id a Wayland compositor matches with the desktop entry.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.tavelun.Project2"));
}

void TApplication::setTitle(const QString &title)
{
    m_title = title;
    if (m_mainForm) {
        m_mainForm->setWindowIconText(title);
        X11Desktop::setIconName(m_mainForm.get(), m_title);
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
        X11Desktop::setIconName(m_mainForm.get(), m_title);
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
