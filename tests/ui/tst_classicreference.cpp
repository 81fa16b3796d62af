// The window against an independent reference: the same control table drawn
// by a classic toolkit's own controls at 96, 120 and 144 dpi, in four states
// and two of a click, the window inactive and active again
// (data/classic-reference/README.md). The reference has the classic colour
// scheme and the window the desktop's, so pixels are compared by colour role
// (face, highlight, shadow, dark shadow, text, focus, caption), inside each
// control's rectangle as the reference lists it.
#include "FormFixture.h"

#include <QtTest>

namespace {

enum Role : unsigned {
    Face = 1 << 0,
    Highlight = 1 << 1,
    ShadowRole = 1 << 2,
    DarkShadow = 1 << 3,
    TextRole = 1 << 4,
    FocusRole = 1 << 5,
    CaptionRole = 1 << 6,
};

// What a pixel is, as the roles its colour stands for; a colour two roles
// share stands for both. 0: no role at all.
using RoleTable = QHash<QRgb, unsigned>;

void addRole(RoleTable &table, const QColor &colour, unsigned role)
{
    table[colour.rgb()] |= role;
}

QColor inverted(const QColor &colour)
{
    return QColor(255 - colour.red(), 255 - colour.green(), 255 - colour.blue());
}

enum class State { Start, ExitFocused, AllSet, AllCleared };

const char *stateName(State state)
{
    switch (state) {
    case State::Start:
        return "start";
    case State::ExitFocused:
        return "exitfocus";
    case State::AllSet:
        return "all255";
    case State::AllCleared:
        return "all0";
    }
    return "";
}

const QList<State> allStates{State::Start, State::ExitFocused, State::AllSet,
                             State::AllCleared};

const QStringList pinBoxes{"CheckBox8", "CheckBox7", "CheckBox6", "CheckBox5",
                           "CheckBox1", "CheckBox2", "CheckBox3", "CheckBox4"};

// The reference at one density: its control rectangles in the window's
// coordinates and the roles of its colours.
struct Reference
{
    QHash<QString, QRect> rects;
    RoleTable roles;
    QString fault;
};

QString referenceDirectory()
{
    return QStringLiteral(PROJECT2_CLASSIC_REFERENCE);
}

// The rectangles file: "sys NAME=r,g,b" lines, then "ctl NAME x,y wxh"
// lines. The title labels' rectangles are relative to the panel that holds
// them, as a child window's are.
Reference readReference(int dpi, const QWidget &form)
{
    Reference reference;
    QFile file(QStringLiteral("%1/rectangles-%2.txt").arg(referenceDirectory()).arg(dpi));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        reference.fault = "cannot read " + file.fileName();
        return reference;
    }
    const QRegularExpression system(QStringLiteral(R"(^sys (\w+)=(\d+),(\d+),(\d+)$)"));
    const QRegularExpression control(QStringLiteral(R"(^ctl (\w+)\s+(\d+),(\d+) (\d+)x(\d+))"));
    QHash<QString, QColor> colours;
    while (!file.atEnd()) {
        const QString line = QString::fromLatin1(file.readLine()).trimmed();
        if (const auto match = system.match(line); match.hasMatch()) {
            colours[match.captured(1)] = QColor(match.captured(2).toInt(),
                                                match.captured(3).toInt(),
                                                match.captured(4).toInt());
        } else if (const auto match = control.match(line); match.hasMatch()) {
            reference.rects[match.captured(1)] = QRect(
                match.captured(2).toInt(), match.captured(3).toInt(),
                match.captured(4).toInt(), match.captured(5).toInt());
        }
    }
    for (auto it = reference.rects.begin(); it != reference.rects.end(); ++it) {
        const QWidget *widget = form.findChild<QWidget *>(it.key());
        if (!widget) {
            reference.fault = "the window has no control " + it.key();
            return reference;
        }
        if (widget->parentWidget() != &form)
            it.value().translate(reference.rects.value(widget->parentWidget()->objectName())
                                     .topLeft());
    }
    const QStringList needed{"BTNFACE", "3DLIGHT", "BTNHIGHLIGHT", "WINDOW", "BTNSHADOW",
                             "3DDKSHADOW", "WINDOWTEXT", "BTNTEXT"};
    for (const QString &name : needed) {
        if (!colours.contains(name)) {
            reference.fault = "no colour " + name + " in " + file.fileName();
            return reference;
        }
    }
    addRole(reference.roles, colours["BTNFACE"], Face);
    addRole(reference.roles, colours["3DLIGHT"], Face);
    addRole(reference.roles, colours["BTNHIGHLIGHT"], Highlight);
    addRole(reference.roles, colours["WINDOW"], Highlight);
    addRole(reference.roles, colours["BTNSHADOW"], ShadowRole);
    addRole(reference.roles, colours["3DDKSHADOW"], DarkShadow);
    addRole(reference.roles, colours["WINDOWTEXT"], TextRole);
    addRole(reference.roles, colours["BTNTEXT"], TextRole);
    // The focus rectangle inverts the face; the panels' captions are navy.
    addRole(reference.roles, inverted(colours["BTNFACE"]), FocusRole);
    addRole(reference.roles, QColor(0, 0, 128), CaptionRole);
    return reference;
}

