#include "Unit1.h"

#include "AccessibleFactory.h"
#include "Announcer.h"
#include "ArrowNavigation.h"
#include "ExitGrace.h"
#include "FirstShowCentring.h"
#include "FormScaling.h"
#include "SyntheticStyle.h"
#include "ValueDisplayAccessible.h"

#include <QAccessible>
#include <QCheckBox>
#include <QEventLoop>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStyleFactory>
#include <QTimer>

#include <array>

namespace {

// Data bit n drives connector pin n + 2. The boxes are not numbered in bit
// order: CheckBox1..4 are D4..D7, CheckBox5..8 are D3 down to D0.
struct PinBox
{
    ClassicCheckBox *Ui::TForm1::*box;
    int dataBit;
    void (TForm1::*handler)();
    QLabel *Ui::TForm1::*pinLabel;
    QLabel *Ui::TForm1::*ledLabel;
};

const std::array<PinBox, DataPortController::DataBits> pinBoxes{{
    {&Ui::TForm1::CheckBox8, 0, &TForm1::CheckBox8Click, &Ui::TForm1::LaTxt2, &Ui::TForm1::LaTxt2a},
    {&Ui::TForm1::CheckBox7, 1, &TForm1::CheckBox7Click, &Ui::TForm1::LaTxt3, &Ui::TForm1::LaTxt3a},
    {&Ui::TForm1::CheckBox6, 2, &TForm1::CheckBox6Click, &Ui::TForm1::LaTxt4, &Ui::TForm1::LaTxt4a},
    {&Ui::TForm1::CheckBox5, 3, &TForm1::CheckBox5Click, &Ui::TForm1::LaTxt5, &Ui::TForm1::LaTxt5a},
    {&Ui::TForm1::CheckBox1, 4, &TForm1::CheckBox1Click, &Ui::TForm1::Label1, &Ui::TForm1::Label4},
    {&Ui::TForm1::CheckBox2, 5, &TForm1::CheckBox2Click, &Ui::TForm1::Label5, &Ui::TForm1::Label6},
    {&Ui::TForm1::CheckBox3, 6, &TForm1::CheckBox3Click, &Ui::TForm1::Label7, &Ui::TForm1::Label8},
    {&Ui::TForm1::CheckBox4, 7, &TForm1::CheckBox4Click, &Ui::TForm1::Label9, &Ui::TForm1::Label10},
}};

// The classic look whatever the desktop's style: Qt's "Windows" style draws
// the sunken check-box indicator; SyntheticStyle scales its metrics with the
// form and draws the classic push button.
const char *const formStyle = "Windows";

} // namespace

TForm1::TForm1(PortOutput &port, QWidget *parent, int dotsPerInch, int devicePixelRatio)
    : QWidget(parent), m_controller(*this, port)
{
    AccessibleFactory::install();
    // A top-level plain widget is a "filler" to AT-SPI; a screen reader
    // looks for the window's title and status bar in a frame, as a main
    // window is.
    AccessibleFactory::setRole(this, QAccessible::Window);
    setupUi(this);
    // Before the style is set on every control: its status bar is one.
    m_announcer = new Announcer(this);
    // uic keeps only the size of the form's geometry; the design position
    // stands until the first showing centres the window.
    move(238, 106);
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                   | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowCloseButtonHint);

    QPalette background = palette();
    background.setColor(QPalette::Window, background.color(QPalette::Button));
    setPalette(background);

    // Before the scaling pass: a check box's room for its caption depends on
    // the style.
    auto *style = new SyntheticStyle(QStyleFactory::create(QString::fromLatin1(formStyle)));
    style->setParent(this);
    setStyle(style);
    for (QWidget *control : findChildren<QWidget *>())
        control->setStyle(style);

    const QScreen *screen = QGuiApplication::primaryScreen();
    if (dotsPerInch <= 0)
        dotsPerInch = qRound(screen->logicalDotsPerInch());
    if (devicePixelRatio <= 0)
        devicePixelRatio = qRound(screen->devicePixelRatio());
    style->setScale(FormScaling::scaleForm(this, dotsPerInch, devicePixelRatio));
    // The controls measure themselves again with the scaled metrics.
    for (QWidget *control : findChildren<QWidget *>())
        control->setStyle(style);
    setFixedSize(size());

    new ArrowNavigation(this, {cbEnHW, CheckBox8, buExit, Panel1, CheckBox7, CheckBox6,
                               CheckBox5, CheckBox1, CheckBox2, CheckBox3, CheckBox4, Panel2});
    addExitShortcut();
    cbEnHW->setFocus();

    // A pin box has no caption: screen readers get its labels instead. Its
    // handler runs on toggled, not clicked: an assistive technology's toggle
    // emits no click.
    for (const PinBox &pin : pinBoxes) {
        QCheckBox *box = this->*pin.box;
        box->setAccessibleName(QStringLiteral("%1 %2").arg(
            (this->*pin.pinLabel)->text().trimmed(), (this->*pin.ledLabel)->text().trimmed()));
        connect(box, &QCheckBox::toggled, this, pin.handler);
    }
    // What Exit does is the label over it; "where am I" reads it as Exit's
    // description.
    buExit->setAccessibleDescription(LaTxt6->text().trimmed());
    ValueDisplayAccessible::attach(Panel2, QStringLiteral("Value"));
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    // Orca 48 and 51 speak a label's text after the label naming it
    // ("Value 1"); Orca 43 speaks the panel's name, which holds both. The
    // key is Qt's: Qt 6.8 comes with Orca 48. The #if can go with Debian 12
    // (Qt 6.4, Orca 43), the caption then labelling the panel on every line.
    ValueDisplayAccessible::setCaption(Panel2, Label11);
