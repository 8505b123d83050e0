#pragma once

// Text rules that need no widgets: what counts as white space, and how figures are written.

#include <QString>
#include <QStringView>

// The white space that every trim of the program removes: the ASCII controls U+0009..U+000D, the
// space, and the Unicode spaces (U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F,
// U+205F, U+3000, U+FEFF). Wider than QChar::isSpace, which misses U+FEFF and counts others.
bool isWhite(char16_t c);
QString trimWhite(QStringView text);

// A whole number, halves away from zero ("12.5" gives "13"); never "-0"; "0" for NaN and the
// infinities.
QString wholeNumberText(double value);
