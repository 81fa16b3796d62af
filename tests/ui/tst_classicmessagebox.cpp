#include "ClassicMessageBox.h"
#include "FormFixture.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {

const QString Title = QStringLiteral("TAVELUN/LPT TEST");
const QString NoPortSummary = QStringLiteral("Pins not set: no parallel port found");
const QString NoPortLine = QStringLiteral(
    "no parallel port: the kernel's parport driver is not loaded; load it with 'sudo modprobe "
    "parport_pc ppdev'; the value is shown but not written");
const QString HeldSummary =
    QStringLiteral("Pins not set: the parallel port is held by another program");
const QString HeldLine = QStringLiteral(
    "/dev/parport0 is held by cupsd (pid 812); while it is, each change waits at most 250 ms "
    "for it; the value is shown but not written");

} // namespace

class TestClassicMessageBox : public QObject
{
    Q_OBJECT

private slots:
    void showsFaultBesideForm();
    void eachKindOnce();
    void closes_data();
    void closes();
    void formEndsProgramWithBoxOpen();
    void placement_data();
    void placement();
    void scaledWithForm_data();
    void scaledWithForm();
};

// The box opens beside the form with the fault's summary and line. (That it
// leaves the keyboard with the form is up to the window system: the real
// program on X shows it, tests/app/notification.sh.)
void TestClassicMessageBox::showsFaultBesideForm()
{
    ShownForm shown;
    QVERIFY(shown.active);
    // Room on its right on the offscreen platform's 800 x 600 screen.
    shown.form.move(0, 0);
    FaultMessageBoxes boxes(&shown.form, Title);
    boxes.showFault(NoPortSummary, NoPortLine);

    QCOMPARE(boxes.openBoxes().size(), 1);
    ClassicMessageBox *box = boxes.openBoxes().front();
    QVERIFY(QTest::qWaitForWindowExposed(box));
    QCOMPARE(box->windowTitle(), Title);
    QCOMPARE(box->textLabel()->text(),
             NoPortSummary + "\n\nNo parallel port: the kernel's parport driver is not loaded; "
                             "load it with 'sudo modprobe parport_pc ppdev'; the value is shown "
                             "but not written");
    QCOMPARE(box->okButton()->text(), QStringLiteral("OK"));
    QVERIFY(!box->isModal());
    QCOMPARE(box->font(), shown.form.font());
    QVERIFY2(!box->frameGeometry().intersects(shown.form.frameGeometry()),
             qPrintable(QStringLiteral("box %1,%2 %3x%4, form %5,%6 %7x%8")
                            .arg(box->frameGeometry().x()).arg(box->frameGeometry().y())
                            .arg(box->frameGeometry().width()).arg(box->frameGeometry().height())
                            .arg(shown.form.frameGeometry().x()).arg(shown.form.frameGeometry().y())
                            .arg(shown.form.frameGeometry().width())
                            .arg(shown.form.frameGeometry().height())));
    // Every line of the wrapped text is inside the label.
    QVERIFY(box->textLabel()->height()
            >= box->textLabel()->heightForWidth(box->textLabel()->width()));

    // The offscreen platform activates every window it shows, as a Wayland
    // compositor may: the activation goes back to the form, and with it the
    // keyboard.
    QTRY_COMPARE(QApplication::activeWindow(), &shown.form);
    QWidget *focused = QApplication::focusWidget();
    QCOMPARE(focused, shown.box(QStringLiteral("cbEnHW")));
    QTest::keyClick(focused, Qt::Key_Space);
    QVERIFY(shown.box(QStringLiteral("cbEnHW"))->isChecked());

    QVERIFY(box->isVisible());
}

// A kind already shown is not shown again, also after its box was closed;
// another kind opens beside the open one, not over its title.
void TestClassicMessageBox::eachKindOnce()
{
    ShownForm shown;
    FaultMessageBoxes boxes(&shown.form, Title);
    boxes.showFault(NoPortSummary, NoPortLine);
    boxes.showFault(NoPortSummary, NoPortLine);
    QCOMPARE(boxes.openBoxes().size(), 1);
    QPointer<ClassicMessageBox> first = boxes.openBoxes().front();

    boxes.showFault(HeldSummary, HeldLine);
    QCOMPARE(boxes.openBoxes().size(), 2);
    ClassicMessageBox *second = boxes.openBoxes().back();
    QVERIFY(second->textLabel()->text().startsWith(HeldSummary));
    const QPoint step = second->frameGeometry().topLeft() - first->frameGeometry().topLeft();
    QVERIFY2(step.x() > 0 && step.y() >= 18, qPrintable(QStringLiteral("second box %1,%2 from the first")
                                                   .arg(step.x()).arg(step.y())));

    first->okButton()->click();
    QTRY_VERIFY(first.isNull());
    boxes.showFault(NoPortSummary, NoPortLine);
    QCOMPARE(boxes.openBoxes().size(), 1);
    QCOMPARE(boxes.openBoxes().front(), second);
}

void TestClassicMessageBox::closes_data()
{
    QTest::addColumn<int>("key");
    QTest::newRow("Enter") << int(Qt::Key_Return);
    QTest::newRow("Space on OK") << int(Qt::Key_Space);
    QTest::newRow("Esc") << int(Qt::Key_Escape);
    QTest::newRow("a click on OK") << 0;
}

