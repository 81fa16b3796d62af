#include "ClassicMessageBox.h"

#include "SyntheticStyle.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// The classic message box at 96 dpi: 12 px around its contents, the text
// wrapped at 300 px, 14 px between the text and the button row, a 75 x 23
// button.
constexpr int Margin = 12;
constexpr int TextWidth = 300;
constexpr int ButtonGap = 14;
constexpr int ButtonWidth = 75;
constexpr int ButtonHeight = 23;
// How far a later box opens from an earlier open one: about a caption's
// height.
constexpr int CascadeStep = 20;
// Between the form's frame and the box.
constexpr int Gap = 8;

FormScaling::Scale formScale(const QWidget *form)
{
    if (const auto *style = qobject_cast<const SyntheticStyle *>(form->style()))
        return style->scale();
    return {};
}

} // namespace

QPoint FaultMessageBoxes::placeBeside(const QRect &form, const QSize &box, int gap,
                                      const QRect &screen)
{
    const int top = qBound(screen.top(), form.top(), qMax(screen.top(), screen.bottom() + 1 - box.height()));
    const int right = form.right() + 1 + gap;
    if (right + box.width() <= screen.right() + 1)
        return {right, top};
    const int left = form.left() - gap - box.width();
    if (left >= screen.left())
        return {left, top};
    const int centredLeft = form.left() + (form.width() - box.width()) / 2;
    return {qBound(screen.left(), centredLeft, qMax(screen.left(), screen.right() + 1 - box.width())),
            top};
}

ClassicMessageBox::ClassicMessageBox(QWidget *form, const QString &title, const QString &summary,
                                     const QString &line)
    : QWidget(form, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                        | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    // Shown without taking the focus from the form; not a window whose
    // closing ends the program, nor one that keeps it running.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_QuitOnClose, false);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::NonModal);
    setWindowTitle(title);
    setStyle(form->style());
    setFont(form->font());
    setPalette(form->palette());
    setAutoFillBackground(true);

    const FormScaling::Scale scale = formScale(form);
    QString text = line;
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    m_text = new QLabel(summary + QStringLiteral("\n\n") + text, this);
    m_text->setStyle(style());
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    m_text->setFixedWidth(scale.of(TextWidth));
    m_text->setTextInteractionFlags(Qt::NoTextInteraction);

    m_ok = new QPushButton(QStringLiteral("OK"), this);
    m_ok->setStyle(style());
    m_ok->setFixedSize(scale.of(ButtonWidth), scale.of(ButtonHeight));
    m_ok->setAutoDefault(true);
    m_ok->setDefault(true);
    connect(m_ok, &QPushButton::clicked, this, &QWidget::close);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_ok);
    buttons->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(scale.of(Margin), scale.of(Margin), scale.of(Margin),
                               scale.of(Margin));
    layout->setSpacing(scale.of(ButtonGap));
    layout->addWidget(m_text);
    layout->addLayout(buttons);
    // Fixed before it is shown: a window whose layout fixes its size as it
    // is mapped stays unpainted under some window managers (openbox).
    adjustSize();
    setFixedSize(size());
    // A screen reader hears the fault from the form's announcer; the box is
    // a plain dialog to it, not an alert that would be spoken a second time.
    setAccessibleName(title);
    m_ok->setFocus();
}

void ClassicMessageBox::showBeside(QWidget *active)
{
    m_handBackTo = active;
    m_shown.start();
    show();
}

bool ClassicMessageBox::event(QEvent *event)
{
    if (event->type() == QEvent::WindowActivate && m_handBackTo) {
        if (m_shown.elapsed() < handBackMs)
            m_handBackTo->activateWindow();
        m_handBackTo = nullptr;
    }
    return QWidget::event(event);
}

void ClassicMessageBox::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

FaultMessageBoxes::FaultMessageBoxes(QWidget *form, const QString &title)
    : QObject(form), m_form(form), m_title(title)
{
}

QList<ClassicMessageBox *> FaultMessageBoxes::openBoxes() const
{
    QList<ClassicMessageBox *> open;
    for (const QPointer<ClassicMessageBox> &box : m_boxes)
        if (box && box->isVisible())
            open.append(box);
    return open;
}

void FaultMessageBoxes::showFault(const QString &summary, const QString &line)
{
    if (!m_form || m_shown.contains(summary))
        return;
    m_shown.insert(summary);
    const QList<ClassicMessageBox *> open = openBoxes();
    m_boxes.removeIf([](const QPointer<ClassicMessageBox> &box) { return box.isNull(); });

    auto *box = new ClassicMessageBox(m_form, m_title, summary, line);
    const FormScaling::Scale scale = formScale(m_form);
    const int step = scale.of(CascadeStep) * int(open.size());
    box->move(placeBeside(m_form->frameGeometry(), box->size(), scale.of(Gap),
                          m_form->screen()->availableVirtualGeometry())
              + QPoint(step, step));
    m_boxes.append(box);
    box->showBeside(m_form->isActiveWindow() ? m_form.data() : nullptr);
}
