// The classic bitmap face's rules: which fonts need the synthetic bold or
// italic, and the bold's extra pixel per character in every measured width.
#include "FormFixture.h"
#include "WindowFont.h"

#include <QtTest>

class TestWindowFont : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY2(windowFace().bitmap, classicFaceMissing().constData()); }

    void syntheticStyleOfTheBitmapFace_data()
    {
        QTest::addColumn<bool>("bold");
        QTest::addColumn<bool>("italic");
        QTest::addColumn<bool>("synthetic");
        QTest::addColumn<qreal>("spacing");
        QTest::newRow("regular") << false << false << false << 0.0;
        QTest::newRow("bold: one pixel more per character") << true << false << true << 1.0;
        QTest::newRow("italic: no extra advance") << false << true << true << 0.0;
        QTest::newRow("bold italic") << true << true << true << 1.0;
    }

    void syntheticStyleOfTheBitmapFace()
    {
        QFETCH(bool, bold);
        QFETCH(bool, italic);
        QFETCH(bool, synthetic);
        QFETCH(qreal, spacing);
        QFont font(windowFace().family);
        font.setPixelSize(13);
        font.setBold(bold);
        font.setItalic(italic);
        QVERIFY(bitmapFace(font));
        QCOMPARE(needsSyntheticStyle(font), synthetic);
        QCOMPARE(withSyntheticAdvance(font).letterSpacing(), spacing);
        QCOMPARE(formFont(11, bold, italic).letterSpacing(), spacing);
    }

    // Each character is one pixel wider, so labels that fit their text make
    // room for the extra pixel.
    void boldAdvanceGrowsByOnePerCharacter()
    {
        const QString text = "-  Ver.1.00  -";
        const int regular = QFontMetrics(formFont(11)).horizontalAdvance(text);
        QCOMPARE(QFontMetrics(formFont(11, true)).horizontalAdvance(text), regular + text.size());
        QCOMPARE(QFontMetrics(formFont(11, false, true)).horizontalAdvance(text), regular);
    }
};

QTEST_MAIN(TestWindowFont)
#include "tst_windowfont.moc"
