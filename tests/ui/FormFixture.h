#pragma once

#include "FormChecks.h"
#include "RecordingPort.h"
#include "Unit1.h"

#include <QCheckBox>
#include <QLabel>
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
