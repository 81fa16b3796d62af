/*
 * Compares live widgets with designedControls, one table that holds parent, kind, geometry,
 * caption, font and tab order. Data functions turn its rows into test rows tagged with the
 * control's name, and the order tests rebuild their expected sequences from the same table. The
 * later tests check style, window settings, window states and the start state against literal
 * values. Test bodies build their own FormFixture, so no widget state passes from one to the next.
 * initTestCase has to pass first: QtTest runs no test function after it fails.
 */
#include "CaptionPanel.h"
#include "FormFixture.h"
#include "SyntheticStyle.h"
#include "WindowFont.h"

#include <QStyleFactory>

#include <QtTest>

namespace {

// The order of the rows counts as well as their contents: creationOrder compares it with the order
// of the widgets' children, so rows can't be sorted or regrouped freely.
struct Row
{
    // Object name of the control; serves as the test row's tag and as the key for finding the
    // widget.
    const char *name;
    // Has to be one of the strings kindOf returns, letter for letter.
    const char *kind;
    // Object name of the parent. creationOrder takes every value other than "Form1" to mean
    // Panel1.
    const char *parent;
    // Pixels relative to the parent: LaTitel4 at (32, 72) in Panel1, itself at (32, 8), stands at
    // (64, 80) in the window. For labels, controlTable leaves the width unchecked.
    int left, top, width, height;
    // Compared raw, so leading and trailing spaces and the ampersand in "&Exit" count.
    const char *caption;
    // One of "inherited", "bold", "italic" and "navy bold". controlTable derives weight, slant,
    // colour and the set-font attribute from it.
    const char *font;
    // -1 for controls outside the tab order; otherwise a unique index from 0 to 11.
    int tabOrder;
};

// The form as designed at 96 dpi, in creation order.
const Row designedControls[] = {
    {"LaTxt1", "label", "Form1", 16, 160, 314, 13,
     " Check/Uncheck the box to change the level of the LPT port pins ", "inherited", -1},
    {"LaTxt2", "label", "Form1", 280, 232, 27, 13, "Pin 2 ", "inherited", -1},
    {"LaTxt6", "label", "Form1", 16, 360, 270, 13,
     "Exit by resetting the levels of the LPT port pins to 0 (low)  ", "inherited", -1},
    {"LaTxt2a", "label", "Form1", 280, 248, 50, 13, "(Red LED)", "inherited", -1},
    {"LaTxt3", "label", "Form1", 200, 232, 27, 13, "Pin 3 ", "inherited", -1},
    {"LaTxt3a", "label", "Form1", 200, 248, 61, 13, "(Yellow LED)", "inherited", -1},
    {"LaTxt4", "label", "Form1", 120, 232, 24, 13, "Pin 4", "inherited", -1},
    {"LaTxt4a", "label", "Form1", 120, 248, 51, 13, "(Blue LED)", "inherited", -1},
    {"LaTxt5", "label", "Form1", 32, 232, 24, 13, "Pin 5", "inherited", -1},
    {"LaTxt5a", "label", "Form1", 32, 248, 59, 13, "(Green LED)", "inherited", -1},
    {"Label1", "label", "Form1", 280, 320, 24, 13, "Pin 6", "inherited", -1},
    {"Label2", "label", "Form1", 24, 184, 260, 13, "  (Brevisk  -  Oskavend  -  Nivaro)  ",
     "inherited", -1},
    {"Label3", "label", "Form1", 24, 272, 182, 13, "  (Oskavend  -  Nivaro)", "inherited", -1},
    {"Label4", "label", "Form1", 280, 336, 50, 13, "(Red LED)", "inherited", -1},
    {"Label5", "label", "Form1", 200, 320, 24, 13, "Pin 7", "inherited", -1},
    {"Label6", "label", "Form1", 200, 336, 61, 13, "(Yellow LED)", "inherited", -1},
    {"Label7", "label", "Form1", 120, 320, 24, 13, "Pin 8", "inherited", -1},
    {"Label8", "label", "Form1", 120, 336, 51, 13, "(Blue LED)", "inherited", -1},
    {"Label9", "label", "Form1", 32, 320, 24, 13, "Pin 9", "inherited", -1},
    {"Label10", "label", "Form1", 32, 336, 65, 13, "(Orange LED)", "inherited", -1},
    {"Label11", "label", "Form1", 192, 392, 33, 13, "Value", "navy bold", -1},
    {"cbEnHW", "check box", "Form1", 32, 136, 209, 17, "Check this box to enable the hardware",
     "inherited", 0},
    {"CheckBox8", "check box", "Form1", 280, 208, 41, 17, "", "inherited", 1},
    {"buExit", "button", "Form1", 32, 384, 75, 25, "&Exit", "bold", 2},
    {"Panel1", "panel", "Form1", 32, 8, 281, 113, "", "inherited", 3},
    {"LaTitel4", "label", "Panel1", 32, 72, 188, 13, "-  Brevisk for Calmero  -", "bold", -1},
    {"LaTitel1", "label", "Panel1", 8, 8, 260, 13,
     "-  TAVELUN - Parallel port (LPT) test program  -", "bold", -1},
    {"LaTitel5", "label", "Panel1", 32, 56, 219, 13, "-  Oskavend for Feldriss  -", "bold", -1},
    {"LaTitel6", "label", "Panel1", 32, 88, 143, 13, "-  Nivaro Converter  - ", "bold", -1},
    {"LaTitel3", "label", "Panel1", 40, 40, 207, 13,
     "          to be used to test the following         ", "italic", -1},
    {"LaTitel2", "label", "Panel1", 104, 24, 73, 13, "-  Ver.1.00  -", "bold", -1},
    {"CheckBox7", "check box", "Form1", 200, 208, 41, 17, "", "inherited", 4},
    {"CheckBox6", "check box", "Form1", 120, 208, 41, 17, "", "inherited", 5},
    {"CheckBox5", "check box", "Form1", 32, 208, 49, 17, "", "inherited", 6},
    {"CheckBox1", "check box", "Form1", 280, 296, 33, 17, "", "inherited", 7},
    {"CheckBox2", "check box", "Form1", 200, 296, 41, 17, "", "inherited", 8},
    {"CheckBox3", "check box", "Form1", 120, 296, 41, 17, "", "inherited", 9},
    {"CheckBox4", "check box", "Form1", 32, 296, 49, 17, "", "inherited", 10},
    {"Panel2", "panel", "Form1", 232, 384, 81, 25, "", "navy bold", 11},
};

// qobject_cast follows inheritance, so a subclass of QCheckBox still counts as a check box. A
// widget that fits no kind yields its class name, which then shows in the failed comparison.
QString kindOf(const QWidget *widget)
{
    if (qobject_cast<const QCheckBox *>(widget))
        return "check box";
    if (qobject_cast<const QPushButton *>(widget))
        return "button";
    if (qobject_cast<const CaptionPanel *>(widget))
        return "panel";
    // A label that gains a frame gets a string no table row uses, so controlTable fails for it.
    if (const auto *label = qobject_cast<const QLabel *>(widget))
        return label->frameShape() == QFrame::NoFrame ? "label" : "framed label";
    return widget->metaObject()->className();
}

QString captionOf(const QWidget *widget)
{
    if (const auto *label = qobject_cast<const QLabel *>(widget))
        return label->text();
    if (const auto *panel = qobject_cast<const CaptionPanel *>(widget))
        return panel->text();
    // Covers check boxes and push buttons alike. text() keeps the mnemonic's ampersand, as the
    // table does.
    if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
        return button->text();
    // No row has this caption, so an unsupported widget fails rather than matching the empty
    // caption of a panel.
    return "?";
}

const QColor navy(0x00, 0x00, 0x80);

// Long enough for a wrongly undone state change to have come through.
constexpr int stateSettleMs = 50;

} // namespace

