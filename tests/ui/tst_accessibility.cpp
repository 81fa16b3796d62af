#include "Announcer.h"
#include "FormFixture.h"

#include <QAccessible>
#include <QtTest>

namespace {

QAccessibleInterface *accessible(QObject *object)
{
    return QAccessible::queryAccessibleInterface(object);
}

// What the window tells a screen reader, in order.
struct Told
{
    explicit Told(TForm1 &form) : announcer(form.findChild<Announcer *>())
    {
        QObject::connect(announcer, &Announcer::told, announcer,
                         [this](const QString &message) { messages << message; });
    }

    Announcer *announcer;
    QStringList messages;
};

// A port that reports its failures as the program's port does: the ordinary
// writes' failure once, the last write's always.
class FailingPort : public PortOutput
{
public:
    void Out32(std::uint16_t, std::uint8_t) override
    {
        if (!reported)
            TForm1::portFault(QStringLiteral("Pins not set: no parallel port found"));
        reported = true;
    }
    void lastOut32(std::uint16_t, std::uint8_t) override
    {
        TForm1::portFault(QStringLiteral("Pins not driven low: Exit could not write 0"));
    }

    bool reported = false;
};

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

    // The value panel is called "Value" followed by its number (Orca speaks
    // a label's name, not its text) and carries the number as its value and
    // its text; the panel shows only the number.
    void valuePanel()
    {
        FormFixture f;
        QAccessibleInterface *panel = accessible(f.form.Panel2);
        QVERIFY(panel);
        QCOMPARE(panel->role(), QAccessible::StaticText);
        QCOMPARE(panel->text(QAccessible::Name), QString("Value"));
        QCOMPARE(panel->text(QAccessible::Value), QString());
        QAccessibleTextInterface *text = panel->textInterface();
        QVERIFY(text);
        QCOMPARE(text->characterCount(), 0);

        f.form.CheckBox8->click();
        f.form.CheckBox4->click();
        QCOMPARE(f.form.Panel2->text(), QString("129"));
        QCOMPARE(panel->text(QAccessible::Name), QString("Value 129"));
        QCOMPARE(panel->text(QAccessible::Value), QString("129"));
        QCOMPARE(text->characterCount(), 3);
        QCOMPARE(text->text(0, 3), QString("129"));
        QCOMPARE(text->text(1, -1), QString("29"));
        QCOMPARE(f.form.Panel2->accessibleName(), QString("Value"));
    }

    // Flat review reads only characters with extents: each digit has a box
    // on the screen inside the panel, left to right, and is found there.
    void valuePanelCharactersHaveExtents()
    {
        ShownForm f;
        QVERIFY(f.active);
        f.form.CheckBox8->click();
        f.form.CheckBox4->click();
        QAccessibleTextInterface *text = accessible(f.form.Panel2)->textInterface();
        const QRect panel(f.form.Panel2->mapToGlobal(QPoint(0, 0)), f.form.Panel2->size());
        int right = panel.left();
        for (int offset = 0; offset < 3; ++offset) {
            const QRect box = text->characterRect(offset);
            QVERIFY2(!box.isEmpty(), qPrintable(QString::number(offset)));
            QVERIFY(panel.contains(box));
            QVERIFY(box.left() >= right);
            right = box.right();
            QCOMPARE(text->offsetAtPoint(box.center()), offset);
        }
        QCOMPARE(text->characterRect(3), QRect());
        QCOMPARE(text->offsetAtPoint(panel.topLeft()), -1);
    }

    // The title panel is a named panel (AT-SPI "panel", not the frame of a
    // window) whose lines are its labels.
    void titlePanel()
    {
        FormFixture f;
        QAccessibleInterface *panel = accessible(f.form.Panel1);
        QVERIFY(panel);
        QCOMPARE(panel->role(), QAccessible::Grouping);
        QCOMPARE(panel->text(QAccessible::Name), QString("Program name, version and setups"));
        QStringList lines;
        for (int i = 0; i < panel->childCount(); ++i)
            lines << panel->child(i)->text(QAccessible::Name);
        QVERIFY(lines.contains("-  TAVELUN - Parallel port (LPT) test program  -"));
        QVERIFY(lines.contains("-  Ver.1.00  -"));
        QCOMPARE(f.form.Panel1->text(), QString());
    }

