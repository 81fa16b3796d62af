// Without the classic bitmap face the window takes an outline face, and the
// form's scaling fits the window to that face's text height.
#include "FormFixture.h"
#include "SyntheticStyle.h"
#include "WindowFont.h"

#include <QtTest>

class TestFontFallback : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        const WindowFace &face = windowFace(QFINDTESTDATA("tst_fontfallback.cpp") + ".missing");
        QVERIFY(!face.bitmap);
        if (face.family != "Liberation Sans" && face.family != "Arimo")
            QSKIP("neither Liberation Sans nor Arimo is installed");
    }

    void outlineFaceIsBoldWithoutHelp()
    {
        const QFont bold = formFont(11, true);
        QVERIFY(!needsSyntheticStyle(bold));
        QCOMPARE(bold.letterSpacing(), 0.0);
        QCOMPARE(bold.pixelSize(), 11);
    }

    // The outline face's text height at 11 px is 12, not 13: everything is
    // scaled by 12/13 and own fonts become 10 px.
    void windowFitsTheFace()
    {
        FormFixture f;
        TForm1 &form = f.form;
        QCOMPARE(QFontMetrics(form.font()).height(), 12);
        QCOMPARE(form.size(), QSize(319, 392));
        QCOMPARE(form.buExit->geometry(), QRect(30, 354, 69, 24));
        QCOMPARE(form.buExit->font().pixelSize(), 10);
        QCOMPARE(form.LaTxt1->pos(), QPoint(15, 148));
        QCOMPARE(form.LaTxt1->width(), QFontMetrics(form.font()).horizontalAdvance(form.LaTxt1->text()));

        for (const QWidget *parent : {static_cast<QWidget *>(&form),
                                      static_cast<QWidget *>(form.Panel1)}) {
            const auto siblings = parent->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
            for (const QWidget *a : siblings) {
                if (a != form.LaTxt1)
                    QVERIFY2(parent->rect().contains(a->geometry()), qPrintable(a->objectName()));
                for (const QWidget *b : siblings) {
                    if (a != b && a->geometry().intersects(b->geometry()))
                        QFAIL(qPrintable(a->objectName() + " overlaps " + b->objectName()));
                }
            }
        }

        // The rule scales by text height only; this face's instruction line
        // is relatively wider than the classic one and runs past the edge.
        QEXPECT_FAIL("", "the outline face's instruction line is wider than the scaled window",
                     Continue);
        QVERIFY(form.rect().contains(form.LaTxt1->geometry()));
    }
};

QTEST_MAIN(TestFontFallback)
#include "tst_fontfallback.moc"