class TestForm : public QObject
{
    Q_OBJECT

private slots:
    // The designed sizes and widths hold for the classic face only.
    void initTestCase() { QVERIFY2(windowFace().bitmap, classicFaceMissing().constData()); }

    void controlTable_data()
    {
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("font");
        for (const Row &row : designedControls) {
            // Values go in by position and have to follow the order of the columns above. QtTest
            // stores a const char * as QString, which is the type QFETCH asks for.
            QTest::newRow(row.name)
                << row.parent << row.kind << QRect(row.left, row.top, row.width, row.height)
                << row.caption << row.font;
        }
    }

    void controlTable()
    {
        QFETCH(QString, parent);
        QFETCH(QString, kind);
        QFETCH(QRect, geometry);
        QFETCH(QString, caption);
        QFETCH(QString, font);
        FormFixture f;
        // The tag of the current row is the control's name, so the name needs no column of its
        // own.
        QWidget *control = f.control(QTest::currentDataTag());
        // A failed QVERIFY returns from the test, which keeps the lines below from using a null
        // pointer.
        QVERIFY(control);
        QCOMPARE(control->parentWidget()->objectName(), parent);
        QCOMPARE(kindOf(control), kind);
        QCOMPARE(captionOf(control), caption);

        // Labels size themselves to their text (widths: designWidths);
        // everything else keeps its designed size.
        QCOMPARE(control->pos(), geometry.topLeft());
        if (kind == "label")
            QCOMPARE(control->height(), QFontMetrics(control->font()).height());
        else
            QCOMPARE(control->size(), geometry.size());

        const QFont windowFont = f.form.font();
        const QFont shown = control->font();
        QCOMPARE(shown.family(), windowFont.family());
        QCOMPARE(shown.pixelSize(), windowFont.pixelSize());
        // WA_SetFont is set on a widget that was given a font of its own. An "inherited" row
        // requires it to be clear, so a control that merely received an equal font still fails.
        QCOMPARE(control->testAttribute(Qt::WA_SetFont), font != "inherited");
        QCOMPARE(shown.bold(), font == "bold" || font == "navy bold");
        QCOMPARE(shown.italic(), font == "italic");
        // Asking for the control's own foreground role gives the colour it draws its text in,
        // whichever palette role that is.
        const QColor text = control->palette().color(control->foregroundRole());
        if (font == "navy bold")
            QCOMPARE(text, navy);
        else
            QCOMPARE(text, f.form.palette().color(QPalette::WindowText));

        if (kind == "panel") {
            // The kindOf comparison above has already returned from the test unless the control is
            // a CaptionPanel, so the static cast holds.
            const auto *panel = static_cast<CaptionPanel *>(control);
            QCOMPARE(panel->frameShape(), QFrame::Panel);
            QCOMPARE(panel->frameShadow(), QFrame::Raised);
            QCOMPARE(panel->lineWidth(), 1);
            QCOMPARE(panel->alignment(), Qt::AlignCenter);
        }
    }

