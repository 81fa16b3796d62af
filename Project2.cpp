#include "DataPortController.h"
#include "DesktopNotifier.h"
#include "PlatformRendering.h"
#include "PpdevPort.h"
#include "SessionBus.h"
#include "StartUp.h"
#include "TApplication.h"
#include "Unit1.h"

#include <QApplication>
#include <QIcon>

#include <cstdlib>
#include <vector>

int main(int argc, char *argv[])
{
    if (!StartUp::fillClosedStandardStreams())
        return EXIT_FAILURE;
    StartUp::ignoreBrokenPipes();
    StartUp::chooseUtf8Ctype();
    std::vector<int> waylandScales;
    if (!StartUp::windowCanOpen(&waylandScales))
        return EXIT_FAILURE;
    preparePlatformRendering();
    SessionBus::leaveSilentSessionBus();

    DesktopNotifier *desktop = nullptr;
    PpdevPort::Options portOptions;
    portOptions.notify = [&desktop](PpdevPort::Failure failure, const std::string &message,
                                    bool lastWrite) {
        TForm1::portFault(DesktopNotifier::summary(failure, lastWrite));
        if (desktop)
            desktop->notify(failure, QString::fromStdString(message), lastWrite);
    };
    PpdevPort port(FirstParallelPortAddress, std::move(portOptions));

    TApplication Application(argc, argv);
    {
        StartUp::QtPlatformStart platformStart;
        Application.Initialize();
        platformStart.requireScreen();
    }
    DesktopNotifier notifier;
    desktop = &notifier;
    QApplication::setApplicationVersion(QStringLiteral(PROJECT2_VERSION));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/Project2.ico")));
    Application.setTitle(QStringLiteral("TAVELUN/LPT TEST"));
    Application.CreateForm<TForm1>(port);
    const int exitCode = Application.Run();
    desktop = nullptr;
    return exitCode;
}
