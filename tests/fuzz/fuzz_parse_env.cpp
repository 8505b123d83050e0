// Arbitrary bytes as a .env file: parseEnv never fails and its map keeps its promises.

#include "core/json_read.h"
#include "core/models.h"

#include <QSet>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void check(bool ok) {
    if (!ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Malformed UTF-8 becomes U+FFFD here, so no input is turned away before the parser.
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const EnvMap map = parseEnv(text);
    QSet<QString> keys;
    for (const auto& [key, value] : map.pairs()) {
        check(!key.isEmpty());
        check(trimWhite(key) == key);
        check(!key.contains(u'=') && !key.contains(u'\n'));
        check(!value.contains(u'\n'));
        // If A=1 and A=2 were both kept as pairs, the lookup could match only one and the other
        // would abort.
        check(map.value(key) == value);
        keys.insert(key);
    }
    // Catches a key kept twice with equal values, which passes the lookup above: the set merges
    // repeats and ends up smaller than the map.
    check(keys.size() == map.size());
    check(map.isEmpty() == (map.size() == 0));
    return 0;
}
