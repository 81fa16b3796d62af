#include "FormFixture.h"
#include "SyntheticStyle.h"
#include "WindowFont.h"

#include <QtTest>

namespace {

// Dark pixels of a label's text, drawn through the synthetic style.
QImage ink(const QString &text, const QFont &font)
{
    SyntheticStyle style;
    QLabel label(text);
    label.setStyle(&style);
    label.setFont(font);
    label.setPalette(QPalette(Qt::black, Qt::white));
    label.setAutoFillBackground(true);
    label.setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label.resize(60, 30);
    return label.grab().toImage().convertToFormat(QImage::Format_Mono);
}

bool dark(const QImage &image, int x, int y)
{
    return x >= 0 && x < image.width() && qGray(image.pixel(x, y)) < 128;
}

int darkPixels(const QImage &image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            count += dark(image, x, y);
    }
    return count;
}

QList<int> inkColumnsOfRow(const QImage &image, int y)
{
    QList<int> columns;
    for (int x = 0; x < image.width(); ++x) {
        if (dark(image, x, y))
            columns << x;
    }
    return columns;
}

} // namespace

class TestSyntheticStyle : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY2(windowFace().bitmap, classicFaceMissing().constData()); }

    // Bold is the upright glyph drawn again one pixel to the right, on every
    // strike: 1 px wider than regular at every density.
    void boldDrawsTwiceOnePixelApart_data()
    {
        QTest::addColumn<int>("characterHeight");
        QTest::newRow("13 px strike, 96 dpi") << 11;
        QTest::newRow("16 px strike, 120 dpi") << 14;
        QTest::newRow("20 px strike, 144 dpi and above") << 17;
    }

    void boldDrawsTwiceOnePixelApart()
    {
        QFETCH(int, characterHeight);
        const QImage regular = ink("H", formFont(characterHeight));
        const QImage bold = ink("H", formFont(characterHeight, true));
        int inked = 0;
        for (int y = 0; y < regular.height(); ++y) {
            for (int x = 0; x < regular.width(); ++x) {
                const bool expected = dark(regular, x, y) || dark(regular, x - 1, y);
                QVERIFY2(dark(bold, x, y) == expected, qPrintable(QString("at %1,%2").arg(x).arg(y)));
                inked += dark(bold, x, y);
            }
        }
        QVERIFY(inked > 0);
    }

    // Italic keeps every row of the upright glyph and shifts the upper rows
    // right: the stem of an l leans.
    void italicSlantsTheRows()
    {
        const QImage upright = ink("l", formFont(11));
        const QImage italic = ink("l", formFont(11, false, true));
        QList<int> firstColumns;
        for (int y = 0; y < upright.height(); ++y) {
            const QList<int> plain = inkColumnsOfRow(upright, y);
            const QList<int> slanted = inkColumnsOfRow(italic, y);
            QCOMPARE(slanted.size(), plain.size());
            if (!plain.isEmpty()) {
                const int shift = slanted.first() - plain.first();
                for (qsizetype i = 0; i < plain.size(); ++i)
                    QCOMPARE(slanted[i] - plain[i], shift);
                firstColumns << slanted.first();
            }
        }
        QVERIFY(firstColumns.size() >= 8);
        for (qsizetype i = 1; i < firstColumns.size(); ++i)
            QVERIFY(firstColumns[i] <= firstColumns[i - 1]);
        QVERIFY(firstColumns.first() - firstColumns.last() >= 2);
    }

    // On a device of 2 or 3 pixels per unit the bitmap face's text is the
    // 1:1 text magnified, each pixel a block with no grey between: drawn
    // directly, Qt would space the strike's glyphs for the larger size and
    // leave them at their own. Rendered into an image of that ratio, as a
    // widget's painting is redirected by QWidget::render.
    void textOnSeveralDevicePixelsIsMagnified_data()
    {
        QTest::addColumn<QFont>("font");
        QTest::addColumn<int>("ratio");
        QTest::newRow("regular at 2x") << formFont(11) << 2;
        QTest::newRow("bold at 2x") << formFont(11, true) << 2;
        QTest::newRow("italic at 3x") << formFont(11, false, true) << 3;
        QTest::newRow("the 16-px strike at 3x") << formFont(13) << 3;
    }

    void textOnSeveralDevicePixelsIsMagnified()
    {
        QFETCH(QFont, font);
        QFETCH(int, ratio);
        SyntheticStyle style;
        QLabel label("Pin 9 (Orange LED)");
        label.setStyle(&style);
        label.setFont(font);
        label.setPalette(QPalette(Qt::black, Qt::white));
        label.setAutoFillBackground(true);
        label.resize(160, 30);
        const QImage plain = label.grab().toImage().convertToFormat(QImage::Format_RGB32);
        QImage dense(label.size() * ratio, QImage::Format_RGB32);
        dense.setDevicePixelRatio(ratio);
        label.render(&dense);
        dense.setDevicePixelRatio(1);
        QVERIFY(darkPixels(plain) > 0);
        QCOMPARE(dense, plain.scaled(plain.size() * ratio, Qt::IgnoreAspectRatio,
                                     Qt::FastTransformation));
    }

    void regularTextIsUntouched()
    {
        const QFont font = formFont(11);
        QVERIFY(!needsSyntheticStyle(font));
        QCOMPARE(font.letterSpacing(), 0.0);
        SyntheticStyle style;
        QLabel label("Pin 9");
        label.setFont(font);
        label.resize(60, 20);
        const QImage plain = label.grab().toImage();
        label.setStyle(&style);
        QCOMPARE(label.grab().toImage(), plain);
    }

    // A focused label switches to a text document that bypasses the style;
    // the value panel must stay navy bold whether or not it has the focus.
    void valuePanelIsBoldWithAndWithoutFocus()
    {
        FormFixture f;
        f.form.show();
        QVERIFY(QTest::qWaitForWindowActive(&f.form));
        f.form.CheckBox8->click();
        f.form.CheckBox1->click();
        QCOMPARE(f.form.Panel2->text(), QString("17"));
        const QImage unfocused = f.form.Panel2->grab().toImage();
        f.form.Panel2->setFocus(Qt::TabFocusReason);
        QVERIFY(f.form.Panel2->hasFocus());
        QCOMPARE(f.form.Panel2->grab().toImage(), unfocused);

        QFont regular = f.form.Panel2->font();
        regular.setBold(false);
        regular.setLetterSpacing(QFont::AbsoluteSpacing, 0);
        f.form.Panel2->setFont(regular);
        const QImage upright = f.form.Panel2->grab().toImage();
        QVERIFY2(darkPixels(unfocused) > darkPixels(upright),
                 qPrintable(QString("bold %1, regular %2")
                                .arg(darkPixels(unfocused)).arg(darkPixels(upright))));
    }
};

QTEST_MAIN(TestSyntheticStyle)
#include "tst_syntheticstyle.moc"
