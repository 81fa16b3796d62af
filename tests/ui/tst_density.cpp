// The window on screens of growing density, rendered as the program shows it
// there (render_window): the check-box indicators, frames and spacing follow
// the form's own scale, never the screen's density. Qt scales by whole
// factors, floor(dpi / 96), and the form by the rest: up to 191 dpi the
// factor is 1 and from the classic face's largest size (144 dpi) on the
// window is the 144-dpi window; from 192 dpi on it is the window of
// dpi / factor magnified, each of its pixels a block of whole pixels.
#include "FormFixture.h"
#include "FormScaling.h"
#include "SyntheticStyle.h"
#include "WindowFont.h"

#include <QtTest>

namespace {

// Long enough for a loaded machine to start a Qt program and render.
constexpr int renderTimeoutMs = 60000;

QImage renderedAt(int dotsPerInch)
{
    QTemporaryDir directory;
    const QString file = directory.filePath("window.png");
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral(PROJECT2_RENDER_WINDOW), {QString::number(dotsPerInch), file});
    if (!process.waitForFinished(renderTimeoutMs) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0)
        return {};
    return QImage(file).convertToFormat(QImage::Format_RGB32);
}

// The run of pixels that differ from the background, from `from` in steps
// of `step`, skipping the background before it.
int runLength(const QImage &image, QPoint from, QPoint step, QRgb background)
{
    QPoint at = from;
    while (image.valid(at) && image.pixel(at) == background)
        at += step;
    int length = 0;
    for (; image.valid(at) && image.pixel(at) != background; at += step)
        ++length;
    return length;
}

QString difference(const QImage &shown, const QImage &expected)
{
    if (shown.size() != expected.size())
        return QStringLiteral("size %1x%2, expected %3x%4")
            .arg(shown.width()).arg(shown.height()).arg(expected.width()).arg(expected.height());
    int differing = 0;
    QPoint first;
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
            if (shown.pixel(x, y) != expected.pixel(x, y) && differing++ == 0)
                first = QPoint(x, y);
        }
    }
    if (differing == 0)
        return {};
    return QStringLiteral("%1 pixels differ, the first at (%2, %3)")
        .arg(differing).arg(first.x()).arg(first.y());
}

} // namespace

