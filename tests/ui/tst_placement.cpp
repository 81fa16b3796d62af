#include "FormFixture.h"
#include "FirstShowCentring.h"
#include "X11Desktop.h"

#include <QtTest>

#include <limits>
#include <optional>

namespace {

// Long enough for a correcting move to have come through (it follows the
// first move after framing in a 0 ms timer).
constexpr int correctionSettleMs = 50;

const QRect fullHd(0, 0, 1920, 1080);
// A landscape monitor with a portrait one on its right: a 3000 x 1920 virtual
// desktop whose lower left corner is on no monitor.
const QList<QRect> landscapeBesidePortrait{QRect(0, 0, 1920, 1080), QRect(1920, 0, 1080, 1920)};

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

    // The outer rectangles are those of a 348 x 446 frame (the client at 96
    // dpi in a 1 px border under a 20 px title bar) centred on the bounding
    // rectangle of the monitors, as centredTopLeft() puts it.
    void keptOnMonitors_data()
    {
        QTest::addColumn<QList<QRect>>("monitors");
        QTest::addColumn<QRect>("outer");
        QTest::addColumn<QPoint>("expected");
        const QSize frame(348, 446);
        QTest::newRow("single screen: unchanged")
            << QList{fullHd} << QRect(QPoint(786, 317), frame) << QPoint(786, 317);
        QTest::newRow("two equal side by side: spans both, unchanged")
            << QList{fullHd, QRect(1920, 0, 1920, 1080)} << QRect(QPoint(1746, 317), frame)
            << QPoint(1746, 317);
        QTest::newRow("landscape beside portrait: moved up onto the landscape")
            << landscapeBesidePortrait << QRect(QPoint(1326, 737), frame) << QPoint(1326, 634);
        QTest::newRow("one above another: spans both, unchanged")
            << QList{fullHd, QRect(0, 1080, 1920, 1080)} << QRect(QPoint(786, 857), frame)
            << QPoint(786, 857);
        QTest::newRow("narrow one above a wide one: moved down onto the wide one")
            << QList{QRect(0, 0, 1280, 1024), QRect(0, 1024, 3000, 896)}
            << QRect(QPoint(1326, 737), frame) << QPoint(1326, 1024);
        QTest::newRow("taller than the monitor holding most: top edge on it, left kept")
            << landscapeBesidePortrait << QRect(1300, 360, 400, 1200) << QPoint(1300, 0);
        QTest::newRow("larger than the monitor holding most: top-left corner on it")
            << landscapeBesidePortrait << QRect(500, 360, 2000, 1200) << QPoint(0, 0);
        QTest::newRow("larger than the monitor, wholly on the others: unchanged")
            << QList{fullHd, QRect(1920, 0, 1920, 1080)} << QRect(1000, 100, 2000, 446)
            << QPoint(1000, 100);
        QTest::newRow("portrait at a negative origin, higher than the landscape: moved down")
            << QList{QRect(-1080, -840, 1080, 1920), fullHd} << QRect(QPoint(246, -103), frame)
            << QPoint(246, 0);
        QTest::newRow("left monitor at a negative origin: spans both, unchanged")
            << QList{QRect(-1920, 0, 1920, 1080), fullHd} << QRect(QPoint(-174, 317), frame)
            << QPoint(-174, 317);
        QTest::newRow("centred in a gap: onto the monitor the shorter move reaches")
            << QList{QRect(0, 0, 1000, 1000), QRect(1900, 0, 1100, 1000)}
            << QRect(QPoint(1326, 277), frame) << QPoint(1900, 277);
        QTest::newRow("no monitor known: unchanged")
            << QList<QRect>{} << QRect(QPoint(786, 317), frame) << QPoint(786, 317);
    }

    void keptOnMonitors()
    {
        QFETCH(QList<QRect>, monitors);
        QFETCH(QRect, outer);
        QFETCH(QPoint, expected);
        QCOMPARE(::keptOnMonitors(outer, monitors), expected);
    }

