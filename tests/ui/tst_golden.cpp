// The window at 96, 120, 144 and 192 dpi, rendered offscreen at start,
// against the screenshots in docs/, pixel for pixel. When the look changes
// on purpose, regenerate them in the same change: cmake --build <dir>
// --target screenshot (the README's, at 96 dpi) and --target
// golden-screenshots (120, 144 and 192). The 192-dpi window is rendered as
// the program shows it there, magnified by Qt's device pixel ratio of 2
// (render_window).
#include "FormFixture.h"
#include "RenderedWindow.h"

#include <QtTest>

class TestGolden : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY2(windowFace().bitmap, classicFaceMissing().constData()); }

    void windowEqualsTheScreenshot_data()
    {
        QTest::addColumn<int>("dpi");
        QTest::addColumn<QString>("screenshot");
        const QString docs = QStringLiteral(PROJECT2_DOCS);
        QTest::newRow("96 dpi") << 96 << docs + "/screenshot.png";
        QTest::newRow("120 dpi") << 120 << docs + "/screenshot-120dpi.png";
        QTest::newRow("144 dpi") << 144 << docs + "/screenshot-144dpi.png";
        QTest::newRow("192 dpi: magnified 2 times") << 192 << docs + "/screenshot-192dpi.png";
    }

    void windowEqualsTheScreenshot()
    {
        QFETCH(int, dpi);
        QFETCH(QString, screenshot);
        const QImage golden = QImage(screenshot).convertToFormat(QImage::Format_RGB32);
        QVERIFY2(!golden.isNull(), qPrintable(screenshot));

        QImage shown;
        if (dpi < 192) {
            FormFixture f(dpi);
            shown = f.form.grab().toImage().convertToFormat(QImage::Format_RGB32);
        } else {
            shown = renderedAt(dpi);
            QVERIFY2(!shown.isNull(), "render_window gave no image");
        }
        QCOMPARE(shown.size(), golden.size());
        int differing = 0;
        QPoint first(-1, -1);
        for (int y = 0; y < shown.height(); ++y) {
            for (int x = 0; x < shown.width(); ++x) {
                if (shown.pixel(x, y) != golden.pixel(x, y)) {
                    if (differing++ == 0)
                        first = QPoint(x, y);
                }
            }
        }
        if (differing > 0) {
            const QString saved = QDir::current().absoluteFilePath(
                QStringLiteral("tst_golden-shown-%1dpi.png").arg(dpi));
            shown.save(saved);
            QFAIL(qPrintable(QStringLiteral("%1 pixels differ, the first at (%2, %3); the "
                                            "window as rendered: %4")
                                 .arg(differing).arg(first.x()).arg(first.y()).arg(saved)));
        }
    }
};

QTEST_MAIN(TestGolden)
#include "tst_golden.moc"