class TestDensity : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY2(windowFace().bitmap, classicFaceMissing().constData()); }

    // The classic face's strikes make the form's scale 13/13, 16/13 and, from
    // 144 dpi on, 20/13. The indicator is 12 px at the design scale and 1 px
    // more: 13, 16 and 19 px, as the classic toolkit draws it; times the
    // device pixel ratio.
    void densities_data()
    {
        QTest::addColumn<int>("dpi");
        QTest::addColumn<int>("ratio");
        QTest::addColumn<int>("numerator");
        QTest::addColumn<int>("indicator");
        QTest::addColumn<int>("sameAs");
        QTest::newRow("96 dpi: the design") << 96 << 1 << 13 << 13 << 0;
        QTest::newRow("120 dpi: by 16/13") << 120 << 1 << 16 << 16 << 0;
        QTest::newRow("144 dpi: by 20/13") << 144 << 1 << 20 << 19 << 0;
        QTest::newRow("168 dpi: no larger strike") << 168 << 1 << 20 << 19 << 144;
        QTest::newRow("191 dpi: no larger strike") << 191 << 1 << 20 << 19 << 144;
        QTest::newRow("192 dpi: 96 dpi times 2") << 192 << 2 << 13 << 13 << 96;
        QTest::newRow("240 dpi: 120 dpi times 2") << 240 << 2 << 16 << 16 << 120;
        QTest::newRow("288 dpi: 96 dpi times 3") << 288 << 3 << 13 << 13 << 96;
        QTest::newRow("384 dpi: 96 dpi times 4") << 384 << 4 << 13 << 13 << 96;
    }

    void densities()
    {
        QFETCH(int, dpi);
        QFETCH(int, ratio);
        QFETCH(int, numerator);
        QFETCH(int, indicator);
        QFETCH(int, sameAs);
        FormFixture f(dpi / ratio);
        const auto *style = qobject_cast<const SyntheticStyle *>(f.form.style());
        QVERIFY(style);
        QCOMPARE(style->scale().of(13), numerator);
        QCOMPARE(style->pixelMetric(QStyle::PM_IndicatorWidth), indicator);

        const QImage shown = renderedAt(dpi);
        QVERIFY2(!shown.isNull(), "render_window gave no image");
        QCOMPARE(shown.size(), f.form.size() * ratio);
        const QRgb window = f.form.palette().color(QPalette::Window).rgb();
        for (const QCheckBox *box : f.form.findChildren<QCheckBox *>()) {
            const QRect at(box->geometry().topLeft() * ratio, box->size() * ratio);
            const QPoint middleRow(at.left(), at.center().y());
            const int width = runLength(shown, middleRow, QPoint(1, 0), window);
            const QPoint middleColumn(at.left() + width / 2, at.top());
            const int height = runLength(shown, middleColumn, QPoint(0, 1), window);
            QVERIFY2(width == indicator * ratio && height == indicator * ratio,
                     qPrintable(QStringLiteral("%1: indicator drawn %2x%3")
                                    .arg(box->objectName()).arg(width).arg(height)));
        }

        if (sameAs > 0 && ratio == 1) {
            const QString fault = difference(shown, renderedAt(sameAs));
            QVERIFY2(fault.isEmpty(), qPrintable(fault));
        }
        if (ratio > 1) {
            const QImage base = renderedAt(sameAs);
            QVERIFY2(!base.isNull(), "render_window gave no image");
            const QImage magnified = base.scaled(base.size() * ratio, Qt::IgnoreAspectRatio,
                                                 Qt::FastTransformation);
            const QString fault = difference(shown, magnified);
            QVERIFY2(fault.isEmpty(), qPrintable(fault));
        }
    }

    // Between the whole-block sizes of the strikes the form's edges follow
    // the density and the text keeps a strike no taller than it asks: the
    // window is within 8 % of its size at the density, every pixel of the
    // form a ratio x ratio block, and no colour one the 96-dpi window does
    // not have (smoothing would add some).
    void betweenTheStrikes_data()
    {
        QTest::addColumn<int>("dpi");
        QTest::addColumn<int>("ratio");
        QTest::newRow("213 dpi: over 2 x 96 dpi") << 213 << 2;
        QTest::newRow("265 dpi: over 2 x 120 dpi") << 265 << 2;
        QTest::newRow("272 dpi: under 2 x 144 dpi, the smaller strike") << 272 << 2;
        QTest::newRow("320 dpi: over 3 x 96 dpi") << 320 << 3;
    }

    void betweenTheStrikes()
    {
        QFETCH(int, dpi);
        QFETCH(int, ratio);
        const QImage shown = renderedAt(dpi);
        QVERIFY2(!shown.isNull(), "render_window gave no image");
        const QSizeF intended = QSizeF(346, 425) * dpi / 96.0;
        const qreal widthOff = std::abs(shown.width() / intended.width() - 1);
        const qreal heightOff = std::abs(shown.height() / intended.height() - 1);
        QVERIFY2(widthOff <= 0.08 && heightOff <= 0.08,
                 qPrintable(QStringLiteral("%1x%2 px, %3 % and %4 % of the intended size")
                                .arg(shown.width()).arg(shown.height())
                                .arg(100 * shown.width() / intended.width(), 0, 'f', 1)
                                .arg(100 * shown.height() / intended.height(), 0, 'f', 1)));
        QCOMPARE(shown.width() % ratio, 0);
        QCOMPARE(shown.height() % ratio, 0);

        const QImage design = renderedAt(96);
        QSet<QRgb> designColours;
        for (int y = 0; y < design.height(); ++y) {
            for (int x = 0; x < design.width(); ++x)
                designColours.insert(design.pixel(x, y));
        }
        for (int y = 0; y < shown.height(); ++y) {
            for (int x = 0; x < shown.width(); ++x) {
                const QRgb pixel = shown.pixel(x, y);
                if (pixel != shown.pixel(x - x % ratio, y - y % ratio))
                    QFAIL(qPrintable(QStringLiteral("(%1, %2) differs from its block").arg(x).arg(y)));
                if (!designColours.contains(pixel))
                    QFAIL(qPrintable(QStringLiteral("(%1, %2) has colour #%3, not in the 96-dpi window")
                                         .arg(x).arg(y).arg(pixel, 6, 16, QLatin1Char('0'))));
            }
        }
    }
};

QTEST_MAIN(TestDensity)
#include "tst_density.moc"