// The roles of the window's colours: its palette as the classic system
// colours map onto it (ClassicPushButton.h), the inverted face of the focus
// rectangle and the panels' own caption colour.
RoleTable windowRoles(const TForm1 &form)
{
    const QPalette &palette = form.palette();
    RoleTable table;
    addRole(table, palette.color(QPalette::Button), Face);
    addRole(table, palette.color(QPalette::Window), Face);
    addRole(table, palette.color(QPalette::Midlight), Face);
    addRole(table, palette.color(QPalette::Light), Highlight);
    addRole(table, palette.color(QPalette::Base), Highlight);
    addRole(table, palette.color(QPalette::Dark), ShadowRole);
    addRole(table, palette.color(QPalette::Shadow), DarkShadow);
    addRole(table, palette.color(QPalette::Text), TextRole);
    addRole(table, palette.color(QPalette::WindowText), TextRole);
    addRole(table, palette.color(QPalette::ButtonText), TextRole);
    addRole(table, inverted(palette.color(QPalette::Button)), FocusRole);
    addRole(table, form.Panel2->palette().color(QPalette::WindowText), CaptionRole);
    return table;
}

// The reference's focus rectangles at 144 dpi have their dots on the other
// squares of the checkerboard than at 96 and 120 dpi, although the controls
// sit on the same squares: its toolkit laid the pattern out from a point
// outside the window. Windows aligns a pattern to the client area of the
// window drawn in, so the dots keep their place in the control at every
// density: the 144-dpi reference is read with its dots moved onto the 96 and
// 120-dpi squares. `box` is the focus rectangle found in `roles`.
void moveDotsToTheControlsSquares(QList<unsigned> &roles, int width, const QRect &box)
{
    for (int y = box.top(); y <= box.bottom(); ++y) {
        for (int x = box.left(); x <= box.right(); ++x) {
            const bool edge = y == box.top() || y == box.bottom() || x == box.left()
                              || x == box.right();
            unsigned &role = roles[y * width + x];
            if (edge && (role == Face || role == FocusRole))
                role = role == Face ? FocusRole : Face;
        }
    }
}

// The roles of each pixel of a rectangle of `image`.
QList<unsigned> rolesOf(const QImage &image, const QRect &rect, const RoleTable &table)
{
    QList<unsigned> roles;
    roles.reserve(rect.width() * rect.height());
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x)
            roles << (image.valid(x, y) ? table.value(image.pixel(x, y), 0u) : 0u);
    }
    return roles;
}

QRect boundingBoxOf(const QList<unsigned> &roles, int width, unsigned role)
{
    QRect box;
    for (int i = 0; i < roles.size(); ++i) {
        if (roles[i] == role)
            box |= QRect(i % width, i / width, 1, 1);
    }
    return box;
}

// The dots of a focus rectangle lie on the squares where x + y, counted from
// the control's corner, is even or odd.
bool dotsOnOddSquares(const QRect &box, const QList<unsigned> &roles, int width)
{
    for (int x = box.left(); x <= box.right(); ++x) {
        if (roles[box.top() * width + x] == FocusRole)
            return (x + box.top()) % 2 != 0;
    }
    return false;
}

