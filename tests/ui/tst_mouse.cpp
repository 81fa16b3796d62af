// The mouse on the real window: a check box toggles on a click anywhere
// inside its rectangle and nowhere else; a click on a panel or a label
// leaves the focus where it was.
#include "FormFixture.h"

#include <QtTest>

namespace {

struct MouseForm : ShownForm
{
    // A click through the window, as the window system delivers it: the
    // toolkit finds the widget under the point.
    void clickAt(const QWidget *control, const QPoint &local)
    {
        QTest::mouseClick(form.windowHandle(), Qt::LeftButton, Qt::NoModifier,
                          control->mapTo(&form, local));
    }
};

const char *const allBoxes[] = {"cbEnHW",    "CheckBox8", "CheckBox7", "CheckBox6", "CheckBox5",
                                "CheckBox1", "CheckBox2", "CheckBox3", "CheckBox4"};

} // namespace

class TestMouse : public QObject
{
    Q_OBJECT

private slots:
    // Corners, edges and the empty part right of the indicator, on each of
    // the nine boxes (sizes 33 to 209 px wide, 17 high).
    void clickAnywhereInsideToggles_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QPointF>("where"); // fractions of the last pixel column and row
        const QList<QPair<const char *, QPointF>> places = {
            {"top-left corner", {0, 0}},
            {"top-right corner", {1, 0}},
            {"bottom-left corner", {0, 1}},
            {"bottom-right corner", {1, 1}},
            {"on the indicator", {0.1, 0.5}},
            {"middle", {0.5, 0.5}},
            {"right of the middle", {0.75, 0.5}},
            {"right edge, middle row", {1, 0.5}},
            {"bottom row, middle", {0.5, 1}},
        };
        for (const char *box : allBoxes) {
            for (const auto &[name, where] : places)
                QTest::addRow("%s, %s", box, name) << QString(box) << where;
        }
    }

    void clickAnywhereInsideToggles()
    {
        QFETCH(QString, box);
        QFETCH(QPointF, where);
        MouseForm f;
        QVERIFY(f.active);
        QCheckBox *target = f.box(box);
        const QPoint local(qRound(where.x() * (target->width() - 1)),
                           qRound(where.y() * (target->height() - 1)));
        f.clickAt(target, local);
        QVERIFY(target->isChecked());
        QCOMPARE(QApplication::focusWidget(), target);
        f.clickAt(target, local);
        QVERIFY(!target->isChecked());
        if (target != f.form.cbEnHW)
            QCOMPARE(f.form.Panel2->text(), QString("0"));
    }

    // A press inside that is released outside is no click, as on any button;
    // and a click beside a box (between the boxes of a row) toggles nothing.
    void onlyInsideTheRectangle()
    {
        MouseForm f;
        QVERIFY(f.active);
        QCheckBox *box = f.form.CheckBox7;
        QWindow *window = f.form.windowHandle();
        const QPoint inside = box->mapTo(&f.form, QPoint(20, 8));
        const QPoint outside = box->mapTo(&f.form, QPoint(box->width() + 2, 8));
        QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, inside);
        QTest::mouseMove(window, outside);
        QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, outside);
        QVERIFY(!box->isChecked());
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, outside);
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier,
                          box->mapTo(&f.form, QPoint(8, box->height() + 1)));
        for (QCheckBox *any : f.form.findChildren<QCheckBox *>())
            QVERIFY2(!any->isChecked(), qPrintable(any->objectName()));
        QCOMPARE(f.form.Panel2->text(), QString());
    }

    // A panel takes the focus only from the arrow keys: a click on it or on
    // a label leaves the focus on the box, and Space still toggles that box.
    void clickElsewhereKeepsTheFocus_data()
    {
        QTest::addColumn<QString>("target");
        QTest::newRow("title panel") << "Panel1";
        QTest::newRow("title line in the panel") << "LaTitel1";
        QTest::newRow("italic line in the panel") << "LaTitel3";
        QTest::newRow("value panel") << "Panel2";
        QTest::newRow("Value label") << "Label11";
        QTest::newRow("pin label") << "LaTxt2";
        QTest::newRow("LED label") << "Label10";
        QTest::newRow("instruction line") << "LaTxt1";
    }

    void clickElsewhereKeepsTheFocus()
    {
        QFETCH(QString, target);
        MouseForm f;
        QVERIFY(f.active);
        f.form.cbEnHW->click();
        f.form.CheckBox5->setFocus(Qt::TabFocusReason);
        QWidget *control = f.control(target);
        // Panel1's own area: left of its lines.
        const QPoint where = target == "Panel1" ? QPoint(4, 4) : control->rect().center();
        f.clickAt(control, where);
        QCOMPARE(QApplication::focusWidget(), f.form.CheckBox5);
        QVERIFY(f.port.writes.empty());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QVERIFY(f.form.CheckBox5->isChecked());
        QCOMPARE(f.port.values(), std::vector<int>{8});
    }
};

QTEST_MAIN(TestMouse)
#include "tst_mouse.moc"
