#pragma once

#include "WidgetAccessible.h"

class CaptionPanel;

// A panel that shows a value under a fixed name: assistive technologies
// read the shown text as the object's value and text, and the name followed
// by it ("Value 129") as its name; while it shows nothing, it has no name.
// Qt's generic widget interface would report no text at all.
class ValueDisplayAccessible : public WidgetAccessible, public QAccessibleTextInterface
{
public:
    explicit ValueDisplayAccessible(CaptionPanel *panel);

    // Gives the panel the name and this interface; announces later changes
    // of its text through valueDisplayChanged.
    static void attach(CaptionPanel *panel, const QString &name);
    // Names caption as the panel's label (AT-SPI labelled-by) from the
    // panel's side alone: the caption does not say it labels the panel.
    static void setCaption(CaptionPanel *panel, QWidget *caption);
    static void valueDisplayChanged(CaptionPanel *panel, const QString &oldText);
    // Whether attach() was called for panel.
    static bool isAttached(const CaptionPanel *panel);
    // Gives a panel that holds other controls the role of a panel (AT-SPI
    // "panel") and a name.
    static void attachGroup(CaptionPanel *panel, const QString &name);

    void *interface_cast(QAccessible::InterfaceType type) override;
    QString text(QAccessible::Text type) const override;
    QList<std::pair<QAccessibleInterface *, QAccessible::Relation>>
    relations(QAccessible::Relation match) const override;

    void selection(int selectionIndex, int *startOffset, int *endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    // The shown text is one word on one line: a character, or the whole
    // text for every other boundary. Offsets run from 0 to the end, -1
    // standing for the end; any other offset gives an empty text at -1.
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                             int *startOffset, int *endOffset) const override;
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                            int *startOffset, int *endOffset) const override;
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                         int *startOffset, int *endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint &point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int *startOffset, int *endOffset) const override;

private:
    QString shownText() const;
    // The text from start to end, or an empty text at -1 when offset does
    // not lie within 0 and the end.
    QString segment(int offset, int start, int end, int *startOffset, int *endOffset) const;
    QRect shownTextRect() const;
};
