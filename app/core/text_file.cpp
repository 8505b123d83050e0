/*
 * Moves file content between raw bytes and an editor that knows only "\n". Decoding refuses what
 * cannot be restored, then records each line's ending while flattening it. On the way back,
 * joinLines restores the endings line by line, whereas withEnding gives the whole text a single
 * one.
 */
#include "text_file.h"

#include <QStringDecoder>

namespace text_file {

std::optional<Editable> decode(const QByteArray& bytes) {
    // NUL is valid UTF-8, so the decoder would let it through; it has to be refused separately.
    if (bytes.contains('\0'))
        return std::nullopt;
    // The initial mark stays in the text, so a save writes it back.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::ConvertInitialBom |
                                                     QStringConverter::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    Editable out;
    int counts[3] = {0, 0, 0};
    // Text without "\r" can only have LF endings, so it is kept as it is and only counted.
    if (text.contains(QLatin1Char('\r'))) {
        QString lines;
        lines.reserve(text.size());
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text[i];
            if (c == QLatin1Char('\r')) {
                // "\r\n" is one ending, not two: "a\r\nb\rc" becomes "a\nb\nc" with the endings
                // CrLf, Cr.
                const bool pair = i + 1 < text.size() && text[i + 1] == QLatin1Char('\n');
                out.endings.push_back(pair ? LineEnding::CrLf : LineEnding::Cr);
                i += pair ? 1 : 0;
                lines.append(QLatin1Char('\n'));
            } else {
                if (c == QLatin1Char('\n'))
                    out.endings.push_back(LineEnding::Lf);
                lines.append(c);
            }
        }
        text = std::move(lines);
    } else {
        out.endings.assign(std::size_t(text.count(QLatin1Char('\n'))), LineEnding::Lf);
    }
    for (LineEnding e : out.endings)
        ++counts[int(e)];
    if (!out.endings.empty()) {
        // Starting from the first line's ending and replacing it only on a strictly higher count
        // settles ties. With CrLf, Lf, Lf, CrLf the counts are 2 and 2, so CrLf stays.
        out.ending = out.endings.front();
        for (LineEnding e : {LineEnding::Lf, LineEnding::CrLf, LineEnding::Cr})
            if (counts[int(e)] > counts[int(out.ending)])
                out.ending = e;
    }
    out.text = std::move(text);
    return out;
}

namespace {

QLatin1StringView spelled(LineEnding ending) {
    switch (ending) {
    case LineEnding::CrLf:
        return QLatin1StringView("\r\n");
    case LineEnding::Cr:
        return QLatin1StringView("\r");
    case LineEnding::Lf:
        break;
    }
    return QLatin1StringView("\n");
}

} // namespace

QString joinLines(const QStringList& lines, const std::vector<std::optional<LineEnding>>& after,
                  LineEnding fallback) {
    // An upper bound: two characters per line is the longest ending.
    qsizetype size = 0;
    for (const QString& line : lines)
        size += line.size() + 2;
    QString out;
    out.reserve(size);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        out.append(lines[i]);
        if (i + 1 < lines.size()) {
            const std::size_t at = std::size_t(i);
            // An index beyond `after` is treated like an empty entry, so `after` may be shorter
            // than `lines`.
            out.append(spelled(at < after.size() && after[at] ? *after[at] : fallback));
        }
    }
    return out;
}

// Expects "\n" as the only ending in the text, as decode leaves it; a "\r\n" already there would
// gain a second "\r".
QString withEnding(const QString& text, LineEnding ending) {
    switch (ending) {
    case LineEnding::Lf:
        return text;
    case LineEnding::CrLf: {
        QString out = text;
        return out.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    }
    case LineEnding::Cr: {
        QString out = text;
        return out.replace(QLatin1Char('\n'), QLatin1Char('\r'));
    }
    }
    return text;
}

} // namespace text_file
