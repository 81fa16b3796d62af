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

    DesktopNotifier *desktop = nullptr;
    PpdevPort::Options portOptions;
    portOptions.notify = [&desktop](PpdevPort::Failure failure, const std::string &message,
                                    bool lastWrite) {
        TForm1::portFault(DesktopNotifier::summary(failure, lastWrite));
        if (desktop)
            desktop->notify(failure, QString::fromStdString(message), lastWrite);
    };
    PpdevPort port(FirstParallelPortAddress, std::move(portOptions));

    StartUp::enterStage(StartUp::silentDisplayLine(*display), StartUp::qtStageTime);
    TApplication Application(argc, argv);
    StartUp::QtPlatformStart platformStart;
    Application.Initialize();
    platformStart.requireScreen();
    StartUp::enterStage("cannot open a window: the session bus does not answer", StartUp::qtStageTime);
    DesktopNotifier notifier;
    desktop = &notifier;
    QApplication::setApplicationVersion(QStringLiteral(PROJECT2_VERSION));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/Project2.ico")));
    Application.setTitle(QStringLiteral("TAVELUN/LPT TEST"));
    StartUp::enterStage("cannot open a window: the display or the accessibility bus does not answer",
                        StartUp::qtStageTime);
    Application.CreateForm<TForm1>(port);
    QTimer::singleShot(0, &Application, [&platformStart] {
        platformStart.finish();
        StartUp::startFinished();
    });
    const int exitCode = Application.Run();
    desktop = nullptr;
    return exitCode;
}
