// Arbitrary bytes as the server list's arrangement file: reading either gives an arrangement that
// keeps its promises (no repeats, one group per server, named groups with distinct names) or
// throws, which its owner answers by setting the file aside; what was read is written and read
// back to the same arrangement.

#include "core/home_arrangement.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <optional>

namespace {

void check(bool ok) {
    if (!ok)
        std::abort();
}

bool distinct(const QStringList& list) {
    return QSet<QString>(list.begin(), list.end()).size() == list.size();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    std::optional<HomeArrangement> read;
    try {
        read = HomeArrangement::parse(bytes);
    } catch (const std::exception& e) {
        check(e.what() != nullptr && *e.what() != '\0'); // the reason goes into the message
        return 0;
    }
    check(distinct(read->favourites));
    QSet<QString> names, placed;
    for (const HomeArrangement::Group& g : read->groups) {
        check(!g.name.trimmed().isEmpty());
        check(!names.contains(g.name));
        names.insert(g.name);
        for (const QString& id : g.servers) {
            check(!placed.contains(id));
            placed.insert(id);
        }
    }
    const QByteArray written = read->serialise();
    check(written.endsWith('\n'));
    try {
        const HomeArrangement again = HomeArrangement::parse(written);
        check(again == *read);
        check(again.serialise() == written);
    } catch (const std::exception&) {
        check(false); // what we write, we read
    }
    return 0;
}
