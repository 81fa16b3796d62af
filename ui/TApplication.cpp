#include "TApplication.h"

#include "ProgramIdentity.h"
#include "X11Desktop.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

#include <cmath>

// The classic face has strikes for 96 to 144 dpi only. Qt scales by whole
// factors, floor(dpi / 96), and the form scales itself by the rest, so that
// each pixel of a strike becomes a block of whole device pixels. The policy is
// the program's own: a user's QT_SCALE_FACTOR_ROUNDING_POLICY would give a
// fractional ratio, QT_USE_PHYSICAL_DPI another density than Xft.dpi. This
// serves the bitmap face on every Qt line and goes only with that face.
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
    QGuiApplication::setDesktopFileName(ProgramIdentity::appId());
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

namespace {

bool isMouseButtonOrMove(const QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
        return true;
    default:
        return false;
    }
}

} // namespace

// With a device pixel ratio of 2 or more, a device pixel belongs to the
// form's pixel that holds it. Qt would round the position to the nearest and
// so give the last device pixels of a control's right and bottom edges to its
// neighbour. Returns true when the event was sent again in the form's pixel.
bool TApplication::sendInFormPixel(QObject *window, QMouseEvent *event)
{
    const QPointF at = event->position();
    const QPointF pixel(std::floor(at.x()), std::floor(at.y()));
    if (pixel == at)
        return false;
    const QPointF shift = pixel - at;
    QMouseEvent inPixel(event->type(), pixel, event->scenePosition() + shift,
                        event->globalPosition() + shift, event->button(), event->buttons(),
                        event->modifiers(), event->pointingDevice());
    inPixel.setTimestamp(event->timestamp());
    QCoreApplication::sendEvent(window, &inPixel);
    event->setAccepted(inPixel.isAccepted());
    return true;
}

// The native window exists from the first showing on.
bool TApplication::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_mainForm.get() && event->type() == QEvent::Show) {
        X11Desktop::setIconName(m_mainForm.get(), m_title);
        if (QWindow *window = m_mainForm->windowHandle(); window && window != m_formWindow) {
            m_formWindow = window;
            window->installEventFilter(this);
        }
    }
    if (watched == m_formWindow && isMouseButtonOrMove(event)
        && sendInFormPixel(watched, static_cast<QMouseEvent *>(event)))
        return true;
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
