#pragma once

#include <QFont>
#include <QProxyStyle>

// A bitmap face has no bold or italic strikes, and Qt neither emboldens nor
// slants one. The classic synthetic forms stand in: bold draws each glyph
// twice, 1 px apart, with every character 1 px wider so that measured widths
// include it; italic shifts the rows above the baseline right, one pixel
// every three rows.

// True when the font asks for bold or italic on a face that cannot show it.
bool needsSyntheticStyle(const QFont &font);

// The font with the synthetic bold's extra pixel per character, when it
// needs one; otherwise the font unchanged.
QFont withSyntheticAdvance(QFont font);

class SyntheticStyle : public QProxyStyle
{
    Q_OBJECT

public:
    using QProxyStyle::QProxyStyle;

    void drawItemText(QPainter *painter, const QRect &rect, int flags, const QPalette &palette,
                      bool enabled, const QString &text,
                      QPalette::ColorRole textRole = QPalette::NoRole) const override;
};
