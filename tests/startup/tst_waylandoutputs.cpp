// The compositor asked through the client library: a compositor that
// misbehaves (tests/app/fake-display.py) costs at most the time given and
// never a read past a message.

#include "WaylandOutputs.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>
#include <vector>

// Checks how WaylandOutputs judges a single announced scale, and what it reports after asking a
// whole compositor for its scales. The first needs only a table of numbers. The second starts a
// Python fake for each row, leads the client to it through WAYLAND_DISPLAY and allows it 1000 ms.
// The result is a list of scales or no value at all, in which case the reason text says why. The
// environment is restored and the fake ended before anything is compared, since a failed check
// leaves the function.
Q_DECLARE_METATYPE(std::optional<std::vector<int>>)

class TestWaylandOutputs : public QObject
{
    Q_OBJECT

private slots:
    void saneScale_data()
    {
        QTest::addColumn<int>("announced");
        QTest::addColumn<int>("taken");
        QTest::newRow("1") << 1 << 1;
        QTest::newRow("2") << 2 << 2;
        QTest::newRow("the largest") << WaylandOutputs::largestScale << WaylandOutputs::largestScale;
        // One past the limit gives 1, not the limit: a scale out of range is dropped rather than
        // clamped.
        QTest::newRow("past the largest") << WaylandOutputs::largestScale + 1 << 1;
        QTest::newRow("1000") << 1000 << 1;
        QTest::newRow("INT_MAX") << 2147483647 << 1;
        // Zero and negative scales also fall back to 1, so the result can be used as a factor or
        // divisor.
        QTest::newRow("0") << 0 << 1;
        QTest::newRow("negative") << -2 << 1;
    }

    void saneScale()
    {
        QFETCH(int, announced);
        QFETCH(int, taken);
        QCOMPARE(WaylandOutputs::saneScale(announced), taken);
    }

    // Each fake is asked with one second to answer.
    void misbehavingCompositor_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("answers");
        // Compared only in rows that answer; the others leave it empty.
        QTest::addColumn<std::vector<int>>("scales");
        QTest::addColumn<QString>("problem"); // how the reason ends, when it does not answer
        const QString silent = QStringLiteral("does not answer");
        // The one output still counts: the list holds a single 1, as saneScale gives for the same
        // number, rather than being empty.
        QTest::newRow("scale 2147483647 is taken as 1") << "wayland-absurd-scale" << true
                                                        << std::vector<int>{1} << QString();
        // This fake does reply, yet the result is still no value, and the reason differs from that
        // of a silent one.
        QTest::newRow("no wl_compositor to make surfaces with")
            << "wayland-no-compositor" << false << std::vector<int>{}
            << QStringLiteral("offers no wl_compositor");
        QTest::newRow("a string longer than its message") << "wayland-long-string" << false
                                                          << std::vector<int>{} << silent;
        // Once the fake stops reading, what the client sends can pile up in the socket, so the
        // time limit has to cover writing as well as reading.
        QTest::newRow("8,000 outputs, then no more reading") << "wayland-many-outputs" << false
                                                             << std::vector<int>{} << silent;
        QTest::newRow("a message cut short, then nothing") << "wayland-cut-short" << false
                                                           << std::vector<int>{} << silent;
        QTest::newRow("a right reply, one byte a second") << "wayland-trickle" << false
                                                          << std::vector<int>{} << silent;
        QTest::newRow("accepts and never answers") << "silent" << false << std::vector<int>{}
                                                   << silent;
        // On Linux a blocking connect to a Unix socket with a full queue waits, so connecting must
        // be bounded too. The reason tells this case from a compositor that took the connection
        // and stayed silent.
        QTest::newRow("listen queue full") << "full-queue" << false << std::vector<int>{}
                                           << QStringLiteral("cannot connect to Wayland display");
    }

    void misbehavingCompositor()
    {
        QFETCH(QString, kind);
        QFETCH(bool, answers);
        QFETCH(std::vector<int>, scales);
        QFETCH(QString, problem);
        const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
        QVERIFY2(!python.isEmpty(), "python3 is not installed (Debian package python3)");
        QTemporaryDir runtime;
        QVERIFY(runtime.isValid());
        const QString socket = runtime.filePath(QStringLiteral("wayland-fake"));
        QProcess server;
        server.start(python, {QStringLiteral(PROJECT2_FAKE_DISPLAY), kind, socket});
        QVERIFY(server.waitForStarted());
        // The socket file shows that the fake has got as far as making its socket; Python's
        // start-up is not charged to the client.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(socket).exists(), 10000);

        const QByteArray savedDisplay = qgetenv("WAYLAND_DISPLAY");
        qputenv("WAYLAND_DISPLAY", socket.toLocal8Bit());
        QElapsedTimer clock;
        clock.start();
        std::string reason;
        const std::optional<std::vector<int>> found =
            WaylandOutputs::scales(std::chrono::milliseconds(1000), &reason);
        // Read before the fake is ended, so that waiting for the process does not count.
        const qint64 took = clock.elapsed();
        qputenv("WAYLAND_DISPLAY", savedDisplay);
        server.kill();
        server.waitForFinished();

        // Comes first because it guards the dereference below: if a value was expected and none
        // came, the test ends here. It also tells an empty list from no answer.
        QCOMPARE(found.has_value(), answers);
        // Each row without an answer names a problem, so an empty reason fails here as well.
        if (answers)
            QCOMPARE(*found, scales);
        else
            QVERIFY2(QString::fromStdString(reason).contains(problem), reason.c_str());
        // One deadline for every write and read; the rest is scheduling.
        QVERIFY2(took < 3000, qPrintable(QString::number(took)));
    }
};

QTEST_GUILESS_MAIN(TestWaylandOutputs)
#include "tst_waylandoutputs.moc"
