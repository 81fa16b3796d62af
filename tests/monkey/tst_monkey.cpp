/*
 * Drives real TForm1 windows with random clicks and keys and, after each action, compares what the
 * window shows, what the port received and whether Exit ran. Session holds one window and its port
 * at a time: start() builds them, step() draws an action, predicts its effect and hands the
 * prediction to check(), and finish() destroys the window. TestMonkey runs the loop and opens a
 * new window once Exit has run. Mismatches travel back as text, empty meaning agreement, so that
 * the test slot can fail with the seed and the log of the current window.
 */
#include "FormChecks.h"
#include "Unit1.h"
#include "WatchingPort.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include <array>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

// A seeded run of random user actions on real windows. After every action the
// window, the controller and the port must agree. The seed is fixed so that
// CI is reproducible; set PROJECT2_MONKEY_SEED (and PROJECT2_MONKEY_ACTIONS)
// to explore other runs or to replay a reported one.

namespace {

constexpr std::uint32_t ciSeed = 20240917;
constexpr int ciActions = 10000;
constexpr std::uint16_t lpt1 = 888;

std::uint32_t seedFromEnvironment()
{
    bool ok = false;
    const uint seed = qEnvironmentVariable("PROJECT2_MONKEY_SEED").toUInt(&ok);
    return ok ? seed : ciSeed;
}

// Counts of zero or less fall back to ciActions, as unset or unreadable ones do, so a run performs
// at least one action.
int actionsFromEnvironment()
{
    bool ok = false;
    const int actions = qEnvironmentVariableIntValue("PROJECT2_MONKEY_ACTIONS", &ok);
    return ok && actions > 0 ? actions : ciActions;
}

// One row of the keyboard table. The weight is the row's share of the draw in step(), and the two
// flags are the prediction for Exit; if they do not fit the key, check() reports a correct window
// as wrong.
struct Key
{
    const char *name;
    Qt::Key key;
    const char *text;
    Qt::KeyboardModifiers modifiers;
    int weight;
    bool pressesExit;     // whatever has the focus
    bool pressesFocused;  // a focused button; Space also toggles a focused box
};

// Shift+Tab arrives as Backtab with Shift, as X11 delivers it. The letter
// shortcuts end a session: they are kept rare to leave time for long ones.
const Key keys[] = {
    {"Space", Qt::Key_Space, " ", Qt::NoModifier, 48, false, true},
    {"Return", Qt::Key_Return, "\r", Qt::NoModifier, 12, false, true},
    {"Enter", Qt::Key_Enter, "\r", Qt::KeypadModifier, 8, false, true},
    {"Tab", Qt::Key_Tab, "\t", Qt::NoModifier, 32, false, false},
    {"Shift+Tab", Qt::Key_Backtab, "", Qt::ShiftModifier, 24, false, false},
    {"Left", Qt::Key_Left, "", Qt::NoModifier, 16, false, false},
    {"Right", Qt::Key_Right, "", Qt::NoModifier, 16, false, false},
    {"Up", Qt::Key_Up, "", Qt::NoModifier, 16, false, false},
    {"Down", Qt::Key_Down, "", Qt::NoModifier, 16, false, false},
    {"Shift+Right", Qt::Key_Right, "", Qt::ShiftModifier, 4, false, false},
    {"Shift+Up", Qt::Key_Up, "", Qt::ShiftModifier, 4, false, false},
    {"Ctrl+Left", Qt::Key_Left, "", Qt::ControlModifier, 4, false, false},
    {"Alt+Down", Qt::Key_Down, "", Qt::AltModifier, 4, false, false},
    {"Esc", Qt::Key_Escape, "\x1b", Qt::NoModifier, 12, false, false},
    {"e", Qt::Key_E, "e", Qt::NoModifier, 1, true, false},
    {"E", Qt::Key_E, "E", Qt::ShiftModifier, 1, true, false},
    {"Alt+e", Qt::Key_E, "e", Qt::AltModifier, 1, true, false},
    {"Alt+E", Qt::Key_E, "E", Qt::AltModifier | Qt::ShiftModifier, 1, true, false},
};
// Share of the clicks in the same draw as the key weights. Those add up to 220, so the whole is
// 364 and about 40 percent of the actions are clicks. Changing a weight or the order of the rows
// changes what a given seed replays.
constexpr int clickWeight = 144;

// What the user can see and what the test compares across one action.
struct Snapshot
{
    bool enabled = false;
    std::array<bool, 8> pins{};
    QWidget *focus = nullptr;
    QString panel;
};

// Reads the widgets and not the controller, so the comparison covers what the user sees. The focus
// pointer may be null and is good only while the window lives. The loop takes the position in the
// list of boxes as the bit number.
Snapshot snapshot(const TForm1 &form)
{
    Snapshot s;
    s.enabled = form.cbEnHW->isChecked();
    const QList<QCheckBox *> boxes = pinBoxesInBitOrder(form);
    for (int bit = 0; bit < 8; ++bit)
        s.pins[bit] = boxes[bit]->isChecked();
    s.focus = QApplication::focusWidget();
    s.panel = form.Panel2->text();
    return s;
}

// Works out the data byte from the check marks, independently of the controller: pins 0 and 3
// checked give 1 + 8 = 9.
int byteOf(const std::array<bool, 8> &pins)
{
    int value = 0;
    for (int bit = 0; bit < 8; ++bit)
        value |= pins[bit] ? 1 << bit : 0;
    return value;
}

QString nameOf(const QWidget *widget)
{
    if (!widget)
        return QStringLiteral("(none)");
    return widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className())
                                          : widget->objectName();
}

