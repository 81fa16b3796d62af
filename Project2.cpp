#include "DataPortController.h"
#include "DesktopNotifier.h"
#include "PpdevPort.h"
#include "TApplication.h"
#include "Unit1.h"

#include <QApplication>
#include <QIcon>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

namespace {

// A launcher may start the program with standard input, output or error
// closed. The next file or socket opened would then take that number, and a
// port message meant for standard error would be written into it (the X
// connection, for one). /dev/null fills each gap first.
bool fillClosedStandardStreams()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lower numbers are open, so open() returns this one.
        if (open("/dev/null", O_RDWR) != fd)
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    if (!fillClosedStandardStreams())
        return EXIT_FAILURE;
    // A message to a closed pipe is lost, not fatal.
    std::signal(SIGPIPE, SIG_IGN);

    DesktopNotifier *desktop = nullptr;
    PpdevPort::Options portOptions;
    portOptions.notify = [&desktop](PpdevPort::Failure failure, const std::string &message,
                                    bool lastWrite) {
        if (desktop)
            desktop->notify(failure, QString::fromStdString(message), lastWrite);
    };
    PpdevPort port(FirstParallelPortAddress, std::move(portOptions));

    TApplication Application(argc, argv);
    if (!Application.Initialize())
        return EXIT_FAILURE;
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
