// Arbitrary text as a name from the panel: what is drawn is one line with no control character and
// no bidirectional control acting inside it (fenced by an isolate pair or not at all), and a name
// with nothing to escape keeps every character.

#include "core/text.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void check(bool ok) {
    if (!ok)
        std::abort();
}

bool acts(char16_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || c == 0x061C ||
           c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Every 16-bit unit is possible from the panel's JSON (\uD800 included), so read pairs of
    // bytes.
    QString name;
    for (std::size_t i = 0; i + 1 < size; i += 2)
        name += QChar(char16_t(data[i] | (data[i + 1] << 8)));
    const QString shown = outsideLine(name);
    const bool fenced = !shown.isEmpty() && shown.front() == QChar(0x2068);
    if (fenced)
        check(shown.size() >= 2 && shown.back() == QChar(0x2069));
    const QString inner = fenced ? shown.mid(1, shown.size() - 2) : shown;
    for (qsizetype i = 0; i < inner.size(); ++i) {
        const char16_t c = inner[i].unicode();
        check(!acts(c));
        if (QChar::isHighSurrogate(c))
            check(i + 1 < inner.size() && QChar::isLowSurrogate(inner[i + 1].unicode()));
        else if (QChar::isLowSurrogate(c))
            check(i > 0 && QChar::isHighSurrogate(inner[i - 1].unicode()));
    }
    // A name with nothing to escape keeps its every character.
    bool plain = true;
    for (const QChar c : name)
        plain = plain && !acts(c.unicode()) && !c.isSurrogate();
    if (plain)
        check(inner == name);
    return 0;
}
