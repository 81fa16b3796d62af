// The window on screens of growing density, rendered as the program shows it
// there (render_window): the check-box indicators, frames and spacing follow
// the form's own scale, never the screen's density. Qt scales by whole
// factors, floor(dpi / 96), and the form by the rest: up to 191 dpi the
// factor is 1 and the window is the window of one of the classic face's
// three strikes (from 136 dpi on the 144-dpi window); from 192 dpi on it is
// the window of dpi / factor magnified, each of its pixels a block of whole
// pixels. Every whole dpi from 96 to 384 is checked against that rule
// (docs/window.md).
#include "FormFixture.h"
#include "FormScaling.h"
#include "RenderedWindow.h"
#include "SyntheticStyle.h"
#include "WindowFont.h"

#include <QtTest>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// Renders each density in a process of its own, a few at a time, and hands
// each image on as it is done: the images of every density together would
// not fit in memory.
template<typename Check>
void renderEach(const QList<int> &densities, Check check)
{
    constexpr int atOnce = 4;
    QTemporaryDir directory;
    for (int first = 0; first < densities.size(); first += atOnce) {
        std::vector<std::unique_ptr<QProcess>> processes;
        const int last = std::min<int>(first + atOnce, densities.size());
        for (int i = first; i < last; ++i) {
            auto process = std::make_unique<QProcess>();
            process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            process->start(QStringLiteral(PROJECT2_RENDER_WINDOW),
                           {QString::number(densities[i]),
                            directory.filePath(QStringLiteral("%1.png").arg(densities[i]))});
            processes.push_back(std::move(process));
        }
        for (int i = first; i < last; ++i) {
            QProcess &process = *processes[i - first];
            const bool rendered = process.waitForFinished(renderTimeoutMs)
                                  && process.exitStatus() == QProcess::NormalExit
                                  && process.exitCode() == 0;
            const QString file = directory.filePath(QStringLiteral("%1.png").arg(densities[i]));
            check(densities[i],
                  rendered ? QImage(file).convertToFormat(QImage::Format_RGB32) : QImage());
            QFile::remove(file);
        }
    }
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

// The densities up to 191 dpi that show one strike's window.
struct Band
{
    int from;
    int to;
    int strikeDpi;
    QSize size;
};

QString againstItsStrike(const QImage &shown, int dpi, const QList<Band> &bands,
                         const QHash<int, QImage> &strikeWindows)
{
    for (const Band &band : bands) {
        if (dpi >= band.from && dpi <= band.to) {
            const QString fault = difference(shown, strikeWindows.value(band.strikeDpi));
            return fault.isEmpty() ? fault
                                   : QStringLiteral("not the %1-dpi window: %2")
                                         .arg(band.strikeDpi).arg(fault);
        }
    }
    return QStringLiteral("in no band");
}

QString againstTheDensity(const QImage &shown, int dpi, const QSet<QRgb> &designColours)
{
    const int ratio = dpi / 96;
    const QSizeF intended = QSizeF(346, 425) * dpi / 96.0;
    const qreal widthOff = std::abs(shown.width() / intended.width() - 1);
    const qreal heightOff = std::abs(shown.height() / intended.height() - 1);
    if (widthOff > 0.08 || heightOff > 0.08)
        return QStringLiteral("%1x%2 px, %3 % and %4 % of the intended size")
            .arg(shown.width()).arg(shown.height())
            .arg(100 * shown.width() / intended.width(), 0, 'f', 1)
            .arg(100 * shown.height() / intended.height(), 0, 'f', 1);
    if (shown.width() % ratio != 0 || shown.height() % ratio != 0)
        return QStringLiteral("%1x%2 px, not whole blocks of %3").arg(shown.width())
            .arg(shown.height()).arg(ratio);
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
            const QRgb pixel = shown.pixel(x, y);
            if (pixel != shown.pixel(x - x % ratio, y - y % ratio))
                return QStringLiteral("(%1, %2) differs from its %3x%3 block")
                    .arg(x).arg(y).arg(ratio);
            if (!designColours.contains(pixel))
                return QStringLiteral("(%1, %2) has colour #%3, not in the 96-dpi window")
                    .arg(x).arg(y).arg(pixel, 6, 16, QLatin1Char('0'));
        }
    }
    return {};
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

    // Every whole density from 96 to 384 dpi against the rule, one render
    // each. Up to 191 dpi the window is the window of its strike: the
    // 8-point face's character height, 11 px times dpi / 96 rounded, takes
    // the largest strike whose characters are no taller (11, 13 or 16 px,
    // the strikes for 96, 120 and 144 dpi), so 96 to 109 dpi show the 96-dpi
    // window, 110 to 135 dpi the 120-dpi one and 136 to 191 dpi the 144-dpi
    // one, pixel for pixel. From 192 dpi on the window is within 8 % of its
    // size at the density, every pixel of it part of a whole ratio x ratio
    // block, and it has no colour the 96-dpi window lacks (smoothing would
    // add some).
    void everyWholeDensity()
    {
        const QList<Band> bands{{96, 109, 96, QSize(346, 425)},
                                {110, 135, 120, QSize(426, 523)},
                                {136, 191, 144, QSize(532, 654)}};
        QHash<int, QImage> strikeWindows;
        for (const Band &band : bands) {
            const QImage window = renderedAt(band.strikeDpi);
            QVERIFY2(!window.isNull(), "render_window gave no image");
            QCOMPARE(window.size(), band.size);
            strikeWindows.insert(band.strikeDpi, window);
        }
        QSet<QRgb> designColours;
        const QImage &design = strikeWindows[96];
        for (int y = 0; y < design.height(); ++y) {
            for (int x = 0; x < design.width(); ++x)
                designColours.insert(design.pixel(x, y));
        }

        QList<int> densities;
        for (int dpi = 96; dpi <= 384; ++dpi)
            densities.append(dpi);
        QStringList faults;
        renderEach(densities, [&](int dpi, const QImage &shown) {
            if (shown.isNull()) {
                faults.append(QStringLiteral("%1 dpi: render_window gave no image").arg(dpi));
                return;
            }
            const QString fault = dpi < 192 ? againstItsStrike(shown, dpi, bands, strikeWindows)
                                            : againstTheDensity(shown, dpi, designColours);
            if (!fault.isEmpty())
                faults.append(QStringLiteral("%1 dpi: %2").arg(dpi).arg(fault));
        });
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

};

QTEST_MAIN(TestDensity)
#include "tst_density.moc"