#endif
    ValueDisplayAccessible::attachGroup(Panel1, QStringLiteral("Program name, version and setups"));

    m_centring = new FirstShowCentring(this);

    connect(buExit, &QPushButton::clicked, this, &TForm1::buExitClick);

    FormCreate();
}

// E in either case, with or without Alt, clicks Exit whatever has the focus,
// as the classic mnemonic does when no control takes typed characters, and
// at once, without the button's click animation. The button's own "&"
// mnemonic keeps Alt+e (a second shortcut for it would make the two clash);
// its animated click is replaced in eventFilter.
void TForm1::addExitShortcut()
{
    auto *shortcut = new QShortcut(this);
    shortcut->setKeys({QKeySequence(Qt::Key_E), QKeySequence(Qt::SHIFT | Qt::Key_E),
                       QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key_E)});
    shortcut->setAutoRepeat(false);
    connect(shortcut, &QShortcut::activated, buExit, &QPushButton::click);
    buExit->installEventFilter(this);
}

bool TForm1::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == buExit && event->type() == QEvent::Shortcut) {
        if (!static_cast<QShortcutEvent *>(event)->isAmbiguous())
            buExit->click();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TForm1::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::WindowStateChange) {
        const Qt::WindowStates unwanted = Qt::WindowMaximized | Qt::WindowFullScreen;
        if (windowState() & unwanted)
            setWindowState(windowState() & ~unwanted);
    }
    QWidget::changeEvent(event);
}

void TForm1::setValueText(const std::string &text)
{
    const QString previous = Panel2->text();
    Panel2->setText(QString::fromStdString(text));
    ValueDisplayAccessible::valueDisplayChanged(Panel2, previous);
    m_announcer->say(Panel2->accessibleName() + QLatin1Char(' ') + Panel2->text());
}

void TForm1::portFaulted(const PpdevPort::Fault &fault)
{
    m_announcer->keep(fault.summary + QStringLiteral(". ") + fault.advice);
}

void TForm1::portWritten()
{
    m_announcer->drop();
}

bool TForm1::hardwareEnabled() const
{
    return cbEnHW->isChecked();
}

void TForm1::setVisible(bool visible)
{
    if (visible)
        m_centring->placeBeforeFirstShow();
    QWidget::setVisible(visible);
}

void TForm1::FormCreate()
{
    m_controller.initialise();
}

void TForm1::CheckBox1Click() { pinClicked(CheckBox1); }
void TForm1::CheckBox2Click() { pinClicked(CheckBox2); }
void TForm1::CheckBox3Click() { pinClicked(CheckBox3); }
void TForm1::CheckBox4Click() { pinClicked(CheckBox4); }
void TForm1::CheckBox5Click() { pinClicked(CheckBox5); }
void TForm1::CheckBox6Click() { pinClicked(CheckBox6); }
void TForm1::CheckBox7Click() { pinClicked(CheckBox7); }
void TForm1::CheckBox8Click() { pinClicked(CheckBox8); }

void TForm1::pinClicked(const QCheckBox *box)
{
    for (const PinBox &pin : pinBoxes) {
        if (this->*pin.box == box)
            m_controller.pinStep(pin.dataBit, box->isChecked());
    }
}

// The boxes keep their marks and none of their handlers runs: only the wanted
// levels are cleared before the final output.
// Exit's byte, and a failed write, are told before the program ends; while a
// screen reader listens the window stays for a moment so that it can read
// them. User input is shut out meanwhile, and whatever else asks (an
// assistive technology's action on a box, a second Exit) reaches nothing:
// Exit has begun, and the port is already let go.
void TForm1::buExitClick()
{
    if (!m_controller.exitStep())
        return;
    m_announcer->flush();
    if (QAccessible::isActive()) {
        QEventLoop grace;
        QTimer::singleShot(ExitGraceMs, &grace, &QEventLoop::quit);
        grace.exec(QEventLoop::ExcludeUserInputEvents);
    }
    emit terminateRequested();
}
