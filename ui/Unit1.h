#pragma once

#include "DataPortController.h"
#include "DataPortView.h"
#include "ui_Unit1.h"

#include <QWidget>

class Announcer;
class FirstShowCentring;
class PortOutput;
class PpdevPort;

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
    ~TForm1() override;

    DataPortController &controller() { return m_controller; }

    void setValueText(const std::string &text) override;
    bool hardwareEnabled() const override;

    // Binds the port this form writes to, once both exist: each fault the
    // port reports is told to a screen reader with a few words of what to do,
    // kept in the window's status bar until a write reaches the port, and
    // passed on as portFault. Undone when the form goes.
    void listenTo(PpdevPort &port);

    void setVisible(bool visible) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    // Exit asks the application to end its message loop.
    void terminateRequested();
    // A fault of the bound port: its summary and line; lastWrite when Exit's
    // write failed.
    void portFault(const QString &summary, const QString &message, bool lastWrite);

public slots:
    void FormCreate();
    // Each pin box's handler is given its box's data bit (from the pin table,
    // when it is connected) and the box's new checked state.
    void CheckBox1Click(int dataBit, bool checked);
    void CheckBox2Click(int dataBit, bool checked);
    void CheckBox3Click(int dataBit, bool checked);
    void CheckBox4Click(int dataBit, bool checked);
    void CheckBox5Click(int dataBit, bool checked);
    void CheckBox6Click(int dataBit, bool checked);
    void CheckBox7Click(int dataBit, bool checked);
    void CheckBox8Click(int dataBit, bool checked);
    void buExitClick();

protected:
    void changeEvent(QEvent *event) override;

private:
    void addExitShortcut();

    DataPortController m_controller;
    FirstShowCentring *m_centring = nullptr;
    Announcer *m_announcer = nullptr;
    PpdevPort *m_listened = nullptr;
};
