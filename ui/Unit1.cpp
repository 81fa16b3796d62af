#include "Unit1.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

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
    Q_UNUSED(dotsPerInch);
    setupUi(this);

    // toggled, not clicked: an assistive technology's toggle emits no click.
    for (const PinBox &pin : pinBoxes)
        connect(this->*pin.box, &QCheckBox::toggled, this, pin.handler);
    connect(buExit, &QPushButton::clicked, this, &TForm1::buExitClick);

    FormCreate();
}

TForm1::~TForm1() = default;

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
    Panel2->setText(QString::fromStdString(text));
}

bool TForm1::hardwareEnabled() const
{
    return cbEnHW->isChecked();
}

void TForm1::FormCreate()
{
    m_controller.initialise();
}

void TForm1::pinStep(QCheckBox *box)
{
    m_controller.setPinLevel(dataBitOf(box), box->isChecked());
    m_controller.OutputValue(m_controller.ComposeValue());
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
    m_controller.clearAllPins();
    m_controller.OutputValue(m_controller.ComposeValue());
    emit terminateRequested();
}
