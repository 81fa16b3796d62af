#include "FormFixture.h"
#include "TApplication.h"

#include <QtTest>

#include <optional>

using Values = std::vector<int>;

namespace {

// The application object as the start-up block drives it, on a recording port.
struct ApplicationFixture
{
    ApplicationFixture() : application(argc, argv) {}

    char name[9] = "Project2";
    char *argv[2] = {name, nullptr};
    int argc = 1;
    RecordingPort port;
    TApplication application;
};

} // namespace

class TestTApplication : public QObject
{
    Q_OBJECT

private slots:
    // The application object's life: the title reaches the main window's icon
    // name, Exit ends the loop with 0 and writes 0 when enabled, and the
    // window goes with the application object.
    void applicationRunsUntilExit()
    {
        std::optional<ApplicationFixture> a;
        a.emplace();
        TApplication &application = a->application;
        RecordingPort &port = a->port;
        application.Initialize();
        application.setTitle("TAVELUN/LPT TEST");
        TForm1 *form = application.CreateForm<TForm1>(port);
        const QPointer<TForm1> window(form);
        QCOMPARE(form->windowIconText(), QString("TAVELUN/LPT TEST"));
        QCOMPARE(form->windowTitle(), QString("TAVELUN/LPT TEST "));
        QVERIFY(port.writes.empty());

        QTimer::singleShot(0, form, [form] {
            QVERIFY(form->isVisible());
            form->cbEnHW->click();
            form->CheckBox1->click();
            form->buExit->click();
        });
        QCOMPARE(application.Run(), 0);
        QCOMPARE(port.writes,
                 (std::vector<RecordingPort::Write>{{888, 16, false}, {888, 0, true}}));
        a.reset();
        QVERIFY(window.isNull());
    }

    // A Wayland compositor finds the window's name and icon through the app
    // id, which must name the installed desktop entry.
    void appIdNamesTheDesktopEntry()
    {
        ApplicationFixture a;
        a.application.Initialize();
        QVERIFY(QFileInfo::exists(QStringLiteral(PROJECT2_DESKTOP_ENTRY)));
        QCOMPARE(QGuiApplication::desktopFileName() + ".desktop",
                 QFileInfo(QStringLiteral(PROJECT2_DESKTOP_ENTRY)).fileName());
        QCOMPARE(QCoreApplication::applicationName(), QString("Project2"));
    }

    void applicationEndsWhenWindowCloses()
    {
        ApplicationFixture a;
        TApplication &application = a.application;
        RecordingPort &port = a.port;
        application.Initialize();
        TForm1 *form = application.CreateForm<TForm1>(port);
        QTimer::singleShot(0, form, [form] {
            form->cbEnHW->click();
            form->CheckBox1->click();
            form->close();
        });
        QCOMPARE(application.Run(), 0);
        QCOMPARE(port.values(), (Values{16}));
    }
};

QTEST_MAIN(TestTApplication)
#include "tst_tapplication.moc"