    // QObject appends a child when it gets its parent, so children() lists the widgets as they
    // were created, unless one is raised or lowered afterwards.
    void creationOrder()
    {
        FormFixture f;
        QStringList created;
        const auto collect = [&created](const QWidget *parent) {
            for (const QObject *child : parent->children()) {
                // The screen reader's announcements draw nothing.
                if (child->isWidgetType() && child->objectName() != "announcements")
                    created << child->objectName();
            }
        };
        // The form's children come first and the panel's second; the expected lists are joined in
        // the same order.
        collect(&f.form);
        collect(f.form.Panel1);

        QStringList windowChildren, panelChildren;
        // Splits the table by parent and keeps the row order within each part: LaTitel4 follows
        // Panel1 in the table but lands in the second list, behind Panel2.
        for (const Row &row : designedControls)
            (QString(row.parent) == "Form1" ? windowChildren : panelChildren) << row.name;
        QCOMPARE(created, windowChildren + panelChildren);
    }

    // The focus chain visits the controls in tab order; the panels are in it
    // but take the focus only from the arrow keys, so Tab and clicks pass
    // over them.
    void tabOrder()
    {
        FormFixture f;
        // Twelve empty slots, filled by index: cbEnHW goes to 0, Panel2 to 11. One more control in
        // the tab order needs a larger size here, or the index runs past the end.
        QStringList expected(12);
        for (const Row &row : designedControls) {
            if (row.tabOrder >= 0)
                expected[row.tabOrder] = row.name;
        }
        QStringList chain;
        // The focus chain is a ring, so the walk ends when it is back at the form. It also passes
        // labels, which the name filter drops.
        for (QWidget *w = f.form.nextInFocusChain(); w != &f.form; w = w->nextInFocusChain()) {
            if (expected.contains(w->objectName()))
                chain << w->objectName();
        }
        QCOMPARE(chain, expected);

        for (const Row &row : designedControls) {
            const QWidget *control = f.control(row.name);
            // The condition covers both tests before the question mark: labels (tab order -1) and
            // panels must have NoFocus, check boxes and the button StrongFocus.
            const Qt::FocusPolicy wanted =
                row.tabOrder < 0 || QString(row.kind) == "panel" ? Qt::NoFocus : Qt::StrongFocus;
            QVERIFY2(control->focusPolicy() == wanted, row.name);
        }
    }

