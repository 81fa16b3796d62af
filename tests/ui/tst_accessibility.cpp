#include "FormFixture.h"

#include <QAccessible>
#include <QtTest>

namespace {

QAccessibleInterface *accessible(QObject *object)
{
    return QAccessible::queryAccessibleInterface(object);
}

} // namespace

class TestAccessibility : public QObject
{
    Q_OBJECT

private slots:
    void pinBoxesAreNamedByTheirLabels_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("name");
        QTest::newRow("CheckBox8") << "CheckBox8" << "Pin 2 (Red LED)";
        QTest::newRow("CheckBox7") << "CheckBox7" << "Pin 3 (Yellow LED)";
        QTest::newRow("CheckBox6") << "CheckBox6" << "Pin 4 (Blue LED)";
        QTest::newRow("CheckBox5") << "CheckBox5" << "Pin 5 (Green LED)";
        QTest::newRow("CheckBox1") << "CheckBox1" << "Pin 6 (Red LED)";
        QTest::newRow("CheckBox2") << "CheckBox2" << "Pin 7 (Yellow LED)";
        QTest::newRow("CheckBox3") << "CheckBox3" << "Pin 8 (Blue LED)";
        QTest::newRow("CheckBox4") << "CheckBox4" << "Pin 9 (Orange LED)";
    }

    void pinBoxesAreNamedByTheirLabels()
    {
        QFETCH(QString, box);
        QFETCH(QString, name);
        FormFixture f;
        QAccessibleInterface *interface = accessible(f.box(box));
        QVERIFY(interface);
        QCOMPARE(interface->role(), QAccessible::CheckBox);
        QCOMPARE(interface->text(QAccessible::Name), name);
        QCOMPARE(f.box(box)->text(), QString()); // still no visible caption
    }

    void enableBoxKeepsItsCaptionAsName()
    {
        FormFixture f;
        QCOMPARE(accessible(f.form.cbEnHW)->text(QAccessible::Name),
                 QString("Check this box to enable the hardware"));
    }

    // The value panel is called "Value" and carries the number as its value
    // and its text; the panel shows only the number.
    void valuePanel()
    {
        FormFixture f;
        QAccessibleInterface *panel = accessible(f.form.Panel2);
        QVERIFY(panel);
        QCOMPARE(panel->text(QAccessible::Name), QString("Value"));
        QCOMPARE(panel->text(QAccessible::Value), QString());
        QAccessibleTextInterface *text = panel->textInterface();
        QVERIFY(text);
        QCOMPARE(text->characterCount(), 0);

        f.form.CheckBox8->click();
        f.form.CheckBox4->click();
        QCOMPARE(f.form.Panel2->text(), QString("129"));
        QCOMPARE(panel->text(QAccessible::Value), QString("129"));
        QCOMPARE(text->characterCount(), 3);
        QCOMPARE(text->text(0, 3), QString("129"));
        QCOMPARE(text->text(1, -1), QString("29"));
    }

    // An assistive technology's Toggle emits no click; the pin step runs all
    // the same.
    void toggleActionRunsThePinStep()
    {
        FormFixture f;
        f.form.cbEnHW->click();
        QAccessibleActionInterface *actions = accessible(f.form.CheckBox8)->actionInterface();
        QVERIFY(actions);
        actions->doAction(QAccessibleActionInterface::toggleAction());
        QVERIFY(f.form.CheckBox8->isChecked());
        QCOMPARE(accessible(f.form.Panel2)->text(QAccessible::Value), QString("1"));
        QCOMPARE(f.port.values(), std::vector<int>{1});
        actions->doAction(QAccessibleActionInterface::toggleAction());
        QCOMPARE(f.port.values(), (std::vector<int>{1, 0}));
    }
};

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
