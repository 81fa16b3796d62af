// The Exit button drawn as the classic push button, read from renderings of
// the window's own button at rest, focused and pressed.
#include "FormFixture.h"

#include <QtTest>

namespace {

enum class State { AtRest, Focused, Pressed };

// What is wrong with the 1-px ring `inset` px inside the image, or an empty
// string: its top and left lines in one colour, its bottom and right lines,
// corners included, in the other.
QString ringFault(const QImage &image, int inset, const QColor &topLeft, const QColor &bottomRight)
{
    const QRect ring = image.rect().adjusted(inset, inset, -inset, -inset);
    for (int x = ring.left(); x <= ring.right(); ++x) {
        for (int y = ring.top(); y <= ring.bottom(); ++y) {
            const bool onTopLeft = (y == ring.top() && x < ring.right())
                                   || (x == ring.left() && y < ring.bottom());
            const bool onBottomRight = y == ring.bottom() || x == ring.right();
            if (!onTopLeft && !onBottomRight)
                continue;
            const QColor wanted = onTopLeft ? topLeft : bottomRight;
            if (image.pixel(x, y) != wanted.rgb())
                return QStringLiteral("ring %1 at (%2, %3): %4, expected %5")
                    .arg(inset).arg(x).arg(y).arg(image.pixelColor(x, y).name(), wanted.name());
        }
    }
    return {};
}

// The dots of the focus rectangle on its top line, `inset` px inside.
int focusDots(const QImage &image, int inset, const QColor &face)
{
    int dots = 0;
    for (int x = inset; x < image.width() - inset; ++x)
        dots += image.pixel(x, inset) != face.rgb();
    return dots;
}

// The caption's pixels (those in the text colour) strictly inside `area`.
QList<QPoint> captionInk(const QImage &image, const QColor &text, const QRect &area)
{
    QList<QPoint> ink;
    for (int y = area.top() + 1; y < area.bottom(); ++y) {
        for (int x = area.left() + 1; x < area.right(); ++x) {
            if (image.pixel(x, y) == text.rgb())
                ink << QPoint(x, y);
        }
    }
    return ink;
}

} // namespace

class TestExitButton : public QObject
{
    Q_OBJECT

private:
    // The button as drawn in the state; the window keeps the focus on the
    // enable box until the state moves it.
    static QImage drawn(TForm1 &form, State state)
    {
        QPushButton *exit = form.buExit;
        if (state == State::Focused)
            exit->setFocus(Qt::TabFocusReason);
        if (state == State::Pressed)
            QTest::mousePress(exit, Qt::LeftButton);
        const QImage image = exit->grab().toImage().convertToFormat(QImage::Format_RGB32);
        if (state == State::Pressed)
            QTest::mouseRelease(exit, Qt::LeftButton);
        return image;
    }

private slots:
    // The focus rectangle's insets are those of the classic face's scales.
    void initTestCase() { QVERIFY2(windowFace().bitmap, classicFaceMissing().constData()); }

    // The three rings from the outermost pixels in, as palette roles; the
    // focus rectangle lies 3 px inside the button at every density, just
    // inside the default button's raised edge.
    void rings_data()
    {
        using P = QPalette;
        QTest::addColumn<int>("dpi");
        QTest::addColumn<State>("state");
        QTest::addColumn<QList<P::ColorRole>>("rings");
        QTest::addColumn<int>("focusInset");
        const QList<P::ColorRole> raised{P::Light, P::Shadow, P::Midlight, P::Dark, P::Button,
                                         P::Button};
        // The default frame is in the window-frame colour, for which the
        // window text stands in.
        const QList<P::ColorRole> asDefault{P::WindowText, P::WindowText, P::Light, P::Shadow,
                                            P::Midlight, P::Dark};
        const QList<P::ColorRole> pressed{P::WindowText, P::WindowText, P::Dark, P::Dark,
                                          P::Button, P::Button};
        QTest::newRow("96 dpi at rest: raised edge on the outermost pixels")
            << 96 << State::AtRest << raised << 0;
        QTest::newRow("96 dpi focused: the default frame around the raised edge")
            << 96 << State::Focused << asDefault << 3;
        QTest::newRow("96 dpi pressed: dark frame, shadow frame, flat face")
            << 96 << State::Pressed << pressed << 3;
        QTest::newRow("120 dpi focused") << 120 << State::Focused << asDefault << 3;
        QTest::newRow("144 dpi at rest") << 144 << State::AtRest << raised << 0;
        QTest::newRow("144 dpi focused") << 144 << State::Focused << asDefault << 3;
        QTest::newRow("144 dpi pressed") << 144 << State::Pressed << pressed << 3;
    }

    void rings()
    {
        QFETCH(int, dpi);
        QFETCH(State, state);
        QFETCH(QList<QPalette::ColorRole>, rings);
        QFETCH(int, focusInset);
        FormFixture f(dpi);
        f.form.show();
        QVERIFY(QTest::qWaitForWindowActive(&f.form));
        QVERIFY(f.form.cbEnHW->hasFocus());
        const QRect before = f.form.buExit->geometry();
        const QImage image = drawn(f.form, state);
        QCOMPARE(f.form.buExit->geometry(), before);
        QCOMPARE(image.size(), before.size());

        const QPalette &palette = f.form.buExit->palette();
        for (int ring = 0; ring < 3; ++ring) {
            const QString fault = ringFault(image, ring, palette.color(rings[2 * ring]),
                                            palette.color(rings[2 * ring + 1]));
            QVERIFY2(fault.isEmpty(), qPrintable(fault));
        }
        const QColor face = palette.color(QPalette::Button);
        if (focusInset == 0) {
            for (int inset = 3; inset < 8; ++inset)
                QCOMPARE(focusDots(image, inset, face), 0);
        } else {
            const int span = image.width() - 2 * focusInset;
            QCOMPARE(focusDots(image, focusInset + 1, face), 0);
            QVERIFY2(focusDots(image, focusInset, face) >= span / 2 - 1,
                     qPrintable(QString::number(focusDots(image, focusInset, face))));
        }
    }

    // Pressed, the caption moves 1 px right and down at every density; the
    // focus rectangle stays. Compared inside the focus rectangle.
    void pressedCaptionShifts_data()
    {
        QTest::addColumn<int>("dpi");
        QTest::addColumn<int>("focusInset");
        QTest::newRow("96 dpi") << 96 << 3;
        QTest::newRow("144 dpi") << 144 << 3;
    }

    void pressedCaptionShifts()
    {
        QFETCH(int, dpi);
        QFETCH(int, focusInset);
        FormFixture f(dpi);
        f.form.show();
        QVERIFY(QTest::qWaitForWindowActive(&f.form));
        const QColor text = f.form.buExit->palette().color(QPalette::ButtonText);
        const QRect inside = f.form.buExit->rect().adjusted(focusInset, focusInset, -focusInset,
                                                            -focusInset);
        const QImage focused = drawn(f.form, State::Focused);
        const QImage pressed = drawn(f.form, State::Pressed);
        QList<QPoint> shifted;
        for (const QPoint &point : captionInk(focused, text, inside.translated(-1, -1)))
            shifted << point + QPoint(1, 1);
        QVERIFY(shifted.size() > 20);
        QCOMPARE(captionInk(pressed, text, inside), shifted);
    }
};

QTEST_MAIN(TestExitButton)
#include "tst_exitbutton.moc"
