/*
 * Sends key events to a shown form and checks where the focus goes, which boxes toggle, what is
 * written to the port and how often terminateRequested fires. Test bodies build their own
 * KeyboardForm and verify that it is active before sending keys, because walk relies on a focused
 * widget. The expected focus lists start just after cbEnHW and end on it, matching walks that
 * begin with the initial focus. Exit tests count the signal right after the key and again after a
 * wait, which catches late and repeated runs.
 */
#include "FormFixture.h"

#include <QtTest>

namespace {

struct KeyboardForm : ShownForm
{
    // Gives an empty string when nothing has the focus, so a comparison fails with a readable
    // value instead of using a null pointer.
    QString focused() const
    {
        return QApplication::focusWidget() ? QApplication::focusWidget()->objectName()
                                           : QString();
    }

    // Presses the key on whatever has the focus and notes where it moved.
    QStringList walk(int presses, Qt::Key key, Qt::KeyboardModifiers modifiers = {})
    {
        // Holds one name per press, noted after the key; the starting control is not included. One
        // Tab from Panel1 gives just "CheckBox7".
        QStringList visited;
        for (int i = 0; i < presses; ++i) {
            // The focus widget is looked up anew for each press, as a user's keys follow the
            // focus. Something must have the focus on entry.
            QTest::keyClick(QApplication::focusWidget(), key, modifiers);
            visited << focused();
        }
        return visited;
    }
};

// The Tab stops in order, beginning after cbEnHW: ten presses make a full circle back to it. The
// panels are absent because Tab passes over them.
const QStringList tabChain = {"CheckBox8", "buExit",    "CheckBox7", "CheckBox6", "CheckBox5",
                              "CheckBox1", "CheckBox2", "CheckBox3", "CheckBox4", "cbEnHW"};
// The same circle with both panels included, which makes it twelve presses.
const QStringList arrowList = {"CheckBox8", "buExit",    "Panel1",    "CheckBox7",
                               "CheckBox6", "CheckBox5", "CheckBox1", "CheckBox2",
                               "CheckBox3", "CheckBox4", "Panel2",    "cbEnHW"};

// Longer than a button's animated click (100 ms): an Exit that ran late, or
// twice, would have shown by then.
constexpr int clickAnimationMs = 250;

// Expected order for walking backwards from start. It needs start to be the last entry of forward,
// as cbEnHW is in both lists: {A, B, C, S} from S becomes {C, B, A, S}.
QStringList reversedFrom(const QStringList &forward, const QString &start)
{
    QStringList cycle = forward;
    cycle.removeAll(start);
    std::reverse(cycle.begin(), cycle.end());
    cycle << start;
    return cycle;
}

} // namespace

class TestKeyboard : public QObject
{
    Q_OBJECT

private slots:
    void focusStartsOnTheEnableBox()
    {
        KeyboardForm f;
        QVERIFY(f.active);
        QCOMPARE(f.focused(), QString("cbEnHW"));
    }

    void tabAndBacktab()
    {
        KeyboardForm f;
        QVERIFY(f.active);
        // Ten steps end on cbEnHW again, so the backward walk below starts from the same place
        // without resetting the focus.
        QCOMPARE(f.walk(10, Qt::Key_Tab), tabChain);
        QCOMPARE(f.walk(10, Qt::Key_Backtab), reversedFrom(tabChain, "cbEnHW"));
    }

    void arrowKeys_data()
    {
        QTest::addColumn<Qt::Key>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<QStringList>("visited");
        const QStringList back = reversedFrom(arrowList, "cbEnHW");
        // Typed as KeyboardModifiers because QtTest checks the type of streamed data against its
        // column; the bare enum value has a different type.
        const Qt::KeyboardModifiers plain = Qt::NoModifier;
        const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
        QTest::newRow("Right goes forward") << Qt::Key_Right << plain << arrowList;
        QTest::newRow("Down goes forward") << Qt::Key_Down << plain << arrowList;
        QTest::newRow("Left goes back") << Qt::Key_Left << plain << back;
        QTest::newRow("Up goes back") << Qt::Key_Up << plain << back;
        QTest::newRow("Shift+Right as Right") << Qt::Key_Right << shift << arrowList;
        QTest::newRow("Shift+Down as Down") << Qt::Key_Down << shift << arrowList;
        QTest::newRow("Shift+Left as Left") << Qt::Key_Left << shift << back;
        QTest::newRow("Shift+Up as Up") << Qt::Key_Up << shift << back;
    }