QString writesText(const std::vector<WatchingPort::Write> &writes)
{
    QStringList parts;
    for (const WatchingPort::Write &w : writes)
        parts << QStringLiteral("%1@%2").arg(w.data).arg(w.address);
    return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

enum class Expect { No, Yes, Maybe };

// One window from creation to Exit.
class Session
{
public:
    explicit Session(std::mt19937 &random) : m_random(random) {}

    QString start(int formNumber)
    {
        // A previous window must have gone through finish() by now, because this line replaces the
        // port it was built on. The port's pointer back to the window can be set only once both
        // exist.
        m_port = std::make_unique<WatchingPort>();
        m_form = std::make_unique<TForm1>(*m_port);
        m_port->form = m_form.get();
        m_exits = 0;
        m_outputDone = false;
        m_log.clear();
        m_log << QStringLiteral("form %1 created").arg(formNumber);
        // Connected before the window is shown, so that no request is missed. A counter and not a
        // flag lets check() notice Exit running twice for one action.
        QObject::connect(m_form.get(), &TForm1::terminateRequested, m_form.get(),
                         [this] { ++m_exits; });

        m_form->show();
        if (!QTest::qWaitForWindowActive(m_form.get()))
            return QStringLiteral("the window did not become active");
        if (!m_port->writes.empty())
            return QStringLiteral("showing the window wrote %1").arg(writesText(m_port->writes));
        if (!m_form->Panel2->text().isEmpty())
            return QStringLiteral("the value panel shows \"%1\" at start").arg(m_form->Panel2->text());
        if (QApplication::focusWidget() != m_form->cbEnHW)
            return QStringLiteral("focus at start on %1").arg(nameOf(QApplication::focusWidget()));
        const Snapshot s = snapshot(*m_form);
        if (s.enabled || byteOf(s.pins) != 0)
            return QStringLiteral("a box is checked at start");
        return {};
    }

    // Closes the window after Exit; the controller must write nothing then.
    QString finish()
    {
        // The port loses its pointer before the window goes, so that it is not left dangling.
        // Clearing the writes leaves those made by the destruction itself; a zero written by Exit
        // was already judged by check().
        m_port->form = nullptr;
        m_port->writes.clear();
        m_form.reset();
        if (!m_port->writes.empty())
            return QStringLiteral("destroying the window wrote %1").arg(writesText(m_port->writes));
        return {};
    }

    bool exited() const { return m_exits > 0; }
    const QStringList &log() const { return m_log; }

    // What the run went through, to show that it reached the interesting paths.
    struct Totals
    {
        // Split by the hardware box, because the same action must write when it is checked and
        // must not when it is unchecked. The totals run on over all windows; start() does not
        // reset them.
        int pinTogglesEnabled = 0;
        int pinTogglesDisabled = 0;
        int writes = 0;
        int exitsEnabled = 0;
        int exitsDisabled = 0;
    };
    const Totals &totals() const { return m_totals; }

    // Takes the state before the action, draws the action, notes the expected effect, sends the
    // events and lets check() judge the result. The action is logged before it is sent, so a
    // report ends with the one that failed. A key takes one number from the generator and a click
    // four; a further draw here would make a known seed play a different run.
    QString step(int index)
    {
        const Snapshot before = snapshot(*m_form);
        m_port->writes.clear();
        const int exitsBefore = m_exits;

        Expect exit = Expect::No;
        QWidget *touched = nullptr; // the one box that may change
        bool mustToggle = false;

        int pick = static_cast<int>(m_random() % static_cast<std::uint32_t>(totalWeight()));
        if (pick < clickWeight) {
            const QList<QWidget *> targets = clickTargets();
            QWidget *target = targets.at(static_cast<int>(m_random() % targets.size()));
            // The remainder keeps the point inside the target. It would divide by zero for a
            // widget without an area, one reason why clickTargets() leaves those out.
            const QPoint local(static_cast<int>(m_random() % std::uint32_t(target->width())),
                               static_cast<int>(m_random() % std::uint32_t(target->height())));
            const QPoint inWindow = target->mapTo(m_form.get(), local);
            // The click lands on whatever lies on top at that point, perhaps a child of the
            // target, so the expectation follows hit. On bare window area hit is null and no box
            // may change.
            QWidget *hit = m_form->childAt(inWindow);
            m_log << QStringLiteral("#%1 click %2 at (%3,%4)%5, focus %6")
                             .arg(index)
                             .arg(nameOf(target))
                             .arg(local.x())
                             .arg(local.y())
                             .arg(hit && hit != target ? QStringLiteral(" on ") + nameOf(hit)
                                                       : QString())
                             .arg(nameOf(before.focus));
            touched = hit;
            exit = hit == m_form->buExit ? Expect::Maybe : Expect::No;
            QTest::mouseClick(m_form->windowHandle(), Qt::LeftButton, Qt::NoModifier, inWindow);
        } else {
            // The loop needs no end check because pick is below the sum of the weights. A pick of
            // 200 leaves 56 here; Space takes 48 of it, and the remaining 8 is below the 12 of
            // Return, which is chosen.
            pick -= clickWeight;
            const Key *key = keys;
            while (pick >= key->weight) {
                pick -= key->weight;
                ++key;
            }
            m_log << QStringLiteral("#%1 key %2, focus %3")
                             .arg(index)
                             .arg(QLatin1String(key->name))
                             .arg(nameOf(before.focus));
            if (key->pressesExit || (key->pressesFocused && before.focus == m_form->buExit))
                exit = Expect::Yes;
            // Space must toggle a focused box. For the other keys touched stays null, so a box
            // that changes under Return or an arrow key is an error.
            if (key->key == Qt::Key_Space && qobject_cast<QCheckBox *>(before.focus)) {
                touched = before.focus;
                mustToggle = true;
            }
            QTest::sendKeyEvent(QTest::Click, m_form->windowHandle(), key->key,
                                QString::fromLatin1(key->text), key->modifiers);
        }
        return check(before, exit, touched, mustToggle, m_exits - exitsBefore);
    }

private:
    static int totalWeight()
    {
        int total = clickWeight;
        for (const Key &key : keys)
            total += key.weight;
        return total;
    }

    // The window itself and every named control on it, labels and panels too.
    QList<QWidget *> clickTargets() const
    {
        // The form itself is a target too, so the list is never empty. The order of the list
        // decides which widget a drawn number means, and a replay relies on it.
        QList<QWidget *> targets{m_form.get()};
        // What a user can click: named, shown, with an area, taking the mouse.
        for (QWidget *child : m_form->findChildren<QWidget *>()) {
            if (!child->objectName().isEmpty() && child->isVisible() && !child->size().isEmpty()
                && !child->testAttribute(Qt::WA_TransparentForMouseEvents))
                targets << child;
        }
        return targets;
    }

    // Returns the first mismatch as text. The order matters: the number of Exit runs is settled
    // first, then that at most one box changed, and the later steps rely on both. The panel and
    // the port come last because their expected values follow from the check marks and from
    // whether Exit ran.
    QString check(const Snapshot &before, Expect exit, QWidget *touched, bool mustToggle,
                  int exits)
    {
        TForm1 &form = *m_form;
        const Snapshot after = snapshot(form);
        const std::vector<WatchingPort::Write> &writes = m_port->writes;

        if (exits > 1)
            return QStringLiteral("Exit ran %1 times").arg(exits);
        if (exit == Expect::Yes && exits != 1)
            return QStringLiteral("Exit did not run");
        if (exit == Expect::No && exits != 0)
            return QStringLiteral("Exit ran");

        const QList<QCheckBox *> boxes = pinBoxesInBitOrder(form);
        QList<QWidget *> changed;
        if (after.enabled != before.enabled)
            changed << form.cbEnHW;
        for (int bit = 0; bit < 8; ++bit) {
            if (after.pins[bit] != before.pins[bit])
                changed << boxes[bit];
        }
        // With a single changed box, it must be the touched one; when touched is null or a label,
        // any change ends here.
        if (changed.size() > 1 || (changed.size() == 1 && changed.first() != touched))
            return QStringLiteral("box %1 changed, expected at most %2")
                    .arg(nameOf(changed.first()), nameOf(touched));
        if (mustToggle && changed.isEmpty())
            return QStringLiteral("Space did not toggle %1").arg(nameOf(touched));
        // Exit leaves the check marks as they were although the panel goes to 0, so the panel and
        // the boxes may disagree after it.
        if (exits == 1 && !changed.isEmpty())
            return QStringLiteral("Exit changed a check mark");

        for (const WatchingPort::Write &w : writes) {
            if (w.address != lpt1)
                return QStringLiteral("write to address %1").arg(w.address);
            if (!w.enabled)
                return QStringLiteral("write of %1 while the hardware box was unchecked").arg(w.data);
            // The panel shows a byte before it reaches the port.
            if (QString::number(w.data) != w.shown)
                return QStringLiteral("wrote %1 while the panel showed \"%2\"")
                        .arg(w.data)
                        .arg(w.shown);
        }
        if (!after.focus || !focusable(after.focus))
            return QStringLiteral("focus on %1").arg(nameOf(after.focus));

        const bool pinChanged = !changed.isEmpty() && changed.first() != form.cbEnHW;
        int expectedWrite = -1;
        if (exits == 1) {
            // The panel shows the byte composed from the levels.
            if (after.panel != QLatin1String("0"))
                return QStringLiteral("after Exit the panel shows \"%1\"").arg(after.panel);
            expectedWrite = 0;
        } else {
            // The panel stays empty until the first pin toggle of this window and shows a number
            // from then on. Checking pin 0 and unchecking it again therefore leaves "0", while
            // toggling just the hardware box leaves an empty panel empty.
            m_outputDone = m_outputDone || pinChanged;
            const int value = byteOf(after.pins);
            const QString shown = m_outputDone ? QString::number(value) : QString();
            if (after.panel != shown)
                return QStringLiteral("panel shows \"%1\", expected \"%2\"").arg(after.panel, shown);
            if (pinChanged)
                expectedWrite = value;
        }

        // At most one box changed and here it was a pin, so the hardware box reads the same before
        // and after the action. After an Exit no box has changed, which gives the same certainty
        // below.
        if (pinChanged)
            ++(after.enabled ? m_totals.pinTogglesEnabled : m_totals.pinTogglesDisabled);
        m_totals.writes += static_cast<int>(writes.size());
        if (exits == 1)
            ++(after.enabled ? m_totals.exitsEnabled : m_totals.exitsDisabled);

        // An expectedWrite of -1 means no write, since 0 is a real value. Whole sequences are
        // compared, so a missing, doubled or extra write fails. With pins 0 and 3 checked and the
        // hardware box on, unchecking pin 0 has to give exactly [8].
        std::vector<int> expected;
        if (expectedWrite >= 0 && after.enabled)
            expected.push_back(expectedWrite);
        std::vector<int> actual;
        for (const WatchingPort::Write &w : writes)
            actual.push_back(w.data);
        if (actual != expected) {
            QStringList e;
            for (int v : expected)
                e << QString::number(v);
            return QStringLiteral("port got %1, expected [%2]")
                    .arg(writesText(writes), e.join(QStringLiteral(", ")));
        }
        return {};
    }

    // A control that newly takes the focus has to be added here, or reaching it with Tab is
    // reported as an error.
    bool focusable(QWidget *widget) const
    {
        const TForm1 &form = *m_form;
        if (widget == form.cbEnHW || widget == form.buExit || widget == form.Panel1
            || widget == form.Panel2)
            return true;
        for (QCheckBox *box : pinBoxesInBitOrder(form)) {
            if (widget == box)
                return true;
        }
        return false;
    }

    std::mt19937 &m_random;
    // Declared before the window, so that the window is destroyed first.
    std::unique_ptr<WatchingPort> m_port;
    std::unique_ptr<TForm1> m_form;
    int m_exits = 0;
    bool m_outputDone = false;
    QStringList m_log;
    Totals m_totals;
};

} // namespace

