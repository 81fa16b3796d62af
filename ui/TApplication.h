#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <utility>

class QApplication;
class QMouseEvent;
class QWindow;
class QWidget;

// The application object: initialised once, given the program's title,
// creates the main window, runs the message loop and ends it on request.
class TApplication : public QObject
{
    Q_OBJECT

public:
    // Only the program's name (argv[0]) reaches Qt: the program takes no
    // arguments, so Qt's own options (-style, -reverse, -platform ...) have
    // no effect. Qt's environment variables still do.
    TApplication(int argc, char **argv);
    ~TApplication() override;

    // Creates the toolkit's application object, unless one exists already,
    // with Qt's scaling held to whole device pixel ratios, and gives it the program's name and the desktop's app id. Whether a window can
    // be opened at all is checked before (StartUp).
    void Initialize();

    // The title the platform shows for the program as a whole; the main
    // window carries it as its icon name.
    void setTitle(const QString &title);

    // Creates the main window, once; the application owns it.
    template<class Form, class... Args>
    Form *CreateForm(Args &&...args)
    {
        auto *form = new Form(std::forward<Args>(args)...);
        adoptForm(form);
        connect(form, &Form::terminateRequested, this, &TApplication::Terminate);
        return form;
    }

    // Shows the main window and dispatches events until Terminate or until
    // the main window is closed; returns the exit code.
    int Run();

    // Sets the main window's icon name when it is shown, and hands its mouse
    // events to the form's pixel that holds them (a device pixel ratio of 2
    // or more gives fractional positions).
    bool eventFilter(QObject *watched, QEvent *event) override;

public slots:
    void Terminate();

    // Qt's scaling by floor(dpi / 96), whatever the user's Qt variables say;
    // called before the application object exists.
    static void useWholeDevicePixelRatios();

private:
    void adoptForm(QWidget *form);
    static bool sendInFormPixel(QObject *window, QMouseEvent *event);

    int m_argc = 1;
    char *m_argv[2] = {nullptr, nullptr};
    std::unique_ptr<QApplication> m_application;
    std::unique_ptr<QWidget> m_mainForm;
    QPointer<QWindow> m_formWindow;
    QString m_title;
};
