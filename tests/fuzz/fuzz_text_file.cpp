// Arbitrary bytes as a file opened for editing: only NUL-free UTF-8 is taken, the editor's text
// holds no carriage return, and every file comes back byte for byte with its lines' own endings
// (with one ending for all when it has one kind).

#include "core/text_file.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

namespace {

void check(bool ok) {
    if (!ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto decoded = text_file::decode(bytes);
    if (!decoded)
        return 0;
    check(!bytes.contains('\0'));
    check(!decoded->text.contains(u'\r'));
    const QByteArray back = text_file::withEnding(decoded->text, decoded->ending).toUtf8();
    const bool crlfOnly =
        bytes.count("\r\n") == bytes.count('\r') && bytes.count("\r\n") == bytes.count('\n');
    const bool lfOnly = !bytes.contains('\r');
    const bool crOnly = !bytes.contains('\n');
    if (lfOnly || crOnly || crlfOnly)
        check(back == bytes);
    const QStringList lines = decoded->text.split(u'\n');
    check(std::size_t(lines.size()) == decoded->endings.size() + 1);
    std::vector<std::optional<text_file::LineEnding>> after(decoded->endings.begin(),
                                                            decoded->endings.end());
    check(text_file::joinLines(lines, after, decoded->ending).toUtf8() == bytes);
    return 0;
}
