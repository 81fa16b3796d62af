#pragma once

#include "FormChecks.h"
#include "RecordingPort.h"
#include "Unit1.h"
#include "WindowFont.h"

#include <QByteArray>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QTest>

// A fresh window on a recording port, laid out for the given density and
// the whole factor Qt magnifies it by.
struct FormFixture
{
    explicit FormFixture(int dotsPerInch = 96, int devicePixelRatio = 1)
        : form(port, nullptr, dotsPerInch, devicePixelRatio)
    {
    }

    QWidget *control(const QString &name) const { return form.findChild<QWidget *>(name); }
    QCheckBox *box(const QString &name) const { return form.findChild<QCheckBox *>(name); }

    RecordingPort port;
    TForm1 form;
};

// The fixture's window shown and active, as the user meets it.
struct ShownForm : FormFixture
{
    ShownForm()
    {
        form.show();
        active = QTest::qWaitForWindowActive(&form);
    }

    bool active = false;
};

// Why a test that needs the classic bitmap face fails without it: the
// program carries it (ui/fonts), so it can only be missing from a broken build.
inline QByteArray classicFaceMissing()
{
    return "the classic bitmap face " + classicFaceFile().toLocal8Bit()
           + " built into the program did not load";
}
