/*
 * Trims white space, writes rounded figures and makes outside names fit to draw on one line. The
 * trimming works on single UTF-16 units, while outsideLine joins surrogate pairs first, because a
 * character's direction can only be looked up from its whole code point. It escapes as it copies
 * and decides about the isolate at the end.
 */
#include "text.h"

#include <cmath>

bool isWhite(char16_t c) {
    if ((c >= 0x0009 && c <= 0x000D) || c == 0x0020)
        return true;
    // Settles the rest of ASCII early; it must come after the test above, which accepts the ASCII
    // white space.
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
    // Stops at begin, so text made only of white space gives an empty slice, not a negative
    // length.
    while (end > begin && isWhite(text[end - 1].unicode()))
        --end;
    return text.sliced(begin, end - begin).toString();
}

QString wholeNumberText(double value) {
    // std::round keeps NaN and the infinities, which would otherwise be printed as words.
    if (!std::isfinite(value))
        return QStringLiteral("0");
    // Adding 0.0 turns a rounded -0 into 0.
    return QString::number(std::round(value) + 0.0, 'f', 0);
}

namespace {

bool isBidiControl(char16_t c) {
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

void appendEscape(QString& out, char16_t c) {
    switch (c) {
    case u'\n':
        out += u"\\n";
        return;
    case u'\r':
        out += u"\\r";
        return;
    case u'\t':
        out += u"\\t";
        return;
    default:
        break;
    }
    static constexpr char16_t digits[] = u"0123456789ABCDEF";
    // Two digits are enough up to 0xFF: 0x1B gives digits[1] and digits[11], so "\x1B".
    if (c <= 0xFF) {
        out += u"\\x";
        out += QChar(digits[c >> 4]);
        out += QChar(digits[c & 0xF]);
        return;
    }
    out += u"\\u";
    // Takes four bits at a time from the top: 0x202E gives 2, 0, 2, E.
    for (int shift = 12; shift >= 0; shift -= 4)
        out += QChar(digits[(c >> shift) & 0xF]);
}

} // namespace

QString outsideLine(QStringView text) {
    QString out;
    // The two extra places are for the isolate characters that may be added around the text.
    out.reserve(text.size() + 2);
    bool rightToLeft = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() &&
            QChar::isLowSurrogate(text[i + 1].unicode())) {
            const char32_t code = QChar::surrogateToUcs4(c, text[i + 1].unicode());
            const QChar::Direction d = QChar::direction(code);
            rightToLeft = rightToLeft || d == QChar::DirR || d == QChar::DirAL;
            out += text[i];
            out += text[i + 1];
            // The low half has been copied already; without this step it would be met again as an
            // unpaired surrogate.
            ++i;
        } else if (QChar::isSurrogate(c)) {
            out += QChar(QChar::ReplacementCharacter);
        } else if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 ||
                   isBidiControl(c)) {
            appendEscape(out, c);
        } else {
            const QChar::Direction d = QChar::direction(c);
            // DirAN covers Arabic-Indic digits, which can also affect the order of the text around
            // them.
            rightToLeft = rightToLeft || d == QChar::DirR || d == QChar::DirAL || d == QChar::DirAN;
            out += text[i];
        }
    }
    // Only a name that can run right to left needs fencing off from the text around it.
    if (rightToLeft) {
        out.prepend(QChar(0x2068)); // first-strong isolate
        out += QChar(0x2069);       // pop directional isolate
    }
    return out;
}