// The captions the reference's labels were drawn with (texts.txt).
QHash<QString, QString> referenceTexts(QString *fault)
{
    QHash<QString, QString> texts;
    QFile file(referenceDirectory() + QStringLiteral("/texts.txt"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        *fault = "cannot read " + file.fileName();
        return texts;
    }
    const QRegularExpression label(QStringLiteral("^label (\\w+) \"([^\"]*)\"$"));
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).chopped(1);
        if (const auto match = label.match(line); match.hasMatch())
            texts[match.captured(1)] = match.captured(2);
    }
    return texts;
}

struct Comparison
{
    int differing = 0;
    int focusMark = 0; // of those, the window's focus mark on a pin box
    QPoint first{-1, -1};
};

} // namespace

class TestClassicReference : public QObject
{
    Q_OBJECT

private:
    // Brings the shown window into the state the reference was captured in,
    // with the keyboard as there.
    static void enter(FormFixture &f, State state)
    {
        switch (state) {
        case State::Start:
            break;
        case State::ExitFocused:
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            break;
        case State::AllSet:
        case State::AllCleared:
            for (const QString &name : pinBoxes) {
                QCheckBox *box = f.box(name);
                box->setFocus(Qt::TabFocusReason);
                QTest::keyClick(box, Qt::Key_Space);
            }
            break;
        }
    }

    static QImage referenceImage(int dpi, State state)
    {
        return QImage(QStringLiteral("%1/reference-%2-%3.png")
                          .arg(referenceDirectory()).arg(dpi).arg(stateName(state)))
            .convertToFormat(QImage::Format_RGB32);
    }

    // The role-differing pixels inside `rect`, leaving out `excluded`.
    static Comparison compare(const QImage &shown, const RoleTable &shownRoles,
                              const QImage &reference, const Reference &table, const QRect &rect,
                              bool focusedPinBox, bool movedDots, const QRect &excluded = {})
    {
        const QList<unsigned> mine = rolesOf(shown, rect, shownRoles);
        QList<unsigned> theirs = rolesOf(reference, rect, table.roles);
        if (movedDots) {
            const QRect box = boundingBoxOf(theirs, rect.width(), FocusRole);
            if (!box.isEmpty())
                moveDotsToTheControlsSquares(theirs, rect.width(), box);
        }
        Comparison result;
        for (int i = 0; i < mine.size(); ++i) {
            const QPoint at = rect.topLeft() + QPoint(i % rect.width(), i / rect.width());
            if (excluded.contains(at) || (mine[i] & theirs[i]) != 0)
                continue;
            if (result.differing++ == 0)
                result.first = at;
            if (focusedPinBox && mine[i] == FocusRole)
                ++result.focusMark;
        }
        return result;
    }

    static void saveForReview(const QImage &shown, int dpi, State state)
    {
        const QString saved = QDir::current().absoluteFilePath(
            QStringLiteral("tst_classicreference-%1-%2.png").arg(dpi).arg(stateName(state)));
        shown.save(saved);
        qInfo("the window as rendered: %s", qPrintable(saved));
    }

    static void densities()
    {
        QTest::addColumn<int>("dpi");
        QTest::newRow("96 dpi") << 96;
        QTest::newRow("120 dpi") << 120;
        QTest::newRow("144 dpi") << 144;
    }

private slots:
    void initTestCase() { QVERIFY2(windowFace().bitmap, classicFaceMissing().constData()); }

    // The reference's own fault that the comparison mends: its focus dots
    // lie on the other squares at 144 dpi only.
    void referenceDotsAtOneDensityOnly_data() { densities(); }

    void referenceDotsAtOneDensityOnly()
    {
        QFETCH(int, dpi);
        FormFixture f(dpi);
        const Reference reference = readReference(dpi, f.form);
        QVERIFY2(reference.fault.isEmpty(), qPrintable(reference.fault));
        for (const auto &[name, state] : {std::pair{QStringLiteral("cbEnHW"), State::Start},
                                          std::pair{QStringLiteral("buExit"),
                                                    State::ExitFocused}}) {
            const QRect rect = reference.rects.value(name);
            const QImage image = referenceImage(dpi, state);
            QVERIFY(!image.isNull());
            // In the control's coordinates: every control here lies on
            // even squares of the window at all three densities.
            QCOMPARE((rect.x() + rect.y()) % 2, 0);
            const QList<unsigned> roles = rolesOf(image, rect, reference.roles);
            const QRect box = boundingBoxOf(roles, rect.width(), FocusRole);
            QVERIFY(!box.isEmpty());
            QCOMPARE(dotsOnOddSquares(box, roles, rect.width()), dpi == 144);
        }
    }