    // The arrows pass through the panels too, and toggle nothing on the way.
    void arrowKeys()
    {
        QFETCH(Qt::Key, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(QStringList, visited);
        KeyboardForm f;
        QVERIFY(f.active);
        QCOMPARE(f.walk(12, key, modifiers), visited);
        for (QCheckBox *box : f.form.findChildren<QCheckBox *>())
            QVERIFY(!box->isChecked());
        // Moving the focus must not reach the port either, which unchecked boxes alone would not
        // show.
        QVERIFY(f.port.writes.empty());
    }

    // Ctrl and Alt with an arrow belong to the control, and no control of the
    // window moves the focus with them.
    void arrowsWithCtrlOrAltStay_data()
    {
        QTest::addColumn<QString>("focus");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        for (const char *focus : {"cbEnHW", "CheckBox8", "buExit", "Panel1", "CheckBox4",
                                  "Panel2"}) {
            // A single modifier is an enum value and has to be converted to the column's flag
            // type. In the Ctrl+Shift row the | operator already yields that type.
            QTest::addRow("Ctrl on %s", focus) << QString(focus)
                                               << Qt::KeyboardModifiers(Qt::ControlModifier);
            QTest::addRow("Alt on %s", focus) << QString(focus)
                                              << Qt::KeyboardModifiers(Qt::AltModifier);
            QTest::addRow("Ctrl+Shift on %s", focus)
                << QString(focus) << (Qt::ControlModifier | Qt::ShiftModifier);
        }
    }

    void arrowsWithCtrlOrAltStay()
    {
        QFETCH(QString, focus);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        KeyboardForm f;
        QVERIFY(f.active);
        // setFocus works on the panels although their policy is NoFocus, since the policy governs
        // only Tab, clicks and the wheel.
        f.control(focus)->setFocus(Qt::TabFocusReason);
        // One press that reports the starting control means the focus stayed. All four arrows run
        // on the same form, so one that moved it fails at once.
        for (const Qt::Key key : {Qt::Key_Right, Qt::Key_Down, Qt::Key_Left, Qt::Key_Up})
            QCOMPARE(f.walk(1, key, modifiers), QStringList{focus});
        for (QCheckBox *box : f.form.findChildren<QCheckBox *>())
            QVERIFY(!box->isChecked());
    }

    void tabLeavesAFocusedPanel()
    {
        KeyboardForm f;
        QVERIFY(f.active);
        f.form.Panel1->setFocus(Qt::TabFocusReason);
        // Panel1 has no Tab stop, yet Tab continues from its place in the chain: CheckBox7 comes
        // next, not the first stop.
        QCOMPARE(f.walk(1, Qt::Key_Tab), QStringList{"CheckBox7"});
    }

    void spaceTogglesTheFocusedBox()
    {
        KeyboardForm f;
        QVERIFY(f.active);
        // The enable box is ticked before any pin box is used. The port values at the end contain
        // no entry for this step.
        QTest::keyClick(f.form.cbEnHW, Qt::Key_Space);
        QVERIFY(f.form.cbEnHW->isChecked());
        f.form.CheckBox7->setFocus(Qt::TabFocusReason);
        QTest::keyClick(f.form.CheckBox7, Qt::Key_Space);
        QVERIFY(f.form.CheckBox7->isChecked());
        QCOMPARE(f.form.Panel2->text(), QString("2"));
        QTest::keyClick(f.form.CheckBox7, Qt::Key_Space);
        QVERIFY(!f.form.CheckBox7->isChecked());
        QCOMPARE(f.form.Panel2->text(), QString("0"));
        // CheckBox7 stands for the value 2: ticking it writes 2, clearing it writes 0, and Panel2
        // shows the same numbers.
        QCOMPARE(f.port.values(), (std::vector<int>{2, 0}));
    }

    void keysPressingAFocusedExit_data()
    {
        QTest::addColumn<Qt::Key>("key");
        QTest::newRow("Space") << Qt::Key_Space;
        QTest::newRow("Return") << Qt::Key_Return;
        QTest::newRow("Enter") << Qt::Key_Enter;
    }

    void keysPressingAFocusedExit()
    {
        QFETCH(Qt::Key, key);
        KeyboardForm f;
        QVERIFY(f.active);
        // The spy has to exist before the key is sent, as it records only signals emitted after
        // its creation.
        QSignalSpy terminate(&f.form, &TForm1::terminateRequested);
        f.form.buExit->setFocus(Qt::TabFocusReason);
        QTest::keyClick(f.form.buExit, key);
        // Checked without waiting, so the signal must have come during the key click itself.
        QCOMPARE(terminate.count(), 1);
        QCOMPARE(f.form.Panel2->text(), QString("0"));
        QTest::qWait(clickAnimationMs);
        QCOMPARE(terminate.count(), 1);
    }

    void enterOnABoxDoesNothing()
    {
        KeyboardForm f;
        QVERIFY(f.active);
        QSignalSpy terminate(&f.form, &TForm1::terminateRequested);
        // Return neither ticks the box nor presses Exit, as it would if Exit were the window's
        // default button.
        QTest::keyClick(f.form.cbEnHW, Qt::Key_Return);
        QTest::qWait(clickAnimationMs);
        QCOMPARE(terminate.count(), 0);
        QVERIFY(!f.form.cbEnHW->isChecked());
    }

    // E in either case, with or without Alt, runs the Exit steps at the key
    // press (no click animation to wait out) and exactly once, from wherever
    // the focus is.
    void letterEPressesExit_data()
    {
        QTest::addColumn<QString>("focus");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        // Four variants on six controls give 24 rows. The modifiers tell the cases apart, since
        // the key code is Qt::Key_E in all of them.
        const QList<QPair<const char *, Qt::KeyboardModifiers>> variants = {
            {"e", Qt::NoModifier},
            {"E", Qt::ShiftModifier},
            {"Alt+e", Qt::AltModifier},
            {"Alt+E", Qt::AltModifier | Qt::ShiftModifier},
        };
        for (const char *focus : {"cbEnHW", "CheckBox8", "buExit", "Panel1", "CheckBox4",
                                  "Panel2"}) {
            for (const auto &[name, modifiers] : variants)
                QTest::addRow("%s on %s", name, focus) << QString(focus) << modifiers;
        }
    }

    void letterEPressesExit()
    {
        QFETCH(QString, focus);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        KeyboardForm f;
        QVERIFY(f.active);
        // Enabling the hardware and ticking CheckBox5 puts 8 on the port first, so the 0 from Exit
        // shows up as a write of its own.
        f.form.cbEnHW->click();
        f.form.CheckBox5->click();
        QWidget *target = f.control(focus);
        target->setFocus(Qt::TabFocusReason);
        // Confirms the starting point; otherwise a refused focus would leave the row testing a
        // different control.
        QCOMPARE(f.focused(), focus);
        QSignalSpy terminate(&f.form, &TForm1::terminateRequested);

        // Press and release are sent apart so that the count can be taken while the key is still
        // down.
        QTest::keyPress(target, Qt::Key_E, modifiers);
        QCOMPARE(terminate.count(), 1);
        QCOMPARE(f.port.values(), (std::vector<int>{8, 0}));
        QTest::keyRelease(target, Qt::Key_E, modifiers);
        QTest::qWait(clickAnimationMs);
        // Neither the release nor the wait may add a second signal or another write to the port.
        QCOMPARE(terminate.count(), 1);
        QCOMPARE(f.port.values(), (std::vector<int>{8, 0}));
    }

    void escapeDoesNothing()
    {
        KeyboardForm f;
        QVERIFY(f.active);
        QSignalSpy terminate(&f.form, &TForm1::terminateRequested);
        // One control of each kind: a check box, the button and a panel. The same form serves all
        // three, and the checks after the loop cover them together.
        for (const char *focus : {"cbEnHW", "buExit", "Panel2"}) {
            f.control(focus)->setFocus(Qt::TabFocusReason);
            QTest::keyClick(f.control(focus), Qt::Key_Escape);
            QCOMPARE(f.focused(), QString(focus));
        }
        QTest::qWait(clickAnimationMs);
        QCOMPARE(terminate.count(), 0);
        // A QDialog would close on Escape; this window has to stay open, with Panel2 still empty
        // and nothing written.
        QVERIFY(f.form.isVisible());
        QCOMPARE(f.form.Panel2->text(), QString());
        QVERIFY(f.port.writes.empty());
    }
};

// The QApplication it creates also provides the focusWidget() that walk and focused depend on.
QTEST_MAIN(TestKeyboard)
#include "tst_keyboard.moc"
