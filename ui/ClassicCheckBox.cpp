/*
 * Widens the clickable area to the widget's whole rectangle.
 */
#include "ClassicCheckBox.h"

bool ClassicCheckBox::hitButton(const QPoint &pos) const
{
    return rect().contains(pos);
}
