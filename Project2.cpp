#include "PpdevPort.h"
#include "TApplication.h"
#include "Unit1.h"

#include <QApplication>
#include <QIcon>

#include <cstdlib>

int main(int argc, char *argv[])
{
    PpdevPort port;
    TApplication Application(argc, argv);
    if (!Application.Initialize())
        return EXIT_FAILURE;
    QApplication::setApplicationVersion(QStringLiteral(PROJECT2_VERSION));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/Project2.ico")));
    Application.setTitle(QStringLiteral("TAVELUN/LPT TEST"));
    Application.CreateForm<TForm1>(port);
    return Application.Run();
}
