// Arbitrary console output through the frame splitter and the SGR decoder: never a crash, and
// what comes out is text without escapes or control characters (tab aside), with spans that lie
// inside it, in order, never plain.

#include "core/ansi_text.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString frame = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    ansi::SgrDecoder decoder;
    for (const QString& line : ansi::splitFrame(frame)) {
        const ansi::StyledLine out = decoder.decode(line);
        for (const QChar c : out.text) {
            const char16_t u = c.unicode();
            if ((u < 0x20 && u != u'\t') || (u >= 0x7F && u <= 0x9F))
                std::abort();
        }
        qsizetype end = 0;
        for (const ansi::Span& span : out.spans) {
            if (span.start < end || span.length <= 0 ||
                span.start + span.length > out.text.size() || span.style.isPlain())
                std::abort();
            end = span.start + span.length;
        }
    }
    return 0;
}
