// The Wayland display's check at start-up, against fake compositors
// (tests/app/fake-display.py).

#include "WaylandDisplay.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>
#include <string>

class TestWaylandDisplay : public QObject
{
    Q_OBJECT

private slots:
    // Each fake is given one second to answer. problem: what the reason
    // says, empty when the compositor will do.
    void misbehavingCompositor_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("problem");
        const QString silent = QStringLiteral("does not answer");
        QTest::newRow("a compositor with an output") << "wayland-absurd-scale" << QString();
        QTest::newRow("8,000 outputs, then no more reading once they are bound")
            << "wayland-many-outputs" << silent;
        QTest::newRow("no wl_compositor to make surfaces with")
            << "wayland-no-compositor" << QStringLiteral("offers no wl_compositor");
        QTest::newRow("a string longer than its message") << "wayland-long-string" << silent;
        QTest::newRow("a message cut short, then nothing") << "wayland-cut-short" << silent;
        // Bytes keep arriving here, so a limit that started afresh at each read would never run
        // out. A Wayland message header alone is 8 bytes, about 8 seconds at this pace, far past
        // the 3000 ms allowed below.
        QTest::newRow("a right reply, one byte a second") << "wayland-trickle" << silent;
        QTest::newRow("accepts and never answers") << "silent" << silent;
        QTest::newRow("listen queue full") << "full-queue" << QStringLiteral("cannot connect to Wayland display");
    }

    void misbehavingCompositor()
    {
        QFETCH(QString, kind);
        QFETCH(QString, problem);
        const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
        QVERIFY2(!python.isEmpty(), "python3 is not installed (Debian package python3)");
        QTemporaryDir runtime;
        QVERIFY(runtime.isValid());
        const QString socket = runtime.filePath(QStringLiteral("wayland-fake"));
        // Declared after the folder, so it is destroyed first: when a check returns early, the
        // process is ended before its socket's folder is removed.
        QProcess server;
        server.start(python, {QStringLiteral(PROJECT2_FAKE_DISPLAY), kind, socket});
        QVERIFY(server.waitForStarted());
        // The fake needs time to start Python and make its socket. Waiting here, before the clock
        // starts, keeps that time out of the measurement.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(socket).exists(), 10000);

        const QByteArray savedDisplay = qgetenv("WAYLAND_DISPLAY");
        // The value is a full path, which is taken as it is, so XDG_RUNTIME_DIR plays no part.
        qputenv("WAYLAND_DISPLAY", socket.toLocal8Bit());
        QElapsedTimer clock;
        clock.start();
        const std::string reason = WaylandDisplay::problem(std::chrono::milliseconds(1000));
        const qint64 took = clock.elapsed();
        qputenv("WAYLAND_DISPLAY", savedDisplay);
        // Some fakes would never end by themselves. Ending the process before the checks matters
        // because a failed check returns at once.
        server.kill();
        server.waitForFinished();

        // Every string contains the empty string, so a row that expects no problem needs an exact
        // comparison.
        if (problem.isEmpty())
            QCOMPARE(QString::fromStdString(reason), QString());
        else
            QVERIFY2(QString::fromStdString(reason).contains(problem), reason.c_str());
        // One budget for every write and read; the rest is scheduling.
        QVERIFY2(took < 3000, qPrintable(QString::number(took)));
    }

    void socketPath_data()
    {
        QTest::addColumn<QByteArray>("waylandDisplay");
        QTest::addColumn<QByteArray>("runtimeDir");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("problem");
        QTest::newRow("a name in the runtime folder") << QByteArray("wayland-1") << QByteArray("/run/user/7")
                                                     << "/run/user/7/wayland-1" << QString();
        QTest::newRow("unset: wayland-0") << QByteArray() << QByteArray("/run/user/7")
                                          << "/run/user/7/wayland-0" << QString();
        QTest::newRow("a path is taken as it is") << QByteArray("/tmp/w") << QByteArray() << "/tmp/w" << QString();
        // A bare name cannot be placed without a folder: the path comes back empty and the reason
        // names both the display and the variable.
        QTest::newRow("no runtime folder") << QByteArray("wayland-1") << QByteArray() << QString()
                                           << "cannot connect to Wayland display wayland-1 (XDG_RUNTIME_DIR is not set)";
    }

    void socketPath()
    {
        QFETCH(QByteArray, waylandDisplay);
        QFETCH(QByteArray, runtimeDir);
        QFETCH(QString, path);
        QFETCH(QString, problem);
        const QByteArray savedDisplay = qgetenv("WAYLAND_DISPLAY");
        const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("WAYLAND_DISPLAY", waylandDisplay);
        qputenv("XDG_RUNTIME_DIR", runtimeDir);
        std::string found;
        const std::string socket = WaylandDisplay::socketPath(&found);
        qputenv("WAYLAND_DISPLAY", savedDisplay);
        qputenv("XDG_RUNTIME_DIR", savedRuntime);
        // QString compares null and empty as equal, so an empty std::string matches the QString()
        // in the rows.
        QCOMPARE(QString::fromStdString(socket), path);
        QCOMPARE(QString::fromStdString(found), problem);
    }
};

// Creates a QCoreApplication, so the test itself needs no display to run.
QTEST_GUILESS_MAIN(TestWaylandDisplay)
#include "tst_waylanddisplay.moc"
