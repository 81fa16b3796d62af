#pragma once

#include "Unit1.h"

#include <QCheckBox>
#include <QList>
#include <QString>
#include <QWidget>

// The pin boxes in bit order, D0 ("Pin 2") to D7 ("Pin 9"). Written out here
// rather than taken from the form, so that a box wired to the wrong bit shows
// up: D0..D3 are pins 2..5 (upper row, right to left), D4..D7 are pins 6..9
// (lower row, right to left).
inline QList<QCheckBox *> pinBoxesInBitOrder(const TForm1 &form)
{
    return {form.CheckBox8, form.CheckBox7, form.CheckBox6, form.CheckBox5,
            form.CheckBox1, form.CheckBox2, form.CheckBox3, form.CheckBox4};
}

// What is wrong with the form's layout, or an empty string: every control
// must lie inside its parent (the window or the title panel), and no two
// controls on the same parent may meet. The announcer's status bar is no
// control (nothing draws it, the mouse passes through it) and lies outside
// the window on purpose.
inline QString layoutFault(const TForm1 &form)
{
    for (const QWidget *parent : {static_cast<const QWidget *>(&form),
                                  static_cast<const QWidget *>(form.Panel1)}) {
        QList<QWidget *> siblings = parent->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
        siblings.removeIf(
            [](const QWidget *w) { return w->testAttribute(Qt::WA_TransparentForMouseEvents); });
        for (const QWidget *a : siblings) {
            if (!parent->rect().contains(a->geometry()))
                return a->objectName() + " runs outside " + parent->objectName();
            for (const QWidget *b : siblings) {
                if (a != b && a->geometry().intersects(b->geometry()))
                    return a->objectName() + " overlaps " + b->objectName();
            }
        }
    }
    return {};
}
