#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;

// The classic message box of a fault: the program's title, the fault's
// summary and line, and an OK button, in the form's face, style and scale.
// It is a window of its own over the form, neither modal nor taking the
// keyboard when it appears: the form keeps the focus, and the box takes it
// only when the user clicks it or switches to it. OK, Enter, Space on OK,
// Esc or its close button close it. It does not keep the program running:
// closing the form ends the program with the box open, and the box goes
// with the form.
class ClassicMessageBox : public QWidget
{
    Q_OBJECT

public:
    // The form gives the face, style, scale and palette, and is the box's
    // owner; title is the program's title.
    ClassicMessageBox(QWidget *form, const QString &title, const QString &summary,
                      const QString &line);

    QLabel *textLabel() const { return m_text; }
    QPushButton *okButton() const { return m_ok; }

    // Shows the box; when the window system makes it the active window at
    // once all the same (a Wayland compositor, which has no way to be told
    // otherwise, or a window manager that ignores the request), the
    // activation goes back to the window that had it, so that keys still
    // reach the form. Activation later than handBackMs is the user's.
    // Stays while the window opens on Wayland; on X11 it can go when every
    // supported window manager honours WA_ShowWithoutActivating.
    void showBeside(QWidget *active);
    static constexpr int handBackMs = 500;

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QPointer<QWidget> m_handBackTo;
    QElapsedTimer m_shown;
    QLabel *m_text = nullptr;
    QPushButton *m_ok = nullptr;
};

// Shows the faults the desktop could not be told of, each kind (its
// summary) in one box, once while the program runs: a kind seen again is
// not shown again, also after its box was closed. Each box opens beside the
// form, so that the whole form stays in view: right of it, or left of it
// where the screen has no room on the right, top edges level; where neither
// side has room, over the form's top, where its title block is: every
// control stays in view. A later box while an earlier is open
// opens a caption's height lower and to the right, so that none hides
// another's title. (A box wholly over the form, a window of the same
// program, stays unpainted on Xvfb with openbox: another reason to keep it
// beside.)
class FaultMessageBoxes : public QObject
{
    Q_OBJECT

public:
    // title is the program's title, each box's caption.
    FaultMessageBoxes(QWidget *form, const QString &title);

    // The boxes open now.
    QList<ClassicMessageBox *> openBoxes() const;

    // Where a box of the given size opens for a form's frame: its top-left
    // corner, gap pixels from the form, within the screen.
    static QPoint placeBeside(const QRect &form, const QSize &box, int gap, const QRect &screen);

public slots:
    void showFault(const QString &summary, const QString &line);

private:
    QPointer<QWidget> m_form;
    QString m_title;
    QSet<QString> m_shown;
    QList<QPointer<ClassicMessageBox>> m_boxes;
};