// Once the user has gone to the box, it closes as a classic message box does.
void TestClassicMessageBox::closes()
{
    QFETCH(int, key);
    ShownForm shown;
    FaultMessageBoxes boxes(&shown.form, Title);
    boxes.showFault(NoPortSummary, NoPortLine);
    QPointer<ClassicMessageBox> box = boxes.openBoxes().front();
    QTRY_COMPARE(QApplication::activeWindow(), &shown.form);
    // Later than the window system's own activation: the user's.
    QTest::qWait(ClassicMessageBox::handBackMs);
    box->activateWindow();
    QTRY_COMPARE(QApplication::activeWindow(), box.data());
    QCOMPARE(QApplication::focusWidget(), box->okButton());
    if (key)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
    else
        QTest::mouseClick(box->okButton(), Qt::LeftButton);
    QTRY_VERIFY(box.isNull());
    QVERIFY(boxes.openBoxes().isEmpty());
    QVERIFY(!shown.box(QStringLiteral("cbEnHW"))->isChecked());
}

// Closing the form ends the program while a box is open, and the box goes
// with the form.
void TestClassicMessageBox::formEndsProgramWithBoxOpen()
{
    QPointer<ClassicMessageBox> box;
    {
        ShownForm shown;
        FaultMessageBoxes boxes(&shown.form, Title);
        boxes.showFault(NoPortSummary, NoPortLine);
        box = boxes.openBoxes().front();
        QVERIFY(QTest::qWaitForWindowExposed(box));
        // The application's own loop: only there does the last window's
        // closing end it.
        QTimer::singleShot(0, &shown.form, [&shown] { shown.form.close(); });
        QTimer stillRunning;
        stillRunning.setSingleShot(true);
        connect(&stillRunning, &QTimer::timeout, [] { QCoreApplication::exit(1); });
        stillRunning.start(5000);
        QCOMPARE(QApplication::exec(), 0);
    }
    QVERIFY(box.isNull());
}

void TestClassicMessageBox::placement_data()
{
    QTest::addColumn<QRect>("screen");
    QTest::addColumn<QRect>("form");
    QTest::addColumn<QPoint>("box");

    const QSize box(324, 126);
    QTest::newRow("room on the right") << QRect(0, 0, 1280, 1024) << QRect(466, 289, 348, 446)
                                       << QPoint(822, 289);
    QTest::newRow("right edge of the screen: left of the form")
        << QRect(0, 0, 1280, 1024) << QRect(900, 100, 348, 446) << QPoint(900 - 8 - box.width(), 100);
    QTest::newRow("no room either side: over the form's title block")
        << QRect(0, 0, 640, 480) << QRect(146, 17, 348, 446) << QPoint(158, 17);
    QTest::newRow("form below the screen's bottom: box held on the screen")
        << QRect(0, 0, 1280, 1024) << QRect(100, 950, 348, 446) << QPoint(456, 1024 - box.height());
    QTest::newRow("second monitor left of the first")
        << QRect(-1280, 0, 2560, 1024) << QRect(-900, 300, 348, 446) << QPoint(-544, 300);
}

// Beside the form where the screen has room, never off the screen.
void TestClassicMessageBox::placement()
{
    QFETCH(QRect, screen);
    QFETCH(QRect, form);
    QFETCH(QPoint, box);
    QCOMPARE(FaultMessageBoxes::placeBeside(form, QSize(324, 126), 8, screen), box);
}

void TestClassicMessageBox::scaledWithForm_data()
{
    QTest::addColumn<int>("dotsPerInch");
    QTest::addColumn<int>("buttonWidth");
    QTest::newRow("96 dpi") << 96 << 75;
    QTest::newRow("120 dpi") << 120 << 92;
    QTest::newRow("144 dpi") << 144 << 115;
}

// The box follows the form's scale: its face and the button's size; where
// it lies over the form, it covers no control at any strike.
void TestClassicMessageBox::scaledWithForm()
{
    QFETCH(int, dotsPerInch);
    QFETCH(int, buttonWidth);
    FormFixture fixture(dotsPerInch);
    // The offscreen platform's 800 x 600 screen has no room beside it.
    fixture.form.move(200, 0);
    fixture.form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&fixture.form));
    FaultMessageBoxes boxes(&fixture.form, Title);
    boxes.showFault(NoPortSummary, NoPortLine);
    ClassicMessageBox *box = boxes.openBoxes().front();
    QCOMPARE(box->font(), fixture.form.font());
    QCOMPARE(box->okButton()->width(), buttonWidth);
    QVERIFY(box->okButton()->geometry().bottom() < box->height());
    QVERIFY(box->textLabel()->geometry().right() < box->width());
    // Over the title block, clear of the first control.
    const int enableTop = fixture.form.mapToGlobal(fixture.control("cbEnHW")->pos()).y();
    QVERIFY2(box->frameGeometry().bottom() < enableTop,
             qPrintable(QStringLiteral("the box reaches down to %1, the enable box starts at %2")
                            .arg(box->frameGeometry().bottom())
                            .arg(enableTop)));
}

QTEST_MAIN(TestClassicMessageBox)
#include "tst_classicmessagebox.moc"
