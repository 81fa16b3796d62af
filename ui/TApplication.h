#pragma once

#include <QObject>
#include <QString>

#include <memory>
#include <utility>

class QApplication;
class QWidget;

// The application object: initialised once, given the program's title,
// creates the main window, runs the message loop and ends it on request.
class TApplication : public QObject
{
    Q_OBJECT

public:
    TApplication(int &argc, char **argv);
    ~TApplication() override;

    // Creates the toolkit's application object, unless one exists already,
    // with Qt's own high-DPI scaling off (the form scales itself from the
    // screen density). Without any display it prints one line on standard
    // error and returns false.
    bool Initialize();

    // The title the platform shows for the program as a whole; the main
    // window carries it as its icon name.
    void setTitle(const QString &title);
    QString title() const { return m_title; }

    // The first form created becomes the main window; the application owns it.
    template<class Form, class... Args>
    Form *CreateForm(Args &&...args)
    {
        auto *form = new Form(std::forward<Args>(args)...);
        adoptForm(form);
        connect(form, &Form::terminateRequested, this, &TApplication::Terminate);
        return form;
    }

    QWidget *mainForm() const { return m_mainForm; }

    // Shows the main window and dispatches events until Terminate or until
    // the main window is closed; returns the exit code.
    int Run();

    // True when the toolkit can find a display: DISPLAY or WAYLAND_DISPLAY is
    // set, or a platform plugin was chosen (QT_QPA_PLATFORM or -platform).
    static bool displayAvailable(int argc, char **argv);

    bool eventFilter(QObject *watched, QEvent *event) override;

public slots:
    void Terminate();

private:
    void adoptForm(QWidget *form);

    int &m_argc;
    char **m_argv;
    std::unique_ptr<QApplication> m_application;
    std::unique_ptr<QWidget> m_ownedForm;
    QWidget *m_mainForm = nullptr;
    QString m_title;
};
