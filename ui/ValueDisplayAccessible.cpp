#include "ValueDisplayAccessible.h"

#include "CaptionPanel.h"

namespace {

const char *const valueDisplayProperty = "valueDisplay";

QAccessibleInterface *valueDisplayFactory(const QString &, QObject *object)
{
    auto *panel = qobject_cast<CaptionPanel *>(object);
    if (panel && panel->property(valueDisplayProperty).toBool())
        return new ValueDisplayAccessible(panel);
    return nullptr;
}

} // namespace

ValueDisplayAccessible::ValueDisplayAccessible(CaptionPanel *panel)
    : QAccessibleWidget(panel, QAccessible::StaticText)
{
}

void ValueDisplayAccessible::attach(CaptionPanel *panel, const QString &name)
{
    static const bool installed = [] {
        QAccessible::installFactory(valueDisplayFactory);
        return true;
    }();
    Q_UNUSED(installed);
    panel->setProperty(valueDisplayProperty, true);
    panel->setAccessibleName(name);
}

void ValueDisplayAccessible::valueDisplayChanged(CaptionPanel *panel, const QString &oldText)
{
    QAccessibleTextUpdateEvent textEvent(panel, 0, oldText, panel->text());
    QAccessible::updateAccessibility(&textEvent);
}

void *ValueDisplayAccessible::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface *>(this);
    return QAccessibleWidget::interface_cast(type);
}

QString ValueDisplayAccessible::shownText() const
{
    return static_cast<CaptionPanel *>(widget())->text();
}

QString ValueDisplayAccessible::text(QAccessible::Text type) const
{
    if (type == QAccessible::Value)
        return shownText();
    return QAccessibleWidget::text(type);
}

void ValueDisplayAccessible::selection(int, int *startOffset, int *endOffset) const
{
    *startOffset = 0;
    *endOffset = 0;
}

int ValueDisplayAccessible::selectionCount() const { return 0; }
void ValueDisplayAccessible::addSelection(int, int) {}
void ValueDisplayAccessible::removeSelection(int) {}
void ValueDisplayAccessible::setSelection(int, int, int) {}
int ValueDisplayAccessible::cursorPosition() const { return 0; }
void ValueDisplayAccessible::setCursorPosition(int) {}

QString ValueDisplayAccessible::text(int startOffset, int endOffset) const
{
    const QString shown = shownText();
    if (endOffset < 0 || endOffset > shown.size())
        endOffset = int(shown.size());
    startOffset = qBound(0, startOffset, endOffset);
    return shown.mid(startOffset, endOffset - startOffset);
}

int ValueDisplayAccessible::characterCount() const
{
    return int(shownText().size());
}

QRect ValueDisplayAccessible::characterRect(int) const
{
    return QRect();
}

int ValueDisplayAccessible::offsetAtPoint(const QPoint &) const
{
    return -1;
}

void ValueDisplayAccessible::scrollToSubstring(int, int) {}

QString ValueDisplayAccessible::attributes(int offset, int *startOffset, int *endOffset) const
{
    *startOffset = offset;
    *endOffset = offset;
    return QString();
}
