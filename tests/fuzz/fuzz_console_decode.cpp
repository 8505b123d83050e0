// Arbitrary bytes as a console socket message, as bytes and as text: the decoder never crashes,
// and anything it does not ignore came from a JSON object. The short cut for output lines reads
// exactly what the JSON reader reads, on the bytes as they come and on the bytes as the inside of
// an output line's string (where its escapes are exercised).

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
    // The short cut takes text; compared where the text is the same message as the bytes.
    const bool validUtf8 = QString::fromUtf8(bytes).toUtf8() == bytes.toByteArray();
    if (const auto fast = console_protocol::decodeOutputFrame(QString::fromUtf8(bytes));
        fast && validUtf8 && (fromBytes.kind != Kind::Piece || fast->piece != fromBytes.piece)) {
        std::abort();
    }
    if (validUtf8) {
        const QString line = QStringLiteral(R"({"event":"console output","args":[")") +
                             QString::fromUtf8(bytes) + QStringLiteral(R"("]})");
        const auto fast = console_protocol::decodeOutputFrame(line);
        const auto full = console_protocol::decode(QByteArrayView(line.toUtf8()));
        if (fast && (full.kind != Kind::Piece || fast->piece != full.piece)) {
            std::abort();
        }
        if (console_protocol::decode(line).piece != full.piece) {
            std::abort();
        }
    }
    return 0;
}
