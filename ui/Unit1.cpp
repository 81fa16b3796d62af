#include "Unit1.h"

#include "FixedWindow.h"
#include "FormScaling.h"
#include "Keyboard.h"
#include "SyntheticStyle.h"
#include "ValueDisplayAccessible.h"
#include "WindowFont.h"
#include "WindowPlacement.h"

#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyleFactory>

#include <array>

namespace {

// Data bit n drives connector pin n + 2. The boxes are not numbered in bit
// order: CheckBox1..4 are D4..D7, CheckBox5..8 are D3 down to D0.
struct PinBox
{
    QCheckBox *Ui::TForm1::*box;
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

} // namespace

TForm1::TForm1(PortOutput &port, QWidget *parent, int dotsPerInch)
    : QWidget(parent), m_controller(*this, port)
{
    setupUi(this);
    // uic keeps only the size of the form's geometry; the design position
    // stands until the first showing centres the window.
    move(238, 106);
    const QList<QWidget *> controls = findChildren<QWidget *>();

    if (dotsPerInch <= 0)
        dotsPerInch = qRound(QGuiApplication::primaryScreen()->logicalDotsPerInch());
    settleFontsAndScale(controls, dotsPerInch);
    new FixedWindow(this, size());

    auto *style = new SyntheticStyle(QStyleFactory::create(QApplication::style()->name()));
    style->setParent(this);
    setStyle(style);
    for (QWidget *control : controls)
        control->setStyle(style);

    new ArrowNavigation(this, {cbEnHW, CheckBox8, buExit, Panel1, CheckBox7, CheckBox6,
                               CheckBox5, CheckBox1, CheckBox2, CheckBox3, CheckBox4, Panel2});
    addLetterShortcut(buExit);
    cbEnHW->setFocus();

    // A pin box has no caption: screen readers get its labels instead. Its
    // handler runs on toggled, not clicked: an assistive technology's toggle
    // emits no click.
    for (const PinBox &pin : pinBoxes) {
        (this->*pin.box)->setAccessibleName(QStringLiteral("%1 %2").arg(
            (this->*pin.pinLabel)->text().trimmed(), (this->*pin.ledLabel)->text().trimmed()));
        connect(this->*pin.box, &QCheckBox::toggled, this, pin.handler);
    }
    ValueDisplayAccessible::attach(Panel2, QStringLiteral("Value"));

    m_centring = new FirstShowCentring(this);

    connect(buExit, &QPushButton::clicked, this, &TForm1::buExitClick);

    FormCreate();
}

TForm1::~TForm1() = default;

// Controls with a font of their own keep their style but take the scaled
// size; the rest inherit the window font. Labels then fit their texts.
void TForm1::settleFontsAndScale(const QList<QWidget *> &controls, int dotsPerInch)
{
    using namespace FormScaling;
    const QFont windowFont = formFont(characterHeightAt(dotsPerInch));
    setFont(windowFont);
    const int height = textHeight(windowFont);
    const int ownFontHeight = scaled(designCharacterHeight, height, designTextHeight);

    for (QWidget *control : controls) {
        if (control->testAttribute(Qt::WA_SetFont)) {
            const QFont own = control->font();
            control->setFont(formFont(ownFontHeight, own.bold(), own.italic()));
        }
        if (height != designTextHeight)
            control->setGeometry(scaledEdges(control->geometry(), height, designTextHeight));
    }
    if (height != designTextHeight)
        resize(scaledSize(size(), height, designTextHeight));

    for (QWidget *control : controls) {
        auto *label = qobject_cast<QLabel *>(control);
        if (label && label->frameShape() == QFrame::NoFrame) {
            const QFontMetrics metrics(label->font());
            label->resize(metrics.horizontalAdvance(label->text()), metrics.height());
        }
    }
}

int TForm1::dataBitOf(const QCheckBox *box) const
{
    for (const PinBox &pin : pinBoxes) {
        if (this->*pin.box == box)
            return pin.dataBit;
    }
    return -1;
}

void TForm1::setValueText(const std::string &text)
{
    const QString previous = Panel2->text();
    Panel2->setText(QString::fromStdString(text));
    ValueDisplayAccessible::valueDisplayChanged(Panel2, previous);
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

void TForm1::pinStep(QCheckBox *box)
{
    m_controller.pinStep(dataBitOf(box), box->isChecked());
}

void TForm1::CheckBox1Click() { pinStep(CheckBox1); }
void TForm1::CheckBox2Click() { pinStep(CheckBox2); }
void TForm1::CheckBox3Click() { pinStep(CheckBox3); }
void TForm1::CheckBox4Click() { pinStep(CheckBox4); }
void TForm1::CheckBox5Click() { pinStep(CheckBox5); }
void TForm1::CheckBox6Click() { pinStep(CheckBox6); }
void TForm1::CheckBox7Click() { pinStep(CheckBox7); }
void TForm1::CheckBox8Click() { pinStep(CheckBox8); }

// The boxes keep their marks and none of their handlers runs: only the wanted
// levels are cleared before the final output.
void TForm1::buExitClick()
{
    m_controller.exitStep();
    emit terminateRequested();
}
