#include "text.h"

#include <cmath>

bool isWhite(char16_t c) {
    if ((c >= 0x0009 && c <= 0x000D) || c == 0x0020)
        return true;
    if (c < 0x0085)
        return false;
    switch (c) {
    case 0x0085:
    case 0x00A0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
    case 0xFEFF:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

QString trimWhite(QStringView text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isWhite(text[begin].unicode()))
        ++begin;
    while (end > begin && isWhite(text[end - 1].unicode()))
        --end;
    return text.sliced(begin, end - begin).toString();
}

QString wholeNumberText(double value) {
    if (!std::isfinite(value))
        return QStringLiteral("0");
    // Adding 0.0 turns a rounded -0 into 0.
    return QString::number(std::round(value) + 0.0, 'f', 0);
}
