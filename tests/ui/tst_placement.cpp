#include "FormFixture.h"
#include "FirstShowCentring.h"

#include <QtTest>

namespace {

// Long enough for a correcting move to have come through (it follows the
// first move after framing in a 0 ms timer).
constexpr int correctionSettleMs = 50;

const QRect fullHd(0, 0, 1920, 1080);

std::optional<QMargins> noAnswer(QWidget *)
{
    return std::nullopt;
}

// Notes every position the window takes once it is shown.
struct MoveLog : QObject
{
    explicit MoveLog(QWidget *window) { window->installEventFilter(this); }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const auto *window = static_cast<QWidget *>(watched);
        if (event->type() == QEvent::Move && window->isVisible())
            positions << window->pos();
        return false;
    }

    QList<QPoint> positions;
};

} // namespace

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
        auto *centring = new FirstShowCentring(&window, [] { return fullHd; }, noAnswer);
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
        auto *centring = new FirstShowCentring(&window, [&desktop] { return desktop; }, noAnswer);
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
        QTest::qWait(correctionSettleMs);
        QCOMPARE(window.frameGeometry().topLeft(), QPoint(10, 20));
    }

    // Where the window manager tells the frame before mapping, the first
    // placement is final: the client area lands inside the centred frame
    // and the window never moves after it is shown, even when the frame it
    // gets differs from the answer (the offscreen frame is 2 px all round).
    void answeredFrameIsPlacedOnce_data()
    {
        QTest::addColumn<QMargins>("answer");
        QTest::addColumn<QPoint>("client");
        QTest::newRow("the frame it gets") << QMargins(2, 2, 2, 2) << QPoint(787, 327);
        QTest::newRow("a title bar 20 px high") << QMargins(1, 20, 1, 1) << QPoint(787, 337);
        QTest::newRow("a wrong answer stands") << QMargins(0, 30, 0, 0) << QPoint(787, 342);
    }

    void answeredFrameIsPlacedOnce()
    {
        QFETCH(QMargins, answer);
        QFETCH(QPoint, client);
        QWidget window;
        window.setFixedSize(346, 425);
        int asked = 0;
        auto *centring = new FirstShowCentring(&window, [] { return fullHd; },
                                               [&asked, answer](QWidget *) {
                                                   ++asked;
                                                   return std::optional<QMargins>(answer);
                                               });
        const MoveLog log(&window);
        centring->placeBeforeFirstShow();
        centring->placeBeforeFirstShow();
        QCOMPARE(asked, 1);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTest::qWait(correctionSettleMs);
        QCOMPARE(window.pos(), client);
        for (const QPoint &position : log.positions)
            QCOMPARE(position, client);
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
