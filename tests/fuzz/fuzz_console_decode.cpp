// Arbitrary bytes as a console socket message, as bytes and as text: the decoder never crashes,
// and anything it does not ignore came from a JSON object.

#include "core/console_protocol.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto fromBytes = console_protocol::decode(bytes);
    const auto fromText = console_protocol::decode(QString::fromUtf8(bytes));
    using Kind = console_protocol::Decoded::Kind;
    if (fromBytes.kind != Kind::Ignore && (size == 0 || data[0] == '[')) {
        std::abort();
    }
    // Valid UTF-8 reads the same either way.
    if (fromBytes.kind != Kind::Ignore &&
        (fromText.kind != fromBytes.kind || fromText.piece != fromBytes.piece)) {
        std::abort();
    }
    const bool carriesText = fromBytes.kind == Kind::Piece || fromBytes.kind == Kind::Status ||
                             fromBytes.kind == Kind::JwtError ||
                             fromBytes.kind == Kind::Throttled ||
                             fromBytes.kind == Kind::DaemonError;
    if (!carriesText && !fromBytes.piece.isEmpty()) {
        std::abort();
    }
    return 0;
}
