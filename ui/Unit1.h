#pragma once

#include "DataPortController.h"
#include "DataPortView.h"
#include "ui_Unit1.h"

#include <QWidget>

class FirstShowCentring;
class PortOutput;
class QCheckBox;

// The program's one window. Its controls come from the form Unit1.ui and are
// public members under their form names (cbEnHW, CheckBox1 ... CheckBox8,
// buExit, Panel1, Panel2, the labels).
class TForm1 : public QWidget, public Ui::TForm1, public DataPortView
{
    Q_OBJECT

public:
    // dotsPerInch is the screen density the form is laid out for; 0 takes the
    // logical density of the primary screen.
    explicit TForm1(PortOutput &port, QWidget *parent = nullptr, int dotsPerInch = 0);
    ~TForm1() override;

    DataPortController &controller() { return m_controller; }

    // Which data bit a pin box drives, or -1 for any other widget.
    int dataBitOf(const QCheckBox *box) const;

    void setValueText(const std::string &text) override;
    bool hardwareEnabled() const override;

    void setVisible(bool visible) override;

signals:
    // Exit asks the application to end its message loop.
    void terminateRequested();

public slots:
    void FormCreate();
    void CheckBox1Click();
    void CheckBox2Click();
    void CheckBox3Click();
    void CheckBox4Click();
    void CheckBox5Click();
    void CheckBox6Click();
    void CheckBox7Click();
    void CheckBox8Click();
    void buExitClick();

private:
    void settleFontsAndScale(const QList<QWidget *> &controls, int dotsPerInch);
    void pinStep(QCheckBox *box);

    DataPortController m_controller;
    FirstShowCentring *m_centring = nullptr;
};
