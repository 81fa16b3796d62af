#include "FormFixture.h"
#include "FormScaling.h"
#include "WindowFont.h"

#include <QtTest>

class TestScaling : public QObject
{
    Q_OBJECT

private slots:
    void rounding_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("numerator");
        QTest::addColumn<int>("denominator");
        QTest::addColumn<int>("expected");
        QTest::newRow("font height -11 at 120 dpi") << -11 << 120 << 96 << -14;
        QTest::newRow("font height -11 at 144 dpi, half away from zero") << -11 << 144 << 96 << -17;
        QTest::newRow("character height 11 at 144 dpi") << 11 << 144 << 96 << 17;
        QTest::newRow("exact") << 13 << 16 << 13 << 16;
        QTest::newRow("just below a half") << 346 << 16 << 13 << 426;
        QTest::newRow("rounds down") << 425 << 16 << 13 << 523;
        QTest::newRow("zero") << 0 << 20 << 13 << 0;
    }

    void rounding()
    {
        QFETCH(int, value);
        QFETCH(int, numerator);
        QFETCH(int, denominator);
        QFETCH(int, expected);
        QCOMPARE(FormScaling::scaled(value, numerator, denominator), expected);
    }

    // Edges scale, not sizes: a control's right edge lands where the scaled
    // right edge is, which can make its width differ from its scaled width.
    void edges()
    {
        // Pin 9 box: left 32, right 81, top 296, bottom 313; by 16/13.
        QCOMPARE(FormScaling::scaledEdges(QRect(32, 296, 49, 17), 16, 13),
                 QRect(39, 364, 61, 21));
        // The Pin 9 box and the label under it stay apart.
        const QRect pin9 = FormScaling::scaledEdges(QRect(32, 296, 49, 17), 20, 13);
        const QRect label = FormScaling::scaledEdges(QRect(32, 320, 24, 13), 20, 13);
        QCOMPARE(pin9, QRect(49, 455, 76, 27));
        QCOMPARE(label.top(), 492);
        QVERIFY(pin9.bottom() < label.top());
    }

    void form_data()
    {
        QTest::addColumn<int>("dpi");
        QTest::addColumn<int>("textHeight");
        QTest::addColumn<QSize>("client");
        QTest::addColumn<QRect>("exitButton");
        QTest::addColumn<QRect>("valuePanel");
        QTest::addColumn<QRect>("titlePanel");
        QTest::addColumn<QRect>("pin9Box");
        QTest::addColumn<QPoint>("instructionAt");
        // 96 dpi: character height 11 takes the 13 px strike; nothing scales.
        QTest::newRow("96 dpi") << 96 << 13 << QSize(346, 425) << QRect(32, 384, 75, 25)
                                << QRect(232, 384, 81, 25) << QRect(32, 8, 281, 113)
                                << QRect(32, 296, 49, 17) << QPoint(16, 160);
        // 120 dpi: height 14 takes the 16 px strike; everything by 16/13.
        QTest::newRow("120 dpi") << 120 << 16 << QSize(426, 523) << QRect(39, 473, 93, 30)
                                 << QRect(286, 473, 99, 30) << QRect(39, 10, 346, 139)
                                 << QRect(39, 364, 61, 21) << QPoint(20, 197);
        // 144 dpi: height 17 takes the 20 px strike; everything by 20/13.
        QTest::newRow("144 dpi") << 144 << 20 << QSize(532, 654) << QRect(49, 591, 116, 38)
                                 << QRect(357, 591, 125, 38) << QRect(49, 12, 433, 174)
                                 << QRect(49, 455, 76, 27) << QPoint(25, 246);
    }

    void form()
    {
        QFETCH(int, dpi);
        QFETCH(int, textHeight);
        QFETCH(QSize, client);
        QFETCH(QRect, exitButton);
        QFETCH(QRect, valuePanel);
        QFETCH(QRect, titlePanel);
        QFETCH(QRect, pin9Box);
        QFETCH(QPoint, instructionAt);
        QVERIFY2(windowFace().bitmap, classicFaceMissing().constData());

        FormFixture f(dpi);
        TForm1 &form = f.form;
        QCOMPARE(QFontMetrics(form.font()).height(), textHeight);
        QCOMPARE(form.size(), client);
        QCOMPARE(form.minimumSize(), client);
        QCOMPARE(form.maximumSize(), client);
        QCOMPARE(form.buExit->geometry(), exitButton);
        QCOMPARE(form.Panel2->geometry(), valuePanel);
        QCOMPARE(form.Panel1->geometry(), titlePanel);
        QCOMPARE(form.CheckBox4->geometry(), pin9Box);
        QCOMPARE(form.LaTxt1->pos(), instructionAt);

        // Fonts of their own take the same strike as the window font here
        // (-11 by 16/13 is -14, by 20/13 is -17), and stay bold or italic.
        for (QWidget *control : {static_cast<QWidget *>(form.buExit),
                                 static_cast<QWidget *>(form.Panel2),
                                 static_cast<QWidget *>(form.LaTitel3)}) {
            QCOMPARE(QFontMetrics(control->font()).height(), textHeight);
            QCOMPARE(control->font().family(), form.font().family());
        }
        QVERIFY(form.buExit->font().bold());
        QVERIFY(form.LaTitel3->font().italic());

        // Labels fit their texts again after the fonts are settled, with the
        // classic auto-size's overhang: 1 px for the synthetic bold, and the
        // italic's shear of half the text height less one.
        for (QLabel *label : form.findChildren<QLabel *>()) {
            if (label->frameShape() != QFrame::NoFrame)
                continue;
            const QFontMetrics metrics(label->font());
            const int overhang = label->font().bold() ? 1
                                 : label->font().italic() ? (textHeight - 1) / 2
                                                          : 0;
            QCOMPARE(label->size(),
                     QSize(metrics.horizontalAdvance(label->text()) + overhang, textHeight));
        }

        const QString fault = layoutFault(form);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }

    // Magnified by Qt, the form stays within 8 % of its size at the density
    // (dpi / ratio): where a strike's scale would not, the edges follow the
    // density and the text takes the largest strike no taller than it asks.
    // The layout holds either way. A ratio of 1 keeps the strikes' scale.
    void magnified_data()
    {
        QTest::addColumn<int>("dpi");
        QTest::addColumn<int>("ratio");
        QTest::addColumn<int>("textHeight");
        QTest::addColumn<int>("numerator");
        QTest::addColumn<int>("denominator");
        QTest::newRow("96 dpi times 2: the design") << 96 << 2 << 13 << 13 << 13;
        QTest::newRow("120 dpi times 2: by the strike") << 120 << 2 << 16 << 16 << 13;
        QTest::newRow("107 dpi times 2: by the density") << 107 << 2 << 13 << 107 << 96;
        QTest::newRow("130 dpi times 2: by the density") << 130 << 2 << 16 << 130 << 96;
        QTest::newRow("136 dpi times 2: the smaller strike") << 136 << 2 << 16 << 136 << 96;
        QTest::newRow("107 dpi times 3: by the density") << 107 << 3 << 13 << 107 << 96;
        QTest::newRow("107 dpi alone: by the strike") << 107 << 1 << 13 << 13 << 13;
        QTest::newRow("136 dpi alone: by the strike") << 136 << 1 << 20 << 20 << 13;
    }

    void magnified()
    {
        QFETCH(int, dpi);
        QFETCH(int, ratio);
        QFETCH(int, textHeight);
        QFETCH(int, numerator);
        QFETCH(int, denominator);
        QVERIFY2(windowFace().bitmap, classicFaceMissing().constData());

        FormFixture f(dpi, ratio);
        TForm1 &form = f.form;
        QCOMPARE(QFontMetrics(form.font()).height(), textHeight);
        QCOMPARE(form.size(), FormScaling::scaledSize(QSize(346, 425), numerator, denominator));
        const QString fault = layoutFault(form);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }

    // The widths of the bold and italic labels whose texts the design table
    // gives, at each density.
    void syntheticLabelWidths_data()
    {
        QTest::addColumn<int>("dpi");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("version");
        QTest::addColumn<int>("italic");
        QTest::newRow("96 dpi: the design widths") << 96 << 33 << 73 << 207;
        QTest::newRow("120 dpi") << 120 << 41 << 83 << 241;
        QTest::newRow("144 dpi") << 144 << 47 << 101 << 301;
    }

    void syntheticLabelWidths()
    {
        QFETCH(int, dpi);
        QFETCH(int, value);
        QFETCH(int, version);
        QFETCH(int, italic);
        QVERIFY2(windowFace().bitmap, classicFaceMissing().constData());
        FormFixture f(dpi);
        QCOMPARE(f.form.Label11->width(), value);
        QCOMPARE(f.form.LaTitel2->width(), version);
        QCOMPARE(f.form.LaTitel3->width(), italic);
    }
};

QTEST_MAIN(TestScaling)
#include "tst_scaling.moc"
