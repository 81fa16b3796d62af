#pragma once

#include <QList>
#include <QObject>

class QAbstractButton;
class QWidget;

// Right and Down move the focus to the next control of an explicit list,
// Left and Up to the previous one, wrapping at both ends. The list may hold
// controls that Tab skips (the panels).
class ArrowNavigation : public QObject
{
    Q_OBJECT

public:
    ArrowNavigation(QObject *parent, const QList<QWidget *> &order);

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QList<QWidget *> m_order;
};

// Presses the button for e and E with or without Alt, whatever has the focus.
// The button's "&" mnemonic already takes Alt+e; this adds e, Shift+e and
// Alt+Shift+e (adding Alt+e as well would make the two clash).
void addLetterShortcut(QAbstractButton *button);
