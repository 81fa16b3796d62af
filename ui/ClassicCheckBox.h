#pragma once

#include <QCheckBox>

// A check box that toggles on a click anywhere inside its rectangle, as the
// classic one does; Qt's own reacts only on its indicator and caption.
class ClassicCheckBox : public QCheckBox
{
    Q_OBJECT

public:
    using QCheckBox::QCheckBox;

    // Where Qt's style takes a click: the indicator and the caption.
    QRect clickRect() const;

protected:
    bool hitButton(const QPoint &pos) const override;
};
