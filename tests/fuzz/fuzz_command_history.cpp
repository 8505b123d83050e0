// Arbitrary bytes as a console's command-history file: at most the limit of entries, none blank
// or holding a line break, and what was read is written and read back to the same entries.

#include "core/command_history.h"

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
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QStringList entries = CommandHistory::parse(bytes);
    check(entries.size() <= CommandHistory::kMax);
    for (const QString& e : entries) {
        check(!e.isEmpty());
        check(!e.contains(u'\n') && !e.contains(u'\r'));
    }
    const QByteArray written = CommandHistory::serialise(entries);
    check(CommandHistory::parse(written) == entries);
    return 0;
}
