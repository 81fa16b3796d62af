#include "ValueDisplayAccessible.h"

#include "AccessibleExtents.h"
#include "AccessibleFactory.h"
#include "CaptionPanel.h"

#include <QFontMetrics>
#include <QStyle>

namespace {

const char *const valueDisplayProperty = "valueDisplay";
const char *const captionProperty = "valueCaption";

} // namespace

ValueDisplayAccessible::ValueDisplayAccessible(CaptionPanel *panel)
    : WidgetAccessible(panel, QAccessible::StaticText)
{
}

void ValueDisplayAccessible::attach(CaptionPanel *panel, const QString &name)
{
    AccessibleFactory::install();
    panel->setProperty(valueDisplayProperty, true);
    panel->setAccessibleName(name);
}

// Orca 51's flat review leaves out a label that says it labels an object on
// the screen, and reads that object's text alone ("Exit 1"); the caption is
// drawn, so it stays in the review ("Exit Value 1") when only the panel
// names it. The caption may say it labels the panel once Orca's flat review
// keeps such a label, or Orca 51 is no longer a target.
void ValueDisplayAccessible::setCaption(CaptionPanel *panel, QWidget *caption)
{
    panel->setProperty(captionProperty, QVariant::fromValue<QObject *>(caption));
}

// Qt's generic interface gives a bare frame the role of a top-level frame.
void ValueDisplayAccessible::attachGroup(CaptionPanel *panel, const QString &name)
{
    AccessibleFactory::install();
    AccessibleFactory::setRole(panel, QAccessible::Grouping);
    panel->setAccessibleName(name);
}

bool ValueDisplayAccessible::isAttached(const CaptionPanel *panel)
{
    return panel->property(valueDisplayProperty).toBool();
}

// The panel must already hold its new text, with oldText read before the change. The name is
// announced as well because it contains the value.
void ValueDisplayAccessible::valueDisplayChanged(CaptionPanel *panel, const QString &oldText)
{
    QAccessibleTextUpdateEvent textEvent(panel, 0, oldText, panel->text());
    QAccessible::updateAccessibility(&textEvent);
    QAccessibleEvent nameEvent(panel, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&nameEvent);
}

void *ValueDisplayAccessible::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface *>(this);
    return WidgetAccessible::interface_cast(type);
}

QString ValueDisplayAccessible::shownText() const
{
    return static_cast<CaptionPanel *>(widget())->text();
}

// Orca speaks a label's name, not its text: the name carries the number
// after what it is ("Value 129"). A panel that shows nothing has no name:
// flat review reads a label's name where it finds no text, and the caption
// beside the panel already says "Value".
QString ValueDisplayAccessible::text(QAccessible::Text type) const
{
    if (type == QAccessible::Value)
        return shownText();
    if (type == QAccessible::Name && shownText().isEmpty())
        return QString();
    const QString text = WidgetAccessible::text(type);
    if (type == QAccessible::Name)
        return text.isEmpty() ? shownText() : text + QLatin1Char(' ') + shownText();
    return text;
}

QList<std::pair<QAccessibleInterface *, QAccessible::Relation>>
ValueDisplayAccessible::relations(QAccessible::Relation match) const
{
    auto found = WidgetAccessible::relations(match);
    auto *caption = widget()->property(captionProperty).value<QObject *>();
    if (caption && (match & QAccessible::Label)) {
        if (QAccessibleInterface *label = QAccessible::queryAccessibleInterface(caption))
            found.append({label, QAccessible::Label});
    }
    return found;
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
    // The end is settled first, a negative one meaning the end of the text, so the start's upper
    // bound is never below 0. With "129", (1, -1) gives "29" and (5, 2) gives an empty string.
    if (endOffset < 0 || endOffset > shown.size())
        endOffset = int(shown.size());
    startOffset = qBound(0, startOffset, endOffset);
    return shown.mid(startOffset, endOffset - startOffset);
}

// Qt's own textAtOffset looks for the end of a word or sentence past the
// end of the text for good (Qt 6.4, at the end offset and at -1). The panel
// answers every boundary itself, so nothing here depends on Qt's default.
QString ValueDisplayAccessible::segment(int offset, int start, int end, int *startOffset,
                                        int *endOffset) const
{
    const QString shown = shownText();
    if (offset < 0 || offset > shown.size()) {
        *startOffset = *endOffset = -1;
        return QString();
    }
    *startOffset = start;
    *endOffset = end;
    return shown.mid(start, end - start);
}

QString ValueDisplayAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                             int *startOffset, int *endOffset) const
{
    const int count = characterCount();
    if (offset == -1)
        offset = count;
    if (boundaryType != QAccessible::CharBoundary)
        return segment(offset, 0, count, startOffset, endOffset);
    if (offset >= count)
        return segment(offset, count, count, startOffset, endOffset);
    return segment(offset, offset, offset + 1, startOffset, endOffset);
}

QString ValueDisplayAccessible::textBeforeOffset(int offset,
                                                 QAccessible::TextBoundaryType boundaryType,
                                                 int *startOffset, int *endOffset) const
{
    if (offset == -1)
        offset = characterCount();
    if (boundaryType != QAccessible::CharBoundary || offset <= 0)
        return segment(offset, 0, 0, startOffset, endOffset);
    return segment(offset, offset - 1, offset, startOffset, endOffset);
}

QString ValueDisplayAccessible::textAfterOffset(int offset,
                                                QAccessible::TextBoundaryType boundaryType,
                                                int *startOffset, int *endOffset) const
{
    const int count = characterCount();
    if (offset == -1)
        offset = count;
    if (boundaryType != QAccessible::CharBoundary || offset >= count - 1)
        return segment(offset, count, count, startOffset, endOffset);
    return segment(offset, offset + 1, offset + 2, startOffset, endOffset);
}

int ValueDisplayAccessible::characterCount() const
{
    return int(shownText().size());
}

// Where the style draws the caption, in screen coordinates: flat review
// reads only text whose characters have extents.
QRect ValueDisplayAccessible::shownTextRect() const
{
    const auto *panel = static_cast<CaptionPanel *>(widget());
    const QRect local = panel->style()->itemTextRect(panel->fontMetrics(), panel->contentsRect(),
                                                     int(panel->alignment()), panel->isEnabled(),
                                                     shownText());
    return QRect(panel->mapToGlobal(local.topLeft()), local.size());
}

QRect ValueDisplayAccessible::characterRect(int offset) const
{
    const QString shown = shownText();
    if (offset < 0 || offset >= shown.size())
        return QRect();
    const QFontMetrics metrics = widget()->fontMetrics();
    const QRect line = shownTextRect();
    return AccessibleExtents::forBridge(
        widget(), QRect(line.left() + metrics.horizontalAdvance(shown.left(offset)), line.top(),
                        metrics.horizontalAdvance(shown.at(offset)), line.height()));
}

int ValueDisplayAccessible::offsetAtPoint(const QPoint &point) const
{
    // The rectangles are in screen coordinates, so the point has to be too.
    for (int offset = 0; offset < characterCount(); ++offset) {
        if (characterRect(offset).contains(point))
            return offset;
    }
    return -1;
}

void ValueDisplayAccessible::scrollToSubstring(int, int) {}

// The text has no attributes: one run over all of it.
QString ValueDisplayAccessible::attributes(int offset, int *startOffset, int *endOffset) const
{
    if (offset == -1)
        offset = characterCount();
    segment(offset, 0, characterCount(), startOffset, endOffset);
    return QString();
}