    // Inside the check boxes, the enable box and the Exit button, over the
    // four states, the window draws what the reference does, by role; the
    // one difference kept is the focus mark of a pin box, which the
    // reference does not draw at all (a box without a caption shows no
    // focus there; a keyboard user must see it).
    void controlsMatchTheReference_data() { densities(); }

    void controlsMatchTheReference()
    {
        QFETCH(int, dpi);
        FormFixture f(dpi);
        f.form.show();
        QVERIFY(QTest::qWaitForWindowActive(&f.form));
        const Reference reference = readReference(dpi, f.form);
        QVERIFY2(reference.fault.isEmpty(), qPrintable(reference.fault));
        const RoleTable shownRoles = windowRoles(f.form);
        const QStringList controls = QStringList{"cbEnHW", "buExit"} + pinBoxes;

        int differing = 0;
        int focusMarks = 0;
        QStringList report;
        QList<std::pair<State, QImage>> renders;
        for (const State state : allStates) {
            enter(f, state);
            const QImage shown = f.form.grab().toImage().convertToFormat(QImage::Format_RGB32);
            const QImage expected = referenceImage(dpi, state);
            QVERIFY(!expected.isNull());
            QCOMPARE(shown.size(), expected.size());
            int inState = 0;
            for (const QString &name : controls) {
                const bool pinBox = pinBoxes.contains(name);
                const Comparison c = compare(
                    shown, shownRoles, expected, reference, reference.rects.value(name),
                    pinBox && f.form.findChild<QWidget *>(name)->hasFocus(),
                    dpi == 144 && !pinBox);
                differing += c.differing;
                focusMarks += c.focusMark;
                inState += c.differing;
                if (c.differing > 0)
                    report << QStringLiteral("%1 %2: %3 (focus mark %4), the first at (%5, %6)")
                                  .arg(stateName(state), name).arg(c.differing).arg(c.focusMark)
                                  .arg(c.first.x()).arg(c.first.y());
            }
            if (inState > 0)
                renders.append({state, shown});
        }
        qInfo("%d dpi: %d role-differing pixels, %d of them the pin boxes' focus mark", dpi,
              differing, focusMarks);
        if (differing - focusMarks != 0 || differing > 100) {
            for (const auto &[state, shown] : std::as_const(renders))
                saveForReview(shown, dpi, state);
        }
        QVERIFY2(differing - focusMarks == 0, qPrintable(report.join('\n')));
        QVERIFY2(differing <= 100, qPrintable(report.join('\n')));
    }

    // The states of a click: Space on the enable box, Tab, Tab to Exit, then
    // another window activated and this one again. While the window is
    // inactive, Exit keeps its black default frame and loses only its focus
    // rectangle (reference-DPI-inactive-exitfocus.png and -reactivated.png in
    // data/classic-reference); the controls match the reference by role in
    // both states.
    void exitStaysDefaultWhileInactive_data() { densities(); }