    // The new byte is told once after every pin change, by keyboard or
    // mouse, when the change is done (so after the box's own new state).
    // Before Qt 6.8 what tells it is a notification in a status bar, which
    // draws nothing.
    void byteToldAfterThePinChange_data()
    {
        QTest::addColumn<bool>("mouse");
        QTest::newRow("Space on the focused box") << false;
        QTest::newRow("click on the box") << true;
    }

    void byteToldAfterThePinChange()
    {
        QFETCH(bool, mouse);
        ShownForm f;
        QVERIFY(f.active);
        Told told(f.form);
        QCheckBox *box = f.form.CheckBox7;
        if (mouse) {
            QTest::mouseClick(box, Qt::LeftButton);
        } else {
            box->setFocus();
            QTest::keyClick(box, Qt::Key_Space);
        }
        QVERIFY(box->isChecked());
        QCOMPARE(told.messages, QStringList());
        QTRY_COMPARE(told.messages, QStringList{"Value 2"});

        QTest::mouseClick(f.form.CheckBox8, Qt::LeftButton);
        QTRY_COMPARE(told.messages, (QStringList{"Value 2", "Value 3"}));

#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
        // Qt 6.8: an announcement event, and no widget for it.
        QCOMPARE(told.announcer->notice(), nullptr);
        QCOMPARE(f.form.findChild<QWidget *>("announcements"), nullptr);
#else
        // Qt 6.4: a notification in a status bar.
        QWidget *notice = told.announcer->notice();
        QVERIFY(notice);
        QAccessibleInterface *interface = accessible(notice);
        QCOMPARE(interface->role(), QAccessible::Notification);
        QCOMPARE(interface->text(QAccessible::Name), QString("Value 3"));
        QVERIFY(!interface->state().invisible);
        QCOMPARE(interface->parent()->role(), QAccessible::StatusBar);
        QCOMPARE(interface->parent()->parent()->object(), &f.form);
        QVERIFY(notice->size().isEmpty());
        QCOMPARE(notice->parentWidget()->size(), QSize(1, 1));
        QVERIFY(notice->parentWidget()->testAttribute(Qt::WA_TransparentForMouseEvents));
        QVERIFY(!notice->parentWidget()->autoFillBackground());
#endif
    }

    // A fault the port reports is told with the byte of the same change;
    // when the port stays quiet, only the byte.
    void portFaultToldWithTheByte()
    {
        FailingPort port;
        TForm1 form(port);
        Told told(form);
        form.cbEnHW->click();
        form.CheckBox8->click();
        QTRY_COMPARE(told.messages, QStringList{"Value 1. Pins not set: no parallel port found"});
        form.CheckBox8->click();
        QTRY_COMPARE(told.messages,
                     (QStringList{"Value 1. Pins not set: no parallel port found", "Value 0"}));
    }

    // Exit tells the byte, and a failed write, before the window asks the
    // program to end.
    void exitToldBeforeTheEnd_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("hardware disabled") << false << QStringList{"Value 0"};
        QTest::newRow("write fails")
            << true << QStringList{"Value 0. Pins not driven low: Exit could not write 0"};
    }

    void exitToldBeforeTheEnd()
    {
        QFETCH(bool, enabled);
        QFETCH(QStringList, expected);
        FailingPort port;
        TForm1 form(port);
        Told told(form);
        form.cbEnHW->setChecked(enabled);
        QStringList toldAtTheEnd;
        connect(&form, &TForm1::terminateRequested, &form,
                [&] { toldAtTheEnd = told.messages; });
        form.buExit->click();
        QCOMPARE(toldAtTheEnd, expected);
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