    // The outer frame, not the client area, is centred on the given desktop
    // and kept on a monitor. Placed before the platform has framed it, the
    // window is first placed by its client size, then once more when the
    // frame (2 px here) shows.
    void firstShowCentresTheFrame_data()
    {
        QTest::addColumn<QList<QRect>>("monitors");
        QTest::addColumn<QRect>("frame");
        QTest::newRow("one full-HD screen") << QList{fullHd} << QRect(785, 325, 350, 429);
        QTest::newRow("landscape beside portrait: on the landscape")
            << landscapeBesidePortrait << QRect(1325, 651, 350, 429);
    }

    void firstShowCentresTheFrame()
    {
        QFETCH(QList<QRect>, monitors);
        QFETCH(QRect, frame);
        QWidget window;
        window.setFixedSize(346, 425);
        auto *centring = new FirstShowCentring(&window, [monitors] { return monitors; }, noAnswer);
        centring->placeBeforeFirstShow();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_COMPARE(window.frameGeometry(), frame);
    }

    void neverCentredAgain()
    {
        QWidget window;
        window.setFixedSize(346, 425);
        QRect desktop(0, 0, 1920, 1080);
        auto *centring = new FirstShowCentring(&window, [&desktop] { return QList{desktop}; },
                                               noAnswer);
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
    // The answered frame is what is kept on a monitor.
    void answeredFrameIsPlacedOnce_data()
    {
        QTest::addColumn<QMargins>("answer");
        QTest::addColumn<QList<QRect>>("monitors");
        QTest::addColumn<QPoint>("client");
        QTest::newRow("the frame it gets") << QMargins(2, 2, 2, 2) << QList{fullHd}
                                           << QPoint(787, 327);
        QTest::newRow("a title bar 20 px high") << QMargins(1, 20, 1, 1) << QList{fullHd}
                                                << QPoint(787, 337);
        QTest::newRow("a wrong answer stands") << QMargins(0, 30, 0, 0) << QList{fullHd}
                                               << QPoint(787, 342);
        QTest::newRow("landscape beside portrait: a title bar 20 px high on the landscape")
            << QMargins(1, 20, 1, 1) << landscapeBesidePortrait << QPoint(1327, 654);
    }

    void answeredFrameIsPlacedOnce()
    {
        QFETCH(QMargins, answer);
        QFETCH(QList<QRect>, monitors);
        QFETCH(QPoint, client);
        QWidget window;
        window.setFixedSize(346, 425);
        int asked = 0;
        auto *centring = new FirstShowCentring(&window, [monitors] { return monitors; },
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

    // The frame the manager sets once the window is shown wins over its
    // answer before mapping (mutter at scale 2 answers a taller title bar
    // than it draws): the client area is placed once more, inside the
    // centred frame it got. A frame like the answer, or an insane one,
    // moves nothing.
    void frameGivenAfterShowing_data()
    {
        QTest::addColumn<QMargins>("answer");
        QTest::addColumn<QMargins>("given");
        QTest::addColumn<std::optional<QPoint>>("client"); // nothing: not moved
        QTest::newRow("a shorter title bar than answered")
            << QMargins(0, 44, 0, 0) << QMargins(0, 37, 0, 0) << std::optional(QPoint(787, 346));
        QTest::newRow("sides where none were answered")
            << QMargins(0, 37, 0, 0) << QMargins(4, 37, 4, 4) << std::optional(QPoint(787, 344));
        QTest::newRow("the frame answered")
            << QMargins(0, 37, 0, 0) << QMargins(0, 37, 0, 0) << std::optional<QPoint>();
        QTest::newRow("an insane frame given")
            << QMargins(0, 37, 0, 0) << QMargins(0, 600, 0, 0) << std::optional<QPoint>();
    }

    void frameGivenAfterShowing()
    {
        QFETCH(QMargins, answer);
        QFETCH(QMargins, given);
        QFETCH(std::optional<QPoint>, client);
        QWidget window;
        window.setFixedSize(346, 425);
        int polls = 0;
        // The answer stays on the window for a few polls before the
        // manager sets the frame it gives.
        auto *centring = new FirstShowCentring(
            &window, [] { return QList{fullHd}; },
            [answer](QWidget *) { return std::optional<QMargins>(answer); },
            [&polls, answer, given](QWidget *) {
                return std::optional<QMargins>(++polls > 3 ? given : answer);
            });
        centring->placeBeforeFirstShow();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QPoint shown = window.geometry().topLeft();
        const MoveLog log(&window);
        QTRY_VERIFY(polls >= 4);
        QTest::qWait(correctionSettleMs);
        if (client) {
            QCOMPARE(window.geometry().topLeft(), *client);
        } else {
            QCOMPARE(window.geometry().topLeft(), shown);
            QCOMPARE(log.positions, QList<QPoint>());
        }
    }

    // A window manager's frame extents out of any sane range (a hostile or
    // broken one) are taken as no answer: the window is centred by its own
    // size and, once the platform's real frame (2 px offscreen) shows, by
    // that, never moved off the monitor and with no overflow on the way.
    void insaneFrameIsIgnored_data()
    {
        QTest::addColumn<QMargins>("answer");
        const int most = std::numeric_limits<int>::max();
        QTest::newRow("every side the largest int") << QMargins(most, most, most, most);
        QTest::newRow("a title bar the largest int") << QMargins(1, most, 1, 1);
        QTest::newRow("negative sides") << QMargins(-1, -20, -1, -1);
        QTest::newRow("the smallest int") << QMargins(std::numeric_limits<int>::min(), 0, 0, 0);
        QTest::newRow("a side past 512 px") << QMargins(0, 513, 0, 0);
    }

    void insaneFrameIsIgnored()
    {
        QFETCH(QMargins, answer);
        QWidget window;
        window.setFixedSize(346, 425);
        auto *centring = new FirstShowCentring(
            &window, [] { return QList{fullHd}; },
            [answer](QWidget *) { return std::optional<QMargins>(answer); });
        centring->placeBeforeFirstShow();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_COMPARE(window.frameGeometry(), QRect(785, 325, 350, 429));
    }

    // _NET_FRAME_EXTENTS comes in device pixels; the window is placed in its
    // own. A side past X's coordinates is no frame at all.
    void frameExtentsInWindowPixels_data()
    {
        QTest::addColumn<QList<quint32>>("extents"); // left, top, right, bottom
        QTest::addColumn<qreal>("ratio");
        QTest::addColumn<std::optional<QMargins>>("frame");
        QTest::newRow("at 1x as given") << QList<quint32>{1, 20, 1, 1} << 1.0
                                        << std::optional(QMargins(1, 20, 1, 1));
        QTest::newRow("at 2x halved") << QList<quint32>{2, 20, 2, 4} << 2.0
                                      << std::optional(QMargins(1, 10, 1, 2));
        QTest::newRow("at 3x rounded") << QList<quint32>{1, 31, 4, 5} << 3.0
                                       << std::optional(QMargins(0, 10, 1, 2));
        QTest::newRow("the largest X coordinate") << QList<quint32>{32767, 0, 0, 0} << 1.0
                                                  << std::optional(QMargins(32767, 0, 0, 0));
        QTest::newRow("past X's coordinates") << QList<quint32>{0, 32768, 0, 0} << 1.0
                                              << std::optional<QMargins>();
        QTest::newRow("the largest int") << QList<quint32>{0, 0, 2147483647u, 0} << 2.0
                                         << std::optional<QMargins>();
        QTest::newRow("the largest cardinal") << QList<quint32>{0xffffffffu, 0, 0, 0} << 1.0
                                              << std::optional<QMargins>();
    }

    void frameExtentsInWindowPixels()
    {
        QFETCH(QList<quint32>, extents);
        QFETCH(qreal, ratio);
        QFETCH(std::optional<QMargins>, frame);
        QCOMPARE(X11Desktop::frameInWindowPixels(extents[0], extents[1], extents[2], extents[3],
                                                 ratio),
                 frame);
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