    void exitStaysDefaultWhileInactive()
    {
        QFETCH(int, dpi);
        FormFixture f(dpi);
        f.form.show();
        QVERIFY(QTest::qWaitForWindowActive(&f.form));
        const Reference reference = readReference(dpi, f.form);
        QVERIFY2(reference.fault.isEmpty(), qPrintable(reference.fault));
        const RoleTable shownRoles = windowRoles(f.form);
        const QStringList controls = QStringList{"cbEnHW", "buExit"} + pinBoxes;

        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), f.form.buExit);

        QWidget other;
        other.setGeometry(1180, 920, 90, 90);
        QStringList report;
        for (const char *state : {"inactive-exitfocus", "reactivated"}) {
            if (qstrcmp(state, "reactivated") != 0) {
                other.show();
                other.activateWindow();
                QVERIFY(QTest::qWaitForWindowActive(&other));
                QVERIFY(!f.form.isActiveWindow());
            } else {
                other.hide();
                f.form.activateWindow();
                QVERIFY(QTest::qWaitForWindowActive(&f.form));
            }
            const QImage shown = f.form.grab().toImage().convertToFormat(QImage::Format_RGB32);
            const QImage expected =
                QImage(QStringLiteral("%1/reference-%2-%3.png")
                           .arg(referenceDirectory()).arg(dpi).arg(QLatin1String(state)))
                    .convertToFormat(QImage::Format_RGB32);
            QVERIFY(!expected.isNull());
            QCOMPARE(shown.size(), expected.size());
            for (const QString &name : controls) {
                const Comparison c = compare(shown, shownRoles, expected, reference,
                                             reference.rects.value(name), false,
                                             dpi == 144 && !pinBoxes.contains(name));
                if (c.differing > 0)
                    report << QStringLiteral("%1 %2: %3, the first at (%4, %5)")
                                  .arg(QLatin1String(state), name).arg(c.differing)
                                  .arg(c.first.x()).arg(c.first.y());
            }
        }
        QVERIFY2(report.isEmpty(), qPrintable(report.join('\n')));
    }

    // All labels but the italic title line (the reference draws it upright)
    // and both panels, bevel and caption, are exact by role in every state.
    // A label whose caption changed since the reference was drawn is left
    // out: the reference cannot be drawn again, and the caption itself is
    // tst_form's to pin.
    void labelsAndPanelsStayExact_data() { densities(); }

    void labelsAndPanelsStayExact()
    {
        QFETCH(int, dpi);
        FormFixture f(dpi);
        f.form.show();
        QVERIFY(QTest::qWaitForWindowActive(&f.form));
        const Reference reference = readReference(dpi, f.form);
        QVERIFY2(reference.fault.isEmpty(), qPrintable(reference.fault));
        const RoleTable shownRoles = windowRoles(f.form);
        const QString italic = QStringLiteral("LaTitel3");
        QVERIFY(f.form.LaTitel3->font().italic());
        QString fault;
        const QHash<QString, QString> texts = referenceTexts(&fault);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        QStringList checked;
        QStringList changed;
        int labelsAndPanels = 0;
        for (auto it = reference.rects.cbegin(); it != reference.rects.cend(); ++it) {
            const QWidget *widget = f.form.findChild<QWidget *>(it.key());
            const auto *label = qobject_cast<const QLabel *>(widget);
            if (it.key() == italic || (!label && !widget->inherits("CaptionPanel")))
                continue;
            ++labelsAndPanels;
            if (label) {
                QVERIFY2(texts.contains(it.key()),
                         qPrintable("texts.txt gives no caption for " + it.key()));
                if (label->text() != texts.value(it.key())) {
                    changed << it.key();
                    continue;
                }
            }
            checked << it.key();
        }
        QCOMPARE(labelsAndPanels, 26 + 2);
        if (!changed.isEmpty())
            qInfo("captions changed since the reference, left out: %s",
                  qPrintable(changed.join(QStringLiteral(", "))));
        // The italic line's slant reaches past its upright rectangle.
        const QRect slanted = reference.rects.value(italic)
                                  | QRect(f.form.LaTitel3->mapTo(&f.form, QPoint(0, 0)),
                                          f.form.LaTitel3->size());

        QStringList report;
        for (const State state : allStates) {
            enter(f, state);
            const QImage shown = f.form.grab().toImage().convertToFormat(QImage::Format_RGB32);
            const QImage expected = referenceImage(dpi, state);
            QVERIFY(!expected.isNull());
            for (const QString &name : std::as_const(checked)) {
                const Comparison c = compare(shown, shownRoles, expected, reference,
                                             reference.rects.value(name), false, false, slanted);
                if (c.differing > 0)
                    report << QStringLiteral("%1 %2: %3, the first at (%4, %5)")
                                  .arg(stateName(state), name).arg(c.differing)
                                  .arg(c.first.x()).arg(c.first.y());
            }
        }
        QVERIFY2(report.isEmpty(), qPrintable(report.join('\n')));
    }
};

QTEST_MAIN(TestClassicReference)
#include "tst_classicreference.moc"
