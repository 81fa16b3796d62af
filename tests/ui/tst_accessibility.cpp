#include "Announcer.h"
#include "ClassicPushButton.h"
#include "Mnemonic.h"
#include "FakeSystem.h"
#include "FormFixture.h"
#include "PpdevPort.h"
#include "ProcTree.h"

#include <QAccessible>
#include <QSignalSpy>
#include <QtTest>

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <memory>
#include <sstream>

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

// The window's status bar as a screen reader finds it: a child of the
// window of role status bar.
QAccessibleInterface *statusBar(TForm1 &form)
{
    QAccessibleInterface *window = accessible(&form);
    for (int i = 0; i < window->childCount(); ++i) {
        if (window->child(i)->role() == QAccessible::StatusBar)
            return window->child(i);
    }
    return nullptr;
}

QString statusText(TForm1 &form)
{
    QAccessibleInterface *bar = statusBar(form);
    return bar ? bar->text(QAccessible::Name) : QStringLiteral("(no status bar)");
}

const QString noPortTold = QStringLiteral(
    "Pins not set: no parallel port found. The notification says what was found and what to do");

// The program's port on a fake system whose device node is missing, bound
// to a form the way the program binds them.
struct BoundForm
{
    BoundForm() : tree(Files{{"parport0", "888\t1912\n"}})
    {
        PpdevPort::Options options;
        options.procDir = tree.proc();
        options.devDir = tree.dev();
        options.processDir = (tree.dir.path() + "/no-processes").toStdString();
        options.diagnostics = &diagnostics;
        options.system = fake.system();
        fake.openErrno = ENOENT;
        port = std::make_unique<PpdevPort>(FirstParallelPortAddress, options);
        form = std::make_unique<TForm1>(*port);
        form->listenTo(*port);
    }

    Tree tree;
    FakeSystem fake;
    std::ostringstream diagnostics;
    std::unique_ptr<PpdevPort> port;
    std::unique_ptr<TForm1> form;
};

// What the value panel answers for a text query.
struct Segment
{
    QString text;
    int start;
    int end;

    bool operator==(const Segment &other) const
    {
        return text == other.text && start == other.start && end == other.end;
    }
};

char *toString(const Segment &segment)
{
    return QTest::toString(QStringLiteral("\"%1\" %2..%3")
                               .arg(segment.text)
                               .arg(segment.start)
                               .arg(segment.end));
}

enum class Query { Before, At, After };

} // namespace

