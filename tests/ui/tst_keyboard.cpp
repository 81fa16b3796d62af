#include "FormFixture.h"

#include <QtTest>

namespace {

struct ShownForm : FormFixture
{
    ShownForm()
    {
        form.show();
        active = QTest::qWaitForWindowActive(&form);
    }

    QString focused() const
    {
        return QApplication::focusWidget() ? QApplication::focusWidget()->objectName()
                                           : QString();
    }

    // Presses the key on whatever has the focus and notes where it moved.
    QStringList walk(int presses, Qt::Key key, Qt::KeyboardModifiers modifiers = {})
    {
        QStringList visited;
        for (int i = 0; i < presses; ++i) {
            QTest::keyClick(QApplication::focusWidget(), key, modifiers);
            visited << focused();
        }
        return visited;
    }

    bool active = false;
};

const QStringList tabChain = {"CheckBox8", "buExit",    "CheckBox7", "CheckBox6", "CheckBox5",
                              "CheckBox1", "CheckBox2", "CheckBox3", "CheckBox4", "cbEnHW"};
const QStringList arrowList = {"CheckBox8", "buExit",    "Panel1",    "CheckBox7",
                               "CheckBox6", "CheckBox5", "CheckBox1", "CheckBox2",
                               "CheckBox3", "CheckBox4", "Panel2",    "cbEnHW"};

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
        ShownForm f;
        QVERIFY(f.active);
        QCOMPARE(f.focused(), QString("cbEnHW"));
    }

    void tabAndBacktab()
    {
        ShownForm f;
        QVERIFY(f.active);
        QCOMPARE(f.walk(10, Qt::Key_Tab), tabChain);
        QCOMPARE(f.walk(10, Qt::Key_Backtab), reversedFrom(tabChain, "cbEnHW"));
    }

    void arrowKeys_data()
    {
        QTest::addColumn<Qt::Key>("key");
        QTest::addColumn<QStringList>("visited");
        QTest::newRow("Right goes forward") << Qt::Key_Right << arrowList;
        QTest::newRow("Down goes forward") << Qt::Key_Down << arrowList;
        QTest::newRow("Left goes back") << Qt::Key_Left << reversedFrom(arrowList, "cbEnHW");
        QTest::newRow("Up goes back") << Qt::Key_Up << reversedFrom(arrowList, "cbEnHW");
    }

    // The arrows pass through the panels too, and toggle nothing on the way.
    void arrowKeys()
    {
        QFETCH(Qt::Key, key);
        QFETCH(QStringList, visited);
        ShownForm f;
        QVERIFY(f.active);
        QCOMPARE(f.walk(12, key), visited);
        for (QCheckBox *box : f.form.findChildren<QCheckBox *>())
            QVERIFY(!box->isChecked());
        QVERIFY(f.port.writes.empty());
    }

    void tabLeavesAFocusedPanel()
    {
        ShownForm f;
        QVERIFY(f.active);
        f.form.Panel1->setFocus(Qt::TabFocusReason);
        QCOMPARE(f.walk(1, Qt::Key_Tab), QStringList{"CheckBox7"});
    }

    void focusedPanelShowsNoMark()
    {
        ShownForm f;
        QVERIFY(f.active);
        f.form.CheckBox1->click();
        const QImage unfocused = f.form.Panel2->grab().toImage();
        f.form.Panel2->setFocus(Qt::TabFocusReason);
        QVERIFY(f.form.Panel2->hasFocus());
        QCOMPARE(f.form.Panel2->grab().toImage(), unfocused);
    }

    void spaceTogglesTheFocusedBox()
    {
        ShownForm f;
        QVERIFY(f.active);
        QTest::keyClick(f.form.cbEnHW, Qt::Key_Space);
        QVERIFY(f.form.cbEnHW->isChecked());
        f.form.CheckBox7->setFocus(Qt::TabFocusReason);
        QTest::keyClick(f.form.CheckBox7, Qt::Key_Space);
        QVERIFY(f.form.CheckBox7->isChecked());
        QCOMPARE(f.form.Panel2->text(), QString("2"));
        QCOMPARE(f.port.values(), std::vector<int>{2});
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
        ShownForm f;
        QVERIFY(f.active);
        QSignalSpy terminate(&f.form, &TForm1::terminateRequested);
        f.form.buExit->setFocus(Qt::TabFocusReason);
        QTest::keyClick(f.form.buExit, key);
        QCOMPARE(terminate.count(), 1);
        QCOMPARE(f.form.Panel2->text(), QString("0"));
    }

    void enterOnABoxDoesNothing()
    {
        ShownForm f;
        QVERIFY(f.active);
        QSignalSpy terminate(&f.form, &TForm1::terminateRequested);
        QTest::keyClick(f.form.cbEnHW, Qt::Key_Return);
        QTest::qWait(200);
        QCOMPARE(terminate.count(), 0);
        QVERIFY(!f.form.cbEnHW->isChecked());
    }

    // E in either case, with or without Alt, presses Exit exactly once from
    // wherever the focus is.
    void letterEPressesExit_data()
    {
        QTest::addColumn<QString>("focus");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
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
        ShownForm f;
        QVERIFY(f.active);
        f.form.cbEnHW->click();
        f.form.CheckBox5->click();
        QWidget *target = f.control(focus);
        target->setFocus(Qt::TabFocusReason);
        QCOMPARE(f.focused(), focus);
        QSignalSpy terminate(&f.form, &TForm1::terminateRequested);

        QTest::keyClick(target, Qt::Key_E, modifiers);
        QTRY_COMPARE(terminate.count(), 1);
        QTest::qWait(250);
        QCOMPARE(terminate.count(), 1);
        QCOMPARE(f.port.values(), (std::vector<int>{8, 0}));
    }

    void escapeDoesNothing()
    {
        ShownForm f;
        QVERIFY(f.active);
        QSignalSpy terminate(&f.form, &TForm1::terminateRequested);
        for (const char *focus : {"cbEnHW", "buExit", "Panel2"}) {
            f.control(focus)->setFocus(Qt::TabFocusReason);
            QTest::keyClick(f.control(focus), Qt::Key_Escape);
            QCOMPARE(f.focused(), QString(focus));
        }
        QTest::qWait(200);
        QCOMPARE(terminate.count(), 0);
        QVERIFY(f.form.isVisible());
        QCOMPARE(f.form.Panel2->text(), QString());
        QVERIFY(f.port.writes.empty());
    }
};

QTEST_MAIN(TestKeyboard)
#include "tst_keyboard.moc"
