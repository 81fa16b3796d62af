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
    preparePlatformRendering(waylandScales);
    SessionBus::leaveSilentSessionBus();

    PpdevPort port(FirstParallelPortAddress);

    TApplication Application(argc, argv);
    {
        StartUp::QtPlatformStart platformStart;
        Application.Initialize();
        platformStart.requireScreen();
    }
    DesktopNotifier notifier;
    QApplication::setApplicationVersion(QStringLiteral(PROJECT2_VERSION));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/Project2.ico")));
    Application.setTitle(QStringLiteral("TAVELUN/LPT TEST"));
    TForm1 *form = Application.CreateForm<TForm1>(port);
    form->listenTo(port);
    QObject::connect(form, &TForm1::portFault, &notifier, &DesktopNotifier::notify);
    return Application.Run();
}