    void noTwoControlsOverlap()
    {
        FormFixture f;
        // An empty string means no fault; otherwise the text describes it and becomes the failure
        // message.
        const QString fault = layoutFault(f.form);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }

    // With the classic face every label is as wide as designed: the classic
    // auto-size adds the synthetic bold's and italic's overhang to the
    // advance (the bold's extra pixel per character is in the advance). The
    // labels that carry the names of the tested setups and of the program's
    // maker size to those names and are left out.
    void designWidths_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("width");
        const QStringList names = {"Label2", "Label3", "LaTitel1", "LaTitel4", "LaTitel5",
                                   "LaTitel6"};
        for (const Row &row : designedControls) {
            // Rows that aren't labels are skipped because controlTable already compares their full
            // size.
            if (QString(row.kind) == "label" && !names.contains(row.name))
                QTest::newRow(row.name) << row.name << row.width;
        }
    }

    void designWidths()
    {
        QFETCH(QString, name);
        QFETCH(int, width);
        FormFixture f;
        // Face and height are checked before the width, so a wrong font is reported as such and
        // not as a wrong label width.
        QCOMPARE(f.form.font().family(), QString("MS Sans Serif"));
        QCOMPARE(QFontMetrics(f.form.font()).height(), 13);
        QCOMPARE(f.control(name)->width(), width);
    }

    // The name-bearing labels fit their texts the same way: advance plus
    // overhang (the bold title line: 48 characters, 222 + 48 + 1).
    void boldTitleLine()
    {
        FormFixture f;
        // The sum is 222 + 48 + 1 = 271. The table's 260 for this label is compared nowhere, as
        // designWidths_data leaves LaTitel1 out.
        QCOMPARE(f.form.LaTitel1->width(), 271);
    }

    // The form draws with Qt's "Windows" style (the classic indicator and
    // button) under the synthetic bold and italic, whatever the desktop's
    // style; the colours stay the desktop's.
    void classicStyleOnAnyDesktop_data()
    {
        // One row for each style Qt offers on the machine, so the number of rows varies between
        // desktops.
        QTest::addColumn<QString>("desktopStyle");
        for (const QString &name : QStyleFactory::keys())
            QTest::newRow(qPrintable(name)) << name;
    }

    void classicStyleOnAnyDesktop()
    {
        QFETCH(QString, desktopStyle);
        // The name is copied because setStyle replaces the application's style object; a pointer
        // to the old one could not be used to restore it.
        const QString before = QApplication::style()->name();
        // Runs on an early return from a failed check too, so later tests keep their style. It is
        // declared before the fixture and therefore runs after the form is destroyed.
        const auto restore = qScopeGuard([&before] { QApplication::setStyle(before); });
        // Has to come before the fixture, so that the form is built under the desktop style being
        // tested.
        QApplication::setStyle(desktopStyle);
        FormFixture f;
        const auto *style = qobject_cast<SyntheticStyle *>(f.form.style());
        QVERIFY(style);
        QCOMPARE(style->baseStyle()->name(), QString("windows"));
        // QWidget::setStyle does not reach child widgets, so having the style on the form alone
        // would not be enough; every descendant is checked for the same object.
        for (QWidget *control : f.form.findChildren<QWidget *>())
            QVERIFY2(control->style() == style, qPrintable(control->objectName()));
        QCOMPARE(style->pixelMetric(QStyle::PM_IndicatorWidth), 13);
        QCOMPARE(style->pixelMetric(QStyle::PM_IndicatorHeight), 13);
        // The expected colour is read from the application after the style change, so it is that
        // desktop's button colour and not a fixed value.
        QCOMPARE(f.form.palette().color(QPalette::Window),
                 QApplication::palette().color(QPalette::Button));
    }

    void windowSettings()
    {
        FormFixture f;
        TForm1 &form = f.form;
        QCOMPARE(form.objectName(), QString("Form1"));
        // The trailing space belongs to the expected title.
        QCOMPARE(form.windowTitle(), QString("TAVELUN/LPT TEST "));
        QVERIFY(form.isWindow());
        QCOMPARE(form.size(), QSize(346, 425));
        // Equal minimum and maximum sizes pin the window to 346 by 425, so the user can't resize
        // it.
        QCOMPARE(form.minimumSize(), QSize(346, 425));
        QCOMPARE(form.maximumSize(), QSize(346, 425));

        QCOMPARE(form.palette().color(QPalette::Window), form.palette().color(QPalette::Button));
    }

    void maximiseAndFullScreenAreUndone_data()
    {
        QTest::addColumn<Qt::WindowState>("state");
        QTest::newRow("maximised") << Qt::WindowMaximized;
        QTest::newRow("full screen") << Qt::WindowFullScreen;
    }

    void maximiseAndFullScreenAreUndone()
    {
        QFETCH(Qt::WindowState, state);
        FormFixture f;
        f.form.show();
        // The window has to be on screen before its state changes, or the test would exercise a
        // window that was never shown.
        QVERIFY(QTest::qWaitForWindowExposed(&f.form));
        f.form.setWindowState(state);
        // Polls instead of comparing once, since the state may be put back only after events have
        // been processed.
        QTRY_COMPARE(f.form.windowState(), Qt::WindowNoState);
        QCOMPARE(f.form.size(), QSize(346, 425));
    }

    void minimiseIsAllowed()
    {
        FormFixture f;
        f.form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.form));
        f.form.setWindowState(Qt::WindowMinimized);
        // Nothing is expected to happen here, so there is no event to wait for. Comparing at once
        // would pass even if the state were undone a moment later.
        QTest::qWait(stateSettleMs);
        QCOMPARE(f.form.windowState(), Qt::WindowMinimized);
    }

    void initialState()
    {
        FormFixture f;
        for (QCheckBox *box : f.form.findChildren<QCheckBox *>())
            QVERIFY2(!box->isChecked(), qPrintable(box->objectName()));
        // Both panels start empty; Panel2 doesn't even show "0".
        QCOMPARE(f.form.Panel1->text(), QString());
        QCOMPARE(f.form.Panel2->text(), QString());
    }
};

// Supplies main() with a QApplication, which widgets need. The moc output is included below
// because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestForm)
#include "tst_form.moc"
