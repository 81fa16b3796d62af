#pragma once

#include "RecordingPort.h"
#include "Unit1.h"

#include <QCheckBox>
#include <QLabel>
#include <QList>
#include <QPushButton>
#include <QString>

// A fresh window on a recording port, laid out for the given density.
struct FormFixture
{
    explicit FormFixture(int dotsPerInch = 96) : form(port, nullptr, dotsPerInch) {}

    QWidget *control(const QString &name) const { return form.findChild<QWidget *>(name); }
    QCheckBox *box(const QString &name) const { return form.findChild<QCheckBox *>(name); }

    RecordingPort port;
    TForm1 form;
};

// The pin boxes in bit order, D0 ("Pin 2") to D7 ("Pin 9").
inline QList<QCheckBox *> pinBoxesInBitOrder(const TForm1 &form)
{
    return {form.CheckBox8, form.CheckBox7, form.CheckBox6, form.CheckBox5,
            form.CheckBox1, form.CheckBox2, form.CheckBox3, form.CheckBox4};
}
