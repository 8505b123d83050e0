// Arbitrary bytes as a file opened for editing: only NUL-free UTF-8 is taken, the editor's text
// holds no carriage return, and a file with one kind of line ending comes back byte for byte.

#include "core/text_file.h"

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
    return 0;
}