class TestMonkey : public QObject
{
    Q_OBJECT

private slots:
    void randomUserActions()
    {
        const std::uint32_t seed = seedFromEnvironment();
        const int actions = actionsFromEnvironment();
        std::mt19937 random(seed);
        // Session reports with strings because QFAIL returns from the function it stands in;
        // inside a helper it would end the helper and let the loop run on.
        Session session(random);

        int forms = 1;
        // Captures by reference, so the form number and the log are those at the moment of
        // failure. The replay count is the index of the failing action, which makes the replay end
        // there. A failure before the first action has index 0, which would select the default
        // count, so 1 is used.
        auto failure = [&](int index, const QString &what) {
            return QStringLiteral("seed %1, action #%2 of %3, form %4: %5\n"
                                  "replay: PROJECT2_MONKEY_SEED=%1 PROJECT2_MONKEY_ACTIONS=%6 %7\n"
                                  "actions on this form:\n  %8")
                    .arg(seed)
                    .arg(index)
                    .arg(actions)
                    .arg(forms)
                    .arg(what)
                    .arg(qMax(index, 1))
                    .arg(QCoreApplication::applicationFilePath())
                    .arg(session.log().join(QStringLiteral("\n  ")));
        };

        QString error = session.start(forms);
        if (!error.isEmpty())
            QFAIL(qPrintable(failure(0, error)));
        for (int index = 1; index <= actions; ++index) {
            error = session.step(index);
            // A window is replaced right after the step in which Exit ran, so step() never acts on
            // one that has exited. An error from finish() is reported with the old window's log,
            // which start() would have cleared.
            if (error.isEmpty() && session.exited()) {
                error = session.finish();
                if (error.isEmpty())
                    error = session.start(++forms);
            }
            if (!error.isEmpty())
                QFAIL(qPrintable(failure(index, error)));
        }
        error = session.finish();
        if (!error.isEmpty())
            QFAIL(qPrintable(failure(actions, error)));
        const Session::Totals &totals = session.totals();
        qInfo("seed %u: %d actions on %d windows: %d pin toggles enabled, %d disabled, "
              "%d port writes, Exit %d times enabled and %d times disabled",
              seed, actions, forms, totals.pinTogglesEnabled, totals.pinTogglesDisabled,
              totals.writes, totals.exitsEnabled, totals.exitsDisabled);
        // A run that never reached these paths checked nothing about them.
        QVERIFY(totals.pinTogglesEnabled > 0);
        QVERIFY(totals.pinTogglesDisabled > 0);
        QVERIFY(totals.writes > 0);
        QVERIFY(totals.exitsEnabled > 0);
        QVERIFY(totals.exitsDisabled > 0);
    }
};

QTEST_MAIN(TestMonkey)
#include "tst_monkey.moc"
