/*
 * Copies the text in one pass, stepping over each mark to the character after it.
 */
#include "Mnemonic.h"

QString withoutMnemonic(const QString &text, int *mnemonic)
{
    QString plain;
    plain.reserve(text.size());
    int marked = -1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == u'&') {
            if (++i == text.size())
                break;
            // The length so far is the index this character will take: "A&&B&C" gives 3.
            if (text.at(i) != u'&' && marked < 0)
                marked = int(plain.size());
        }
        plain.append(text.at(i));
    }
    if (mnemonic)
        *mnemonic = marked;
    return plain;
}
