#pragma once

#include <QObject>
#include <QSize>

class QWidget;

// A window of one fixed client size with a title bar, system menu, minimise
// and close but no maximise, painted in the button-face colour. A window
// manager's maximise or full-screen request is undone.
class FixedWindow : public QObject
{
    Q_OBJECT

public:
    FixedWindow(QWidget *window, const QSize &clientSize);

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_window;
};
