/*
 * Converts widget rectangles from Qt's logical pixels to device pixels and builds the accessible
 * interfaces for labels, check boxes and push buttons. controlInterface picks the class for an
 * object. The interfaces read the live widget on each query and fall back to WidgetAccessible for
 * whatever they don't answer themselves. Only the check box computes its own rectangle, which it
 * passes through forBridge.
 */
#include "AccessibleExtents.h"

#include "ClassicCheckBox.h"
#include "Mnemonic.h"
#include "WidgetAccessible.h"

#include <QKeySequence>
#include <QLabel>
#include <QMetaMethod>
#include <QPushButton>
#include <QScreen>

namespace AccessibleExtents {

QRect forBridge(const QWidget *widget, const QRect &rect)
{
    const QScreen *screen = widget->screen();
    const qreal ratio = widget->devicePixelRatioF();
    // An invalid rectangle must go back untouched: on a screen whose origin isn't 0,0, scaling
    // would move even an empty one.
    if (!screen || ratio == 1.0 || !rect.isValid())
        return rect;
    // Qt keeps a screen's origin in device pixels and scales what lies on
    // the screen from there.
    const QPoint origin = screen->geometry().topLeft();
    // With the origin at 1920,0 and ratio 2, a 75 x 25 rectangle at 2020,50 lies 100,50 into the
    // screen, so it becomes 150 x 50 at 2120,100.
    const QPointF topLeft = QPointF(rect.topLeft() - origin) * ratio + QPointF(origin);
    return QRect(topLeft.toPoint(), (QSizeF(rect.size()) * ratio).toSize());
}

} // namespace AccessibleExtents

namespace {

QString signature(const QMetaMethod &signal)
{
    return QString::fromLatin1(signal.methodSignature());
}

class ButtonAccessible : public WidgetAccessible
{
public:
    explicit ButtonAccessible(QAbstractButton *button) : WidgetAccessible(button)
    {
        // AT-SPI "controller for": whatever a toggle or a press reaches.
        addControllingSignal(button->isCheckable()
                                 ? signature(QMetaMethod::fromSignal(&QAbstractButton::toggled))
                                 : signature(QMetaMethod::fromSignal(&QAbstractButton::clicked)));
    }

    QAccessible::Role role() const override
    {
        return button()->isCheckable() ? QAccessible::CheckBox : QAccessible::Button;
    }

    // An explicit accessible name wins over the caption. The default push button gives Enter as
    // its accelerator in place of its mnemonic, and an empty result falls through to the base
    // class.
    QString text(QAccessible::Text type) const override
    {
        QString text;
        if (type == QAccessible::Name) {
            text = widget()->accessibleName();
            if (text.isEmpty())
                text = withoutMnemonic(button()->text());
        } else if (type == QAccessible::Accelerator) {
            const auto *push = qobject_cast<const QPushButton *>(button());
            text = push && push->isDefault()
                       ? QKeySequence(Qt::Key_Enter).toString(QKeySequence::NativeText)
                       : QKeySequence::mnemonic(button()->text()).toString(QKeySequence::NativeText);
        }
        return text.isEmpty() ? WidgetAccessible::text(type) : text;
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = WidgetAccessible::state();
        const QAbstractButton *shown = button();
        state.checkable = shown->isCheckable();
        state.checked = shown->isChecked();
        // A partially checked box also counts as checked in Qt, so both flags are set for it.
        if (const auto *box = qobject_cast<const QCheckBox *>(shown))
            state.checkStateMixed = box->checkState() == Qt::PartiallyChecked;
        state.pressed = shown->isDown();
        if (const auto *push = qobject_cast<const QPushButton *>(shown))
            state.defaultButton = push->isDefault();
        return state;
    }

    // A check box is where Qt's style takes a click: its indicator and
    // caption.
    QRect rect() const override
    {
        // Push buttons and hidden boxes take the base rectangle. For a visible box, only the
        // corner is mapped to global coordinates; position and size stay logical until forBridge
        // scales both.
        const auto *box = qobject_cast<const ClassicCheckBox *>(button());
        if (!box || !box->isVisible())
            return WidgetAccessible::rect();
        const QRect local = box->clickRect();
        return AccessibleExtents::forBridge(
            box, QRect(box->mapToGlobal(local.topLeft()), local.size()));
    }

    // A check box is toggled, or pressed as a click presses it.
    QStringList actionNames() const override
    {
        QStringList names;
        if (widget()->isEnabled()) {
            if (button()->isCheckable())
                names << toggleAction();
            names << pressAction();
        }
        return names + WidgetAccessible::actionNames();
    }

    // Enabled is tested again because the control may have changed since actionNames() was read.
    // Pressing goes through animateClick() and so emits clicked, while toggle() changes the state
    // and emits toggled without clicked.
    void doAction(const QString &name) override
    {
        if (!widget()->isEnabled())
            return;
        if (name == pressAction())
            button()->animateClick();
        else if (name == toggleAction())
            button()->toggle();
        else
            WidgetAccessible::doAction(name);
    }

    QStringList keyBindingsForAction(const QString &name) const override
    {
        if (name == pressAction())
            return {button()->shortcut().toString(QKeySequence::NativeText)};
        return {};
    }

private:
    // The cast holds because the constructor accepts nothing but a QAbstractButton.
    QAbstractButton *button() const { return static_cast<QAbstractButton *>(widget()); }
};

class LabelAccessible : public WidgetAccessible
{
public:
    explicit LabelAccessible(QLabel *label) : WidgetAccessible(label, QAccessible::StaticText) {}

    QString text(QAccessible::Text type) const override
    {
        if (type != QAccessible::Name || !widget()->accessibleName().isEmpty())
            return WidgetAccessible::text(type);
        const QLabel *label = shown();
        // QLabel treats & as a mnemonic mark only when it has a buddy; without one the character
        // is drawn, so it stays in the name.
        return label->buddy() ? withoutMnemonic(label->text()) : label->text();
    }

    // Its text is for reading only.
    QAccessible::State state() const override
    {
        QAccessible::State state = WidgetAccessible::state();
        state.readOnly = true;
        return state;
    }

    QList<std::pair<QAccessibleInterface *, QAccessible::Relation>>
    relations(QAccessible::Relation match) const override
    {
        auto related = WidgetAccessible::relations(match);
        // match is a mask of relations, so the buddy is added whenever Label is among those asked
        // for.
        if ((match & QAccessible::Label) && shown()->buddy())
            related.append({QAccessible::queryAccessibleInterface(shown()->buddy()),
                            QAccessible::Label});
        return related;
    }

private:
    const QLabel *shown() const { return static_cast<const QLabel *>(widget()); }
};

} // namespace

// Only what the window holds; anything else keeps Qt's own interface.
QAccessibleInterface *AccessibleExtents::controlInterface(QObject *object)
{
    // The exact class is compared, so subclasses of QLabel are not taken, whereas the casts below
    // accept subclasses too.
    if (object->metaObject() == &QLabel::staticMetaObject)
        return new LabelAccessible(static_cast<QLabel *>(object));
    if (auto *box = qobject_cast<ClassicCheckBox *>(object))
        return new ButtonAccessible(box);
    if (auto *push = qobject_cast<QPushButton *>(object); push && !push->menu())
        return new ButtonAccessible(push);
    return nullptr;
}
