// The classic face comes from inside the program, so the window is the same
// on every system whatever font packages it has; the golden images hold its
// pixels to those drawn with Debian 12's fonts-wine copy.
#include "WindowFont.h"

#include <QFile>
#include <QFontInfo>
#include <QFontMetrics>
#include <QtTest>

class TestClassicFace : public QObject
{
    Q_OBJECT

private slots:
    void isTheCopyBuiltIntoTheProgram()
    {
        QVERIFY2(classicFaceFile().startsWith(QLatin1String(":/")), qPrintable(classicFaceFile()));
        QFile file(classicFaceFile());
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(classicFaceFile()));
        QVERIFY(file.size() > 0);
        const WindowFace &face = windowFace();
        QVERIFY(face.bitmap);
        QCOMPARE(face.family, QStringLiteral("MS Sans Serif"));
    }

    // Each strike of the built-in copy is reached, with the design's metrics.
    void strikes_data()
    {
        QTest::addColumn<int>("characterHeight");
        QTest::addColumn<int>("cellHeight");
        QTest::newRow("8 point at 96 dpi") << 11 << 13;
        QTest::newRow("8 point at 120 dpi") << 14 << 16;
        QTest::newRow("8 point at 144 dpi") << 17 << 20;
    }

    void strikes()
    {
        QFETCH(int, characterHeight);
        QFETCH(int, cellHeight);
        const QFont font = formFont(characterHeight);
        QCOMPARE(QFontInfo(font).family(), windowFace().family);
        QCOMPARE(QFontMetrics(font).height(), cellHeight);
    }

    void instructionLineHasTheDesignWidth()
    {
        QCOMPARE(QFontMetrics(formFont(11))
                     .horizontalAdvance(" Check/Uncheck the box to change the level of the LPT port pins "),
                 314);
    }
};

QTEST_MAIN(TestClassicFace)
#include "tst_classicface.moc"
