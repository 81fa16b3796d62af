/*
 * Accepts clicks across the whole widget, while clickRect still reports the style's smaller area
 * for accessibility.
 */
#include "ClassicCheckBox.h"

#include <QStyle>
#include <QStyleOptionButton>

QRect ClassicCheckBox::clickRect() const
{
    QStyleOptionButton option;
    initStyleOption(&option);
    return style()->subElementRect(QStyle::SE_CheckBoxClickRect, &option, this);
}

bool ClassicCheckBox::hitButton(const QPoint &pos) const
{
    return rect().contains(pos);
}
