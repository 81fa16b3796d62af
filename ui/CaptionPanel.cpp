/*
 * Draws the frame and then, inside it, the caption through the widget's style; the setters only
 * store their value and schedule a repaint, so several changes within one event can share one
 * paint.
 */
#include "CaptionPanel.h"

#include <QPainter>
#include <QStyle>

CaptionPanel::CaptionPanel(QWidget *parent) : QFrame(parent)
{
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setLineWidth(1);
}

void CaptionPanel::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    update();
}

void CaptionPanel::setAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    update();
}

void CaptionPanel::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    if (m_text.isEmpty())
        return;
    QPainter painter(this);
    style()->drawItemText(&painter, contentsRect(), int(m_alignment), palette(), isEnabled(),
                          m_text, foregroundRole());
}
