#pragma once

#include <QString>

// text without its mnemonic marks, as Qt draws a text with
// Qt::TextShowMnemonic: "&&" stands for one "&", a single "&" is left out,
// a trailing one too ("&Exit" and "Exit&" are "Exit"). mnemonic, when
// given, is set to the index in the plain text of the first character a
// single "&" marks, or -1.
QString withoutMnemonic(const QString &text, int *mnemonic = nullptr);
