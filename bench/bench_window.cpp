#include "CaptionPanel.h"
#include "CountingPort.h"
#include "PortOutput.h"
#include "Unit1.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QPointer>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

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

// The window's widget tree as data: for each widget its parent (an index into
// the list, -1 for the window), geometry and what a stock Qt widget needs to
// show the same content.
struct Shape
{
    enum class Kind { Plain, Label, CheckBox, Button };
    struct Child
    {
        int parent;
        QRect geometry;
        QString name;
        Kind kind = Kind::Plain;
        QString text;
        bool ownFont = false;
        QFont font;
        QFrame::Shape frame = QFrame::NoFrame;
        QFrame::Shadow shadow = QFrame::Plain;
        Qt::Alignment alignment;
    };
    QSize client;
    QFont font;
    std::vector<Child> children;
};

Shape::Child describe(const QWidget *widget, int parentIndex)
{
    Shape::Child child{parentIndex, widget->geometry(), widget->objectName()};
    child.ownFont = widget->testAttribute(Qt::WA_SetFont);
    child.font = widget->font();
    if (const auto *panel = qobject_cast<const CaptionPanel *>(widget)) {
        child.kind = Shape::Kind::Label;
        child.text = panel->text();
        child.frame = panel->frameShape();
        child.shadow = panel->frameShadow();
        child.alignment = panel->alignment();
    } else if (const auto *label = qobject_cast<const QLabel *>(widget)) {
        child.kind = Shape::Kind::Label;
        child.text = label->text();
        child.frame = label->frameShape();
        child.shadow = label->frameShadow();
        child.alignment = label->alignment();
    } else if (const auto *box = qobject_cast<const QCheckBox *>(widget)) {
        child.kind = Shape::Kind::CheckBox;
        child.text = box->text();
    } else if (const auto *button = qobject_cast<const QPushButton *>(widget)) {
        child.kind = Shape::Kind::Button;
        child.text = button->text();
    }
    return child;
}

void collect(const QWidget *parent, int parentIndex, Shape &shape)
{
    for (QObject *object : parent->children()) {
        auto *widget = qobject_cast<QWidget *>(object);
        if (!widget || widget->isWindow())
            continue;
        shape.children.push_back(describe(widget, parentIndex));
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
        s.font = form.font();
        collect(&form, -1, s);
        return s;
    }();
    return shape;
}

QWidget *stockWidget(const Shape::Child &child, QWidget *parent)
{
    QWidget *widget = nullptr;
    switch (child.kind) {
    case Shape::Kind::Plain:
        widget = new QWidget(parent);
        break;
    case Shape::Kind::Label: {
        auto *label = new QLabel(child.text, parent);
        label->setFrameStyle(child.frame | child.shadow);
        label->setAlignment(child.alignment);
        widget = label;
        break;
    }
    case Shape::Kind::CheckBox:
        widget = new QCheckBox(child.text, parent);
        break;
    case Shape::Kind::Button:
        widget = new QPushButton(child.text, parent);
        break;
    }
    widget->setObjectName(child.name);
    if (child.ownFont)
        widget->setFont(child.font);
    widget->setGeometry(child.geometry);
    return widget;
}

// The toolkit's floor for the form: a plain window of the same client size
// holding the same number of plain widgets, in the same tree and places.
// With stock set, the same places hold stock labels, boxes and a button with
// the form's texts and fonts, and nothing of the program's own.
std::unique_ptr<QWidget> bareWindow(const Shape &shape, bool stock = false)
{
    auto window = std::make_unique<QWidget>();
    window->resize(shape.client);
    if (stock)
        window->setFont(shape.font);
    std::vector<QWidget *> made;
    made.reserve(shape.children.size());
    for (const Shape::Child &child : shape.children) {
        QWidget *parent = child.parent < 0 ? window.get() : made[std::size_t(child.parent)];
        QWidget *widget = nullptr;
        if (stock) {
            widget = stockWidget(child, parent);
        } else {
            widget = new QWidget(parent);
            widget->setGeometry(child.geometry);
        }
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

void windowCreateShowPaint(benchmark::State &state, bool stock)
{
    const Shape &shape = formShape();
    for (auto _ : state) {
        std::unique_ptr<QWidget> window = bareWindow(shape, stock);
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

void BM_BareWindowCreateShowPaint(benchmark::State &state)
{
    windowCreateShowPaint(state, false);
}

void BM_StockFormCreateShowPaint(benchmark::State &state)
{
    windowCreateShowPaint(state, true);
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

// The same key event on the "Pin 2" box of the stock copy of the window, whose
// toggle sets a number as the text of the stock label in the value panel's
// place: the toolkit's own cost of showing a changed value.
void BM_StockFormPinToggle(benchmark::State &state)
{
    std::unique_ptr<QWidget> window = bareWindow(formShape(), true);
    auto *box = window->findChild<QCheckBox *>(QStringLiteral("CheckBox8"));
    auto *panel = window->findChild<QLabel *>(QStringLiteral("Panel2"));
    if (!box || !panel) {
        state.SkipWithError("the stock copy lacks the box or the panel");
        return;
    }
    int value = 0;
    QObject::connect(box, &QCheckBox::toggled, panel, [panel, &value](bool checked) {
        value = checked ? value | 1 : value & ~1;
        panel->setText(QString::number(value));
    });
    window->show();
    if (!QTest::qWaitForWindowActive(window.get())) {
        state.SkipWithError("the window did not become active");
        return;
    }
    box->setFocus();
    QWindow *handle = window->windowHandle();
    for (auto _ : state)
        pressSpace(handle);
    if (box->isChecked() != (state.iterations() % 2 == 1))
        state.SkipWithError("a key press did not toggle the box");
}

} // namespace

BENCHMARK(BM_FormCreateShowPaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareWindowCreateShowPaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StockFormCreateShowPaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FormPinToggle)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareCheckBoxToggle)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StockFormPinToggle)->Unit(benchmark::kMicrosecond);
