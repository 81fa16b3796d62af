// The window at 96 dpi, rendered offscreen at start, against the README's
// screenshot, pixel for pixel. When the look changes on purpose, regenerate
// the screenshot (cmake --build <dir> --target screenshot) in the same change.
#include "FormFixture.h"
#include "WindowFont.h"

#include <QtTest>

class TestGolden : public QObject
{
    Q_OBJECT

private slots:
    void windowEqualsTheScreenshot()
    {
        if (!windowFace().bitmap)
            QSKIP("the classic bitmap face (Debian fonts-wine) is not installed");
        const QImage golden = QImage(QStringLiteral(PROJECT2_SCREENSHOT))
                                  .convertToFormat(QImage::Format_RGB32);
        QVERIFY2(!golden.isNull(), PROJECT2_SCREENSHOT);

        FormFixture f(96);
        const QImage shown = f.form.grab().toImage().convertToFormat(QImage::Format_RGB32);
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
            const QString saved = QDir::current().absoluteFilePath("tst_golden-shown.png");
            shown.save(saved);
            QFAIL(qPrintable(QStringLiteral("%1 pixels differ, the first at (%2, %3); the "
                                            "window as rendered: %4")
                                 .arg(differing).arg(first.x()).arg(first.y()).arg(saved)));
        }
    }
};

QTEST_MAIN(TestGolden)
#include "tst_golden.moc"
