/*
 * Brings the program up in a fixed order: process set-up and a display check come first, then the
 * port, the Qt application, the notifier and the form, and last the event loop. A fault leaves the
 * form through portFault, goes to the notifier, and reaches the message boxes when the notifier
 * emits undelivered. Failed standard streams or no usable display end the program before any Qt
 * object exists.
 */
#include "ClassicMessageBox.h"
#include "DataPortController.h"
#include "DesktopNotifier.h"
#include "DisplayChoice.h"
#include "PlatformRendering.h"
#include "PpdevPort.h"
#include "ProcessSetUp.h"
#include "QtPlatformStart.h"
#include "SessionBus.h"
#include "StartBound.h"
#include "TApplication.h"
#include "Unit1.h"

#include <QApplication>
#include <QIcon>
#include <QTimer>

#include <cstdlib>
#include <optional>

int main(int argc, char *argv[])
{
    if (!StartUp::fillClosedStandardStreams())
        return EXIT_FAILURE;
    StartUp::boundWholeStart();
    StartUp::ignoreBrokenPipes();
    StartUp::chooseUtf8Ctype();
    const std::optional<StartUp::Display> display = StartUp::windowCanOpen();
    if (!display)
        return EXIT_FAILURE;
    preparePlatformRendering(*display);
    SessionBus::leaveSilentSessionBus();
    SessionBus::leaveSilentAccessibilityBus(display->x11.accessibilityBus);

    // Declared ahead of Application, so it is destroyed after it: locals go in reverse order, and
    // the form works with this same object.
    PpdevPort port(FirstParallelPortAddress);

    StartUp::enterStage(StartUp::silentDisplayLine(*display), StartUp::qtStageTime);
    TApplication Application(argc, argv);
    StartUp::QtPlatformStart platformStart;
    Application.Initialize();
    StartUp::closeX11Check();
    platformStart.requireScreen();
    StartUp::enterStage("cannot open a window: the session bus does not answer", StartUp::qtStageTime);
    DesktopNotifier notifier;
    QApplication::setApplicationVersion(QStringLiteral(PROJECT2_VERSION));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/Project2.ico")));
    Application.setTitle(QStringLiteral("TAVELUN/LPT TEST"));
    StartUp::enterStage("cannot open a window: the display or the accessibility bus does not answer",
                        StartUp::qtStageTime);
    TForm1 *form = Application.CreateForm<TForm1>(port);
    form->listenTo(port);
    QObject::connect(form, &TForm1::portFault, &notifier, &DesktopNotifier::notify);
    auto *faultBoxes = new FaultMessageBoxes(form, form->windowIconText());
    QObject::connect(&notifier, &DesktopNotifier::undelivered, faultBoxes,
                     &FaultMessageBoxes::showFault);
    // A zero timer fires once the event loop runs, so the start counts as finished only then.
    // Capturing platformStart by reference holds because main stays inside Run meanwhile.
    QTimer::singleShot(0, &Application, [&platformStart] {
        platformStart.finish();
        StartUp::startFinished();
    });
    return Application.Run();
}
