#pragma once

#include <QFrame>
#include <QString>

// A raised panel with a centred caption. Unlike a label it keeps no text
// document when it holds the focus (the arrow keys can reach it), so its
// caption is always drawn through the style, where the synthetic bold lives,
// and a new value costs no document rebuild. It paints no focus mark.
class CaptionPanel : public QFrame
{
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText)
    Q_PROPERTY(Qt::Alignment alignment READ alignment WRITE setAlignment)

public:
    explicit CaptionPanel(QWidget *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);

    Qt::Alignment alignment() const { return m_alignment; }
    void setAlignment(Qt::Alignment alignment);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    Qt::Alignment m_alignment = Qt::AlignCenter;
};
