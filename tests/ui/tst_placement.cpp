#include "FormFixture.h"
#include "WindowPlacement.h"

#include <QtTest>

class TestPlacement : public QObject
{
    Q_OBJECT

private slots:
    void centredTopLeft_data()
    {
        QTest::addColumn<QRect>("desktop");
        QTest::addColumn<QSize>("outer");
        QTest::addColumn<QPoint>("expected");
        QTest::newRow("one full-HD screen") << QRect(0, 0, 1920, 1080) << QSize(352, 451)
                                            << QPoint(784, 314);
        QTest::newRow("two screens side by side: the whole desktop counts")
            << QRect(0, 0, 3840, 1080) << QSize(352, 451) << QPoint(1744, 314);
        QTest::newRow("odd difference rounds toward zero")
            << QRect(0, 0, 1025, 769) << QSize(352, 451) << QPoint(336, 159);
        QTest::newRow("window wider and taller than the desktop")
            << QRect(0, 0, 320, 240) << QSize(352, 451) << QPoint(0, 0);
        QTest::newRow("taller only") << QRect(0, 0, 800, 400) << QSize(352, 451)
                                     << QPoint(224, 0);
        QTest::newRow("desktop not at the origin")
            << QRect(-1920, 0, 3840, 1080) << QSize(352, 451) << QPoint(-176, 314);
    }

    void centredTopLeft()
    {
        QFETCH(QRect, desktop);
        QFETCH(QSize, outer);
        QFETCH(QPoint, expected);
        QCOMPARE(::centredTopLeft(desktop, outer), expected);
    }

    // The outer frame, not the client area, is centred on the given desktop.
    // Placed before the platform has framed it, the window is first centred
    // by its client size, then once more when the frame (2 px here) shows.
    void firstShowCentresTheFrame()
    {
        QWidget window;
        window.setFixedSize(346, 425);
        auto *centring = new FirstShowCentring(&window, [] { return QRect(0, 0, 1920, 1080); });
        centring->placeBeforeFirstShow();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_COMPARE(window.frameGeometry(), QRect(785, 325, 350, 429));
    }

    void neverCentredAgain()
    {
        QWidget window;
        window.setFixedSize(346, 425);
        QRect desktop(0, 0, 1920, 1080);
        auto *centring = new FirstShowCentring(&window, [&desktop] { return desktop; });
        centring->placeBeforeFirstShow();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.move(10, 20);
        QTRY_COMPARE(window.frameGeometry().topLeft(), QPoint(10, 20));
        window.hide();
        desktop = QRect(0, 0, 1280, 1024);
        centring->placeBeforeFirstShow();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTest::qWait(50);
        QCOMPARE(window.frameGeometry().topLeft(), QPoint(10, 20));
    }

    // The window itself starts at its design position and is centred on the
    // screen's virtual desktop when shown.
    void formIsCentredOnTheVirtualDesktop()
    {
        FormFixture f;
        QCOMPARE(f.form.pos(), QPoint(238, 106));
        f.form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.form));
        const QRect desktop = f.form.screen()->virtualGeometry();
        const QRect frame = f.form.frameGeometry();
        QCOMPARE(frame.size(), f.form.size() + QSize(4, 4)); // the offscreen frame: 2 px
        QTRY_COMPARE(f.form.frameGeometry().topLeft(), QPoint((desktop.width() - frame.width()) / 2,
                                         (desktop.height() - frame.height()) / 2));
    }
};

QTEST_MAIN(TestPlacement)
#include "tst_placement.moc"