Q_DECLARE_METATYPE(Segment)
Q_DECLARE_METATYPE(Query)
Q_DECLARE_METATYPE(QAccessible::TextBoundaryType)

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
    // its text; the panel shows only the number. Empty, it has no name (the
    // caption beside it says "Value").
    void valuePanel()
    {
        FormFixture f;
        QAccessibleInterface *panel = accessible(f.form.Panel2);
        QVERIFY(panel);
        QCOMPARE(panel->role(), QAccessible::StaticText);
        QCOMPARE(panel->text(QAccessible::Name), QString());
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

    // The shown text is one word on one line. Qt's own textAtOffset spins
    // for good on a word or sentence at the end and at -1 (Qt 6.4).
    void valuePanelTextQueries_data()
    {
        QTest::addColumn<QString>("shown");
        QTest::addColumn<Query>("query");
        QTest::addColumn<QAccessible::TextBoundaryType>("boundary");
        QTest::addColumn<int>("offset");
        QTest::addColumn<Segment>("expected");
        const auto word = QAccessible::WordBoundary;
        const auto character = QAccessible::CharBoundary;
        const Segment outside{QString(), -1, -1};
        QTest::newRow("a character") << "129" << Query::At << character << 1 << Segment{"2", 1, 2};
        QTest::newRow("no character at the end") << "129" << Query::At << character << 3
                                                 << Segment{"", 3, 3};
        QTest::newRow("-1 is the end") << "129" << Query::At << character << -1
                                       << Segment{"", 3, 3};
        QTest::newRow("the word at the end") << "1" << Query::At << word << 1 << Segment{"1", 0, 1};
        QTest::newRow("the word at -1") << "1" << Query::At << word << -1 << Segment{"1", 0, 1};
        QTest::newRow("the sentence at the end") << "1" << Query::At << QAccessible::SentenceBoundary
                                                 << 1 << Segment{"1", 0, 1};
        QTest::newRow("the line inside") << "129" << Query::At << QAccessible::LineBoundary << 1
                                         << Segment{"129", 0, 3};
        QTest::newRow("the paragraph at the start")
            << "129" << Query::At << QAccessible::ParagraphBoundary << 0 << Segment{"129", 0, 3};
        QTest::newRow("past the end") << "1" << Query::At << word << 2 << outside;
        QTest::newRow("INT_MIN") << "1" << Query::At << word << INT_MIN << outside;
        QTest::newRow("INT_MAX, a character") << "1" << Query::At << character << INT_MAX << outside;
        QTest::newRow("nothing shown") << "" << Query::At << word << 0 << Segment{"", 0, 0};
        QTest::newRow("the character before the end")
            << "129" << Query::Before << character << 3 << Segment{"9", 2, 3};
        QTest::newRow("nothing before the start") << "129" << Query::Before << character << 0
                                                  << Segment{"", 0, 0};
        QTest::newRow("no word before the only one") << "129" << Query::Before << word << 3
                                                      << Segment{"", 0, 0};
        QTest::newRow("before INT_MIN") << "129" << Query::Before << character << INT_MIN << outside;
        QTest::newRow("the character after") << "129" << Query::After << character << 1
                                             << Segment{"9", 2, 3};
        QTest::newRow("nothing after the last character")
            << "129" << Query::After << character << 2 << Segment{"", 3, 3};
        QTest::newRow("no word after the only one") << "129" << Query::After << word << 0
                                                    << Segment{"", 3, 3};
        QTest::newRow("after INT_MAX") << "129" << Query::After << character << INT_MAX << outside;
        QTest::newRow("after -2") << "129" << Query::After << character << -2 << outside;
    }

    void valuePanelTextQueries()
    {
        QFETCH(QString, shown);
        QFETCH(Query, query);
        QFETCH(QAccessible::TextBoundaryType, boundary);
        QFETCH(int, offset);
        QFETCH(Segment, expected);
        FormFixture f;
        f.form.setValueText(shown.toStdString());
        QAccessibleTextInterface *text = accessible(f.form.Panel2)->textInterface();
        Segment got{QString(), -2, -2};
        if (query == Query::Before)
            got.text = text->textBeforeOffset(offset, boundary, &got.start, &got.end);
        else if (query == Query::At)
            got.text = text->textAtOffset(offset, boundary, &got.start, &got.end);
        else
            got.text = text->textAfterOffset(offset, boundary, &got.start, &got.end);
        QCOMPARE(got, expected);
    }

    // The text has no attributes: one run over all of it.
    void valuePanelAttributeRun_data()
    {
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        QTest::newRow("inside") << 1 << 0 << 3;
        QTest::newRow("at the end") << 3 << 0 << 3;
        QTest::newRow("-1 is the end") << -1 << 0 << 3;
        QTest::newRow("past the end") << 4 << -1 << -1;
        QTest::newRow("INT_MIN") << INT_MIN << -1 << -1;
    }

    void valuePanelAttributeRun()
    {
        QFETCH(int, offset);
        QFETCH(int, start);
        QFETCH(int, end);
        FormFixture f;
        f.form.setValueText("129");
        int gotStart = -2;
        int gotEnd = -2;
        QCOMPARE(accessible(f.form.Panel2)->textInterface()->attributes(offset, &gotStart, &gotEnd),
                 QString());
        QCOMPARE(gotStart, start);
        QCOMPARE(gotEnd, end);
    }

    // A name is the text as Qt draws it with its mnemonic shown; the drawn
    // caption and the name agree, a trailing "&" included.
    void mnemonicMarks_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("plain");
        QTest::addColumn<int>("mnemonic");
        QTest::newRow("first letter") << "&Exit" << "Exit" << 0;
        QTest::newRow("inside") << "E&xit" << "Exit" << 1;
        QTest::newRow("a doubled & is one &") << "&&Exit" << "&Exit" << -1;
        QTest::newRow("a trailing & is left out") << "Exit&" << "Exit" << -1;
        QTest::newRow("the first single & marks") << "a&&&b&c" << "a&bc" << 2;
        QTest::newRow("no marks") << "Exit" << "Exit" << -1;
    }

    void mnemonicMarks()
    {
        QFETCH(QString, text);
        QFETCH(QString, plain);
        QFETCH(int, mnemonic);
        int marked = -2;
        QCOMPARE(withoutMnemonic(text, &marked), plain);
        QCOMPARE(marked, mnemonic);

        FormFixture f;
        f.form.buExit->setText(text);
        f.form.buExit->setAccessibleName(QString());
        QCOMPARE(accessible(f.form.buExit)->text(QAccessible::Name), plain);
    }

    // A drawn caption with a trailing "&" is the caption without it.
    void trailingMnemonicMarkIsNotDrawn()
    {
        FormFixture f;
        f.form.buExit->setText("Exit&");
        const QImage marked = f.form.buExit->grab().toImage();
        f.form.buExit->setText("Exit");
        QCOMPARE(f.form.buExit->grab().toImage(), marked);
    }

    // Every pixel of the 1-px ring is filled once: a translucent colour is
    // as strong on the corners as along the lines.
    void ringFillsEachPixelOnce()
    {
        QImage image(6, 5, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            drawClassicRing(&painter, image.rect(), QColor(255, 0, 0, 100), QColor(0, 0, 255, 100));
        }
        const QRect ring = image.rect();
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const bool edge = x == ring.left() || x == ring.right() || y == ring.top()
                                  || y == ring.bottom();
                const bool bottomRight = x == ring.right() || y == ring.bottom();
                const QColor pixel = image.pixelColor(x, y);
                const QString where = QStringLiteral("%1, %2").arg(x).arg(y);
                QVERIFY2(pixel.alpha() == (edge ? 100 : 0), qPrintable(where));
                if (edge)
                    QVERIFY2(bottomRight ? pixel.blue() > pixel.red() : pixel.red() > pixel.blue(),
                             qPrintable(where));
            }
        }
    }

    // From Qt 6.8 the caption "Value" labels the panel, named so by the
    // panel alone: a caption that says it labels the panel is left out of
    // Orca 51's flat review.
    void valuePanelLabelledByItsCaption()
    {
        FormFixture f;
        const auto labels = accessible(f.form.Panel2)->relations(QAccessible::Label);
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
        QCOMPARE(labels.size(), 1);
        QCOMPARE(labels.first().first->object(), f.form.Label11);
        QCOMPARE(labels.first().second, QAccessible::Label);
#else
        QVERIFY(labels.isEmpty());
#endif
        QVERIFY(accessible(f.form.Label11)->relations(QAccessible::Labelled).isEmpty());
        QVERIFY(!f.form.Label11->buddy());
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

        // The status bar keeps the last message, outside the client area.
        QAccessibleInterface *bar = statusBar(f.form);
        QVERIFY(bar);
        QCOMPARE(bar->text(QAccessible::Name), QString("Value 3"));
        QVERIFY(!bar->state().invisible);
        QVERIFY(!bar->state().focusable);
        const QRect client(f.form.mapToGlobal(QPoint(0, 0)), f.form.size());
        QVERIFY(!bar->rect().isEmpty());
        QVERIFY2(!bar->rect().intersects(client.adjusted(-1, -1, 1, 1)),
                 "Orca's flat review takes in what touches the window");
        QWidget *barWidget = qobject_cast<QWidget *>(bar->object());
        QVERIFY(barWidget->testAttribute(Qt::WA_TransparentForMouseEvents));
        QVERIFY(!barWidget->autoFillBackground());
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
        // Qt 6.8: an announcement event, and nothing in the bar.
        QCOMPARE(bar->childCount(), 0);
#else
        // Qt 6.4: a notification in the status bar, shown anew.
        QCOMPARE(bar->childCount(), 1);
        QAccessibleInterface *notice = bar->child(0);
        QCOMPARE(notice->role(), QAccessible::Notification);
        QCOMPARE(notice->text(QAccessible::Name), QString("Value 3"));
        QVERIFY(!notice->state().invisible);
        QVERIFY(qobject_cast<QWidget *>(notice->object())->size().isEmpty());
#endif
    }

    // The window is a frame to AT-SPI, named by its caption: a screen
    // reader's title and status-bar commands look for a frame. It is shown,
    // as the screen reader finds it: from Qt 6.11 a window not shown yet has
    // no name.
    void windowIsAFrameNamedByItsCaption()
    {
        ShownForm f;
        QVERIFY(f.active);
        f.form.setWindowTitle(QStringLiteral("TAVELUN/LPT TEST"));
        QAccessibleInterface *window = accessible(&f.form);
        QCOMPARE(window->role(), QAccessible::Window);
        QCOMPARE(window->text(QAccessible::Name), QString("TAVELUN/LPT TEST"));
        QVERIFY(statusBar(f.form));
    }

    // "Where am I" on Exit reads the label over it.
    void exitIsDescribedByTheLabelOverIt()
    {
        FormFixture f;
        QAccessibleInterface *exit = accessible(f.form.buExit);
        QCOMPARE(exit->text(QAccessible::Name), QString("Exit"));
        QCOMPARE(exit->text(QAccessible::Description),
                 QString("Exit by resetting the levels of the LPT port pins to 0 (low)"));
    }

    // What a screen reader is told of each kind of control. The program's
    // interfaces stand in for Qt's (for their extents) and tell the same:
    // a check box is toggled or pressed, as from Qt 6.8 on.
    void controlsOfEachKind_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("role");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("actions");
        QTest::addColumn<QString>("accelerator");
        QTest::addColumn<QStringList>("firstActionKeys");
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<bool>("controlsTheForm");

        const QString toggle = QAccessibleActionInterface::toggleAction();
        const QString press = QAccessibleActionInterface::pressAction();
        const QString focus = QAccessibleActionInterface::setFocusAction();
        QTest::newRow("pin box") << "CheckBox8" << int(QAccessible::CheckBox)
                                 << "Pin 2 (Red LED)" << QStringList{toggle, press, focus} << ""
                                 << QStringList() << false << true;
        QTest::newRow("enable box")
            << "cbEnHW" << int(QAccessible::CheckBox) << "Check this box to enable the hardware"
            << QStringList{toggle, press, focus} << "" << QStringList() << false << false;
        QTest::newRow("Exit, its mnemonic left out of the name")
            << "buExit" << int(QAccessible::Button) << "Exit" << QStringList{press, focus}
            << "Alt+E" << QStringList{"Alt+E"} << false << true;
        QTest::newRow("label") << "Label11" << int(QAccessible::StaticText) << "Value"
                               << QStringList() << "" << QStringList() << true << false;
    }

    void controlsOfEachKind()
    {
        QFETCH(QString, control);
        QFETCH(int, role);
        QFETCH(QString, name);
        QFETCH(QStringList, actions);
        QFETCH(QString, accelerator);
        QFETCH(QStringList, firstActionKeys);
        QFETCH(bool, readOnly);
        QFETCH(bool, controlsTheForm);
        FormFixture f;
        auto *widget = f.form.findChild<QWidget *>(control);
        QVERIFY(widget);
        QAccessibleInterface *interface = accessible(widget);
        QCOMPARE(int(interface->role()), role);
        QCOMPARE(interface->text(QAccessible::Name), name);
        QCOMPARE(interface->text(QAccessible::Accelerator), accelerator);
        QCOMPARE(interface->state().readOnly, readOnly);
        QAccessibleActionInterface *action = interface->actionInterface();
        QVERIFY(action);
        QCOMPARE(action->actionNames(), actions);
        if (!actions.isEmpty())
            QCOMPARE(action->keyBindingsForAction(actions.first()), firstActionKeys);
        const auto controlled = interface->relations(QAccessible::Controlled);
        const bool controlsForm = std::any_of(controlled.begin(), controlled.end(), [&](auto r) {
            return r.first->object() == &f.form;
        });
        QCOMPARE(controlsForm, controlsTheForm);
    }

    // The states follow the control: checked, pressed, and the focus.
    void controlStatesFollowTheControl()
    {
        FormFixture f;
        f.form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.form));
        QAccessibleInterface *box = accessible(f.form.CheckBox8);
        QVERIFY(box->state().checkable);
        QVERIFY(!box->state().checked);
        f.form.CheckBox8->click();
        QVERIFY(box->state().checked);
        QAccessibleInterface *exit = accessible(f.form.buExit);
        QVERIFY(!exit->state().checkable);
        QVERIFY(!exit->state().pressed);
        f.form.buExit->setDown(true);
        QVERIFY(exit->state().pressed);
        f.form.buExit->setDown(false);
        f.form.CheckBox8->setFocus();
        QTRY_VERIFY(box->state().focused);
        QVERIFY(!exit->state().focused);
    }

    // A fault the port reports is told with the byte of the same change and
    // what to do, and passed on once; the status bar keeps it, with the byte
    // of each later change, until a write reaches the port.
    void portFaultToldAndKeptUntilAWriteSucceeds()
    {
        BoundForm b;
        TForm1 &form = *b.form;
        Told told(form);
        QSignalSpy passedOn(&form, &TForm1::portFault);
        form.cbEnHW->click();
        form.CheckBox8->click();
        QTRY_COMPARE(told.messages, QStringList{"Value 1. " + noPortTold});
        QCOMPARE(statusText(form), "Value 1. " + noPortTold);
        QCOMPARE(passedOn.size(), 1);
        QCOMPARE(passedOn.at(0).at(0).toString(), QString("Pins not set: no parallel port found"));
        QCOMPARE("parallel port: " + passedOn.at(0).at(1).toString() + '\n',
                 QString::fromStdString(b.diagnostics.str()));
        QCOMPARE(passedOn.at(0).at(2).toBool(), false);

        // The same kind again: not told again, still kept.
        form.CheckBox8->click();
        QTRY_COMPARE(told.messages.size(), 2);
        QCOMPARE(told.messages.last(), QString("Value 0"));
        QCOMPARE(statusText(form), "Value 0. " + noPortTold);
        QCOMPARE(passedOn.size(), 1);

        b.fake.openErrno = 0;
        form.CheckBox8->click();
        QTRY_COMPARE(told.messages.size(), 3);
        QCOMPARE(told.messages.last(), QString("Value 1"));
        QCOMPARE(statusText(form), QString("Value 1"));
        QCOMPARE(b.fake.written, std::vector<int>{1});
    }

    // With the hardware off nothing is written: the fault stays.
    void faultKeptWhileNothingIsWritten()
    {
        BoundForm b;
        TForm1 &form = *b.form;
        Told told(form);
        form.cbEnHW->click();
        form.CheckBox8->click();
        QTRY_COMPARE(told.messages.size(), 1);
        form.cbEnHW->click();
        b.fake.openErrno = 0;
        form.CheckBox7->click();
        QTRY_COMPARE(told.messages.size(), 2);
        QCOMPARE(statusText(form), "Value 3. " + noPortTold);
    }

    // The port outlives the form in the program: a report after the form
    // has gone reaches nobody.
    void bindingUndoneWhenTheFormGoes()
    {
        BoundForm b;
        b.form.reset();
        b.port->lastOut32(FirstParallelPortAddress, 0);
        QVERIFY(QString::fromStdString(b.diagnostics.str()).contains("Exit's 0 was not written"));
    }

    // Exit tells the byte, and a failed write with what to do, before the
    // window asks the program to end.
    void exitToldBeforeTheEnd_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("hardware disabled") << false << QStringList{"Value 0"};
        QTest::newRow("write fails")
            << true
            << QStringList{"Value 0. Pins not driven low: Exit could not write 0. Fix the cause the "
                           "notification names, start the program again and press Exit"};
    }

    void exitToldBeforeTheEnd()
    {
        QFETCH(bool, enabled);
        QFETCH(QStringList, expected);
        BoundForm b;
        TForm1 &form = *b.form;
        Told told(form);
        form.cbEnHW->setChecked(enabled);
        QStringList toldAtTheEnd;
        QString statusAtTheEnd;
        connect(&form, &TForm1::terminateRequested, &form, [&] {
            toldAtTheEnd = told.messages;
            statusAtTheEnd = statusText(form);
        });
        form.buExit->click();
        QCOMPARE(toldAtTheEnd, expected);
        QCOMPARE(statusAtTheEnd, expected.last());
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
