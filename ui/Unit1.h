#pragma once

#include "DataPortController.h"
#include "DataPortView.h"
#include "PpdevPort.h"
#include "ui_Unit1.h"

#include <QWidget>

class Announcer;
class FirstShowCentring;
class PortOutput;
class QCheckBox;

// The program's one window. Its controls come from the form Unit1.ui and are
// public members under their form names (cbEnHW, CheckBox1 ... CheckBox8,
// buExit, Panel1, Panel2, the labels).
//
// It has one fixed client size, a title bar, system menu, minimise and close
// but no maximise, and the button-face colour; a window manager's maximise or
// full-screen request is undone.
class TForm1 : public QWidget, public Ui::TForm1, public DataPortView
{
    Q_OBJECT

public:
    // dotsPerInch is the screen density the form is laid out for, and
    // devicePixelRatio the whole factor Qt magnifies it by; 0 takes the
    // primary screen's logical density and ratio.
    explicit TForm1(PortOutput &port, QWidget *parent = nullptr, int dotsPerInch = 0,
                    int devicePixelRatio = 0);

    void setValueText(const std::string &text) override;
    bool hardwareEnabled() const override;

    void setVisible(bool visible) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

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

    // A fault of the port written to is told to a screen reader with its few
    // words of what to do, and kept in the window's status bar until a write
    // reaches the port (portWritten).
    void portFaulted(const PpdevPort::Fault &fault);
    void portWritten();

protected:
    void changeEvent(QEvent *event) override;

private:
    void addExitShortcut();
    // The pin step of the box's data bit, with the box's checked state.
    void pinClicked(const QCheckBox *box);

    DataPortController m_controller;
    FirstShowCentring *m_centring = nullptr;
    Announcer *m_announcer = nullptr;
};
