// Without the classic bitmap face the window takes an outline face. The form
// then scales so that every text fits (the outline face's texts are wider
// than its height says), over the classic face's density range.
#include "FormFixture.h"
#include "FormScaling.h"
#include "SyntheticStyle.h"
#include "WindowFont.h"

#include <QtTest>

namespace {

// Where the form is at 96 dpi with the face that stands in, and at 144.
QSize sizeAt(int dotsPerInch)
{
    FormFixture f(dotsPerInch);
    return f.form.size();
}

} // namespace

class TestFontFallback : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        const WindowFace &face = loadWindowFace(QFINDTESTDATA("tst_fontfallback.cpp") + ".missing");
        QVERIFY(!face.bitmap);
        QCOMPARE(windowFace().family, face.family);
        QVERIFY2(face.family == "Liberation Sans",
                 qPrintable("the outline face is " + face.family
                            + ", not Liberation Sans: install Debian's package fonts-liberation2"));
    }

    void outlineFaceIsBoldWithoutHelp()
    {
        const QFont bold = formFont(11, true);
        QVERIFY(!needsSyntheticStyle(bold));
        QCOMPARE(bold.letterSpacing(), 0.0);
        QCOMPARE(bold.pixelSize(), 11);
    }

    // At the edges of the classic range and beyond it: every text inside the
    // window, no two controls meeting, every label as wide as its text.
    void everyTextFits_data()
    {
        QTest::addColumn<int>("dpi");
        for (int dpi : {1, 72, 96, 120, 144, 240, 1000})
            QTest::addRow("%d dpi", dpi) << dpi;
    }

    void everyTextFits()
    {
        QFETCH(int, dpi);
        FormFixture f(dpi);
        TForm1 &form = f.form;
        const QString fault = layoutFault(form);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        for (QLabel *label : form.findChildren<QLabel *>()) {
            const QFontMetrics metrics(label->font());
            QVERIFY2(label->width() >= metrics.horizontalAdvance(label->text()),
                     qPrintable(label->objectName()));
            QVERIFY2(label->height() >= metrics.height(), qPrintable(label->objectName()));
        }
        QVERIFY(form.cbEnHW->width() >= form.cbEnHW->sizeHint().width());
        QVERIFY(form.buExit->width()
                > QFontMetrics(form.buExit->font()).horizontalAdvance("Exit"));
    }

    // Each text against the room the form gives it: with Liberation Sans at
    // 96 dpi (character height 11, text height 12) the tightest is
    // "(Blue LED)", 54 px against 51 designed, so the form scales by 54/51
    // rather than by 12/13; own fonts still follow the text height (10 px).
    void windowFitsTheTightestText()
    {
        FormFixture f;
        TForm1 &form = f.form;
        QCOMPARE(QFontMetrics(form.font()).height(), 12);
        QCOMPARE(form.LaTxt4a->width(), 54);
        QCOMPARE(form.size(), QSize(366, 450)); // 346 * 54/51, 425 * 54/51
        QCOMPARE(form.LaTxt4a->pos(), QPoint(127, 263)); // 120 and 248 by 54/51
        QCOMPARE(form.buExit->font().pixelSize(), 10);
    }

    // The window is never smaller than at 96 dpi nor larger than at 144 dpi:
    // no density makes it vanish or run off the screen.
    void classicDensityRange_data()
    {
        QTest::addColumn<int>("dpi");
        QTest::addColumn<int>("sameAs");
        QTest::newRow("1 dpi as 96") << 1 << 96;
        QTest::newRow("48 dpi as 96") << 48 << 96;
        QTest::newRow("240 dpi as 144") << 240 << 144;
        QTest::newRow("1000 dpi as 144") << 1000 << 144;
    }

    void classicDensityRange()
    {
        QFETCH(int, dpi);
        QFETCH(int, sameAs);
        const QSize size = sizeAt(dpi);
        QCOMPARE(size, sizeAt(sameAs));
        QVERIFY(size.width() >= sizeAt(96).width() && size.height() >= sizeAt(96).height());
        QVERIFY(size.width() <= sizeAt(144).width() && size.height() <= sizeAt(144).height());
        QVERIFY(sizeAt(120).width() > sizeAt(96).width());
        QVERIFY(sizeAt(144).width() > sizeAt(120).width());
    }
};

QTEST_MAIN(TestFontFallback)
#include "tst_fontfallback.moc"
