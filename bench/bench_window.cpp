#include "PortOutput.h"
#include "Unit1.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QPointer>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

class CountingPort : public PortOutput
{
public:
    void Out32(std::uint16_t, std::uint8_t data) override
    {
        ++writes;
        last = data;
    }

    long writes = 0;
    std::uint8_t last = 0;
};

// Notes the first paint of a top-level window. The whole widget tree is
// painted within the same backing-store sync, so once the event loop returns
// after the window's own paint event every child has been painted too.
class FirstPaint : public QObject
{
public:
    explicit FirstPaint(QWidget *window) { window->installEventFilter(this); }

    bool wait()
    {
        QElapsedTimer timer;
        timer.start();
        while (!painted && timer.elapsed() < 5000)
            QCoreApplication::processEvents();
        return painted;
    }

    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            painted = true;
        return false;
    }

    bool painted = false;
};

// The shape of the window's widget tree: each widget's parent (an index into
// the list, -1 for the window) and geometry.
struct Shape
{
    QSize client;
    struct Child
    {
        int parent;
        QRect geometry;
    };
    std::vector<Child> children;
};

void collect(const QWidget *parent, int parentIndex, Shape &shape)
{
    for (QObject *object : parent->children()) {
        auto *widget = qobject_cast<QWidget *>(object);
        if (!widget || widget->isWindow())
            continue;
        shape.children.push_back({parentIndex, widget->geometry()});
        collect(widget, static_cast<int>(shape.children.size()) - 1, shape);
    }
}

const Shape &formShape()
{
    static const Shape shape = [] {
        CountingPort port;
        TForm1 form(port);
        Shape s;
        s.client = form.size();
        collect(&form, -1, s);
        return s;
    }();
    return shape;
}

// The toolkit's floor for the form: a plain window of the same client size
// holding the same number of plain widgets, in the same tree and places.
std::unique_ptr<QWidget> bareWindow(const Shape &shape)
{
    auto window = std::make_unique<QWidget>();
    window->resize(shape.client);
    std::vector<QWidget *> made;
    made.reserve(shape.children.size());
    for (const Shape::Child &child : shape.children) {
        QWidget *parent = child.parent < 0 ? window.get() : made[std::size_t(child.parent)];
        auto *widget = new QWidget(parent);
        widget->setGeometry(child.geometry);
        made.push_back(widget);
    }
    return window;
}

void BM_FormCreateShowPaint(benchmark::State &state)
{
    CountingPort port;
    formShape();
    for (auto _ : state) {
        auto form = std::make_unique<TForm1>(port);
        FirstPaint paint(form.get());
        form->show();
        if (!paint.wait()) {
            state.SkipWithError("the window was never painted");
            break;
        }
        state.PauseTiming();
        form.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["widgets"] = double(formShape().children.size());
    if (port.writes != 0)
        state.SkipWithError("creating the window wrote to the port");
}

void BM_BareWindowCreateShowPaint(benchmark::State &state)
{
    const Shape &shape = formShape();
    for (auto _ : state) {
        std::unique_ptr<QWidget> window = bareWindow(shape);
        FirstPaint paint(window.get());
        window->show();
        if (!paint.wait()) {
            state.SkipWithError("the window was never painted");
            break;
        }
        state.PauseTiming();
        window.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["widgets"] = double(shape.children.size());
}

void pressSpace(QWindow *window)
{
    QTest::sendKeyEvent(QTest::Click, window, Qt::Key_Space, QStringLiteral(" "), Qt::NoModifier);
}

// Space on the focused "Pin 2" box with the hardware enabled: the key event
// through the toolkit, the box's toggle, the handler, the controller and the
// (fake) port write.
void BM_FormPinToggle(benchmark::State &state)
{
    CountingPort port;
    TForm1 form(port);
    form.show();
    if (!QTest::qWaitForWindowActive(&form)) {
        state.SkipWithError("the window did not become active");
        return;
    }
    form.cbEnHW->setChecked(true);
    form.CheckBox8->setFocus();
    QWindow *window = form.windowHandle();
    for (auto _ : state)
        pressSpace(window);
    if (port.writes != static_cast<long>(state.iterations()))
        state.SkipWithError("a key press did not reach the port");
}

void BM_BareCheckBoxToggle(benchmark::State &state)
{
    QWidget bare;
    bare.resize(formShape().client);
    auto *box = new QCheckBox(&bare);
    box->setGeometry(280, 208, 41, 17);
    bare.show();
    if (!QTest::qWaitForWindowActive(&bare)) {
        state.SkipWithError("the window did not become active");
        return;
    }
    box->setFocus();
    QWindow *window = bare.windowHandle();
    for (auto _ : state)
        pressSpace(window);
    if (box->isChecked() != (state.iterations() % 2 == 1))
        state.SkipWithError("a key press did not toggle the box");
}

} // namespace

BENCHMARK(BM_FormCreateShowPaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareWindowCreateShowPaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FormPinToggle)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareCheckBoxToggle)->Unit(benchmark::kMicrosecond);
