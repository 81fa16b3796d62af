/*
 * Clicks through the form's controls and checks three results: the text of Panel2, the bytes
 * recorded by the fixture's port and the terminateRequested signal. Each test builds a fresh
 * fixture, so the recorded writes start empty and then accumulate, which is why expectations list
 * the whole history and not just the last byte. Ticking cbEnHW decides whether a change reaches
 * the port; the panel follows the boxes either way. The later tests contrast Exit, which clears
 * the output, with closing the window, which leaves it alone.
 */
#include "FormFixture.h"

#include <QAccessible>
#include <QtTest>

#include <functional>

using Act = std::function<void(TForm1 &)>;
// Lets a data table hold an Act in a column, which nothingAfterExit fetches and runs.
Q_DECLARE_METATYPE(Act)

using Values = std::vector<int>;

namespace {

// Names come in the order findChildren returns the boxes, not the order they were ticked, and
// cbEnHW counts as a box too.
QStringList checkedBoxes(const TForm1 &form)
{
    QStringList names;
    for (const QCheckBox *box : form.findChildren<QCheckBox *>()) {
        if (box->isChecked())
            names << box->objectName();
    }
    return names;
}

} // namespace

class TestEvents : public QObject
{
    Q_OBJECT

private slots:
    // Each box drives its own data bit, whatever its number.
    void eachBoxDrivesItsBit_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<int>("value");
        QTest::newRow("CheckBox8 = Pin 2 = D0") << "CheckBox8" << 1;
        QTest::newRow("CheckBox7 = Pin 3 = D1") << "CheckBox7" << 2;
        QTest::newRow("CheckBox6 = Pin 4 = D2") << "CheckBox6" << 4;
        QTest::newRow("CheckBox5 = Pin 5 = D3") << "CheckBox5" << 8;
        // The box numbers don't follow the bits: CheckBox8 down to CheckBox5 are D0 to D3, then
        // CheckBox1 up to CheckBox4 are D4 to D7, so CheckBox1 gives 16.
        QTest::newRow("CheckBox1 = Pin 6 = D4") << "CheckBox1" << 16;
        QTest::newRow("CheckBox2 = Pin 7 = D5") << "CheckBox2" << 32;
        QTest::newRow("CheckBox3 = Pin 8 = D6") << "CheckBox3" << 64;
        QTest::newRow("CheckBox4 = Pin 9 = D7") << "CheckBox4" << 128;
    }

    void eachBoxDrivesItsBit()
    {
        QFETCH(QString, box);
        QFETCH(int, value);
        FormFixture f;
        // Must come before the box is clicked, or nothing would be recorded; enabling adds no
        // write of its own, so exactly one is expected below.
        f.form.cbEnHW->click();
        f.box(box)->click();
        QCOMPARE(f.form.Panel2->text(), QString::number(value));
        // Compares the port address, 888, as well as the byte; the other tests look at the values
        // alone.
        QCOMPARE(f.port.writes, (std::vector<RecordingPort::Write>{{888, std::uint8_t(value)}}));
        f.box(box)->click();
        QCOMPARE(f.form.Panel2->text(), QString("0"));
        QCOMPARE(f.port.values(), (Values{value, 0}));
    }

    // cbEnHW stays unticked here, so the panel reaches 1 + 2 + ... + 128 = 255 while the port
    // records nothing.
    void allEightGive255()
    {
        FormFixture f;
        for (QCheckBox *box : pinBoxesInBitOrder(f.form))
            box->click();
        QCOMPARE(f.form.Panel2->text(), QString("255"));
        QVERIFY(f.port.writes.empty());
    }

    void enableAloneChangesNothingElse()
    {
        FormFixture f;
        f.form.CheckBox5->click();
        f.form.CheckBox1->click();
        const QString shown = f.form.Panel2->text();
        f.form.cbEnHW->click();
        QVERIFY(f.form.cbEnHW->isChecked());
        QCOMPARE(f.form.Panel2->text(), shown);
        // cbEnHW was clicked last but is listed first, because checkedBoxes ignores click order.
        QCOMPARE(checkedBoxes(f.form), (QStringList{"cbEnHW", "CheckBox5", "CheckBox1"}));
        QVERIFY(f.port.writes.empty());

        // The next change writes the whole byte, pins set while disabled included.
        f.form.CheckBox8->click();
        QCOMPARE(f.port.values(), (Values{8 + 16 + 1}));

        // Disabling writes nothing either.
        f.form.cbEnHW->click();
        QCOMPARE(f.port.values(), (Values{25}));
    }

    void exit_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<Values>("written");
        QTest::newRow("hardware disabled: nothing written") << false << Values{};
        // CheckBox8 writes 1, CheckBox4 adds 128 for 129, and Exit writes the final 0.
        QTest::newRow("hardware enabled: pins driven low") << true << Values{1, 129, 0};
    }

    // Exit clears the levels, shows and (when enabled) writes 0, and asks to
    // terminate; the boxes keep their marks and none of their handlers runs.
    void exit()
    {
        QFETCH(bool, enabled);
        QFETCH(Values, written);
        FormFixture f;
        // A spy counts only signals emitted after it is constructed, so it has to precede the
        // click on Exit.
        QSignalSpy terminate(&f.form, &TForm1::terminateRequested);
        if (enabled)
            f.form.cbEnHW->click();
        f.form.CheckBox8->click();
        f.form.CheckBox4->click();

        f.form.buExit->click();
        QCOMPARE(f.form.Panel2->text(), QString("0"));
        QCOMPARE(f.port.values(), written);
        QCOMPARE(terminate.count(), 1);
        QVERIFY(f.form.CheckBox8->isChecked());
        QVERIFY(f.form.CheckBox4->isChecked());
    }

    // After Exit the window may still handle events while the program waits
    // for a screen reader or the notification service: nothing that asks
    // then reaches the port or the panel, and a second Exit does nothing.
    void nothingAfterExit_data()
    {
        QTest::addColumn<Act>("act");
        QTest::newRow("a click on Pin 3") << Act([](TForm1 &form) {
            QTest::mouseClick(form.CheckBox7, Qt::LeftButton);
        });
        QTest::newRow("Space on Pin 3") << Act([](TForm1 &form) {
            form.CheckBox7->setFocus();
            QTest::keyClick(form.CheckBox7, Qt::Key_Space);
        });
        QTest::newRow("an assistive technology's toggle of Pin 3") << Act([](TForm1 &form) {
            // Toggles through the accessibility interface, with no mouse or key event involved.
            QAccessible::queryAccessibleInterface(form.CheckBox7)
                ->actionInterface()
                ->doAction(QAccessibleActionInterface::toggleAction());
        });
        QTest::newRow("Exit pressed again")
            << Act([](TForm1 &form) { QTest::mouseClick(form.buExit, Qt::LeftButton); });
        QTest::newRow("E typed again")
            << Act([](TForm1 &form) { QTest::keyClick(&form, Qt::Key_E); });
    }

    void nothingAfterExit()
    {
        QFETCH(Act, act);
        ShownForm f;
        QVERIFY(f.active);
        QSignalSpy terminate(&f.form, &TForm1::terminateRequested);
        f.form.cbEnHW->click();
        f.form.CheckBox8->click();
        f.form.buExit->click();
        // Fixes the count at 1 before the act, so the same count afterwards proves no second
        // request.
        QCOMPARE(terminate.count(), 1);

        act(f.form);
        // The 1 is from CheckBox8 and the 0 from Exit; a toggle of Pin 3 that got through would
        // append a third value.
        QCOMPARE(f.port.values(), (Values{1, 0}));
        QCOMPARE(f.form.Panel2->text(), QString("0"));
        QCOMPARE(terminate.count(), 1);
    }

    // Unlike Exit, closing keeps the last byte, 32, on the port and does not ask to terminate.
    void closeWritesNothing()
    {
        FormFixture f;
        QSignalSpy terminate(&f.form, &TForm1::terminateRequested);
        f.form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.form));
        f.form.cbEnHW->click();
        f.form.CheckBox2->click();
        QCOMPARE(f.port.values(), (Values{32}));
        QVERIFY(f.form.close());
        QCOMPARE(f.port.values(), (Values{32}));
        QCOMPARE(terminate.count(), 0);
    }

};

// The moc include below is needed because the Q_OBJECT class is defined in a source file, not a
// header.
QTEST_MAIN(TestEvents)
#include "tst_events.moc"
