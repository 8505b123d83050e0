#pragma once

// Whether a file's bytes can go through a text editor and come back unchanged, and the line
// endings that the editor (which only knows "\n") must put back on save.

#include <QByteArray>
#include <QString>

#include <QStringList>

#include <optional>
#include <vector>

namespace text_file {

enum class LineEnding { Lf, CrLf, Cr };

struct Editable {
    QString text; // every line ending turned into "\n"; a byte-order mark kept
    // The ending after each line but the last, in order: a file mixing them gets each back.
    std::vector<LineEnding> endings;
    // The file's most common ending (the first line's when it is among the most common; LF
    // without any): what a line added in the editor ends with.
    LineEnding ending = LineEnding::Lf;
};

// Text the editor can hold: valid UTF-8 without NUL bytes. Anything else (images, archives,
// Latin-1 files) would be altered by a save, so it gives nothing.
std::optional<Editable> decode(const QByteArray& bytes);

// The editor's text with its "\n" turned back into `ending`.
QString withEnding(const QString& text, LineEnding ending);

// The lines joined again, each followed by its own ending (`after[i]` for `lines[i]`; the last
// line by none); a line whose ending is not known (added since) takes `fallback`.
QString joinLines(const QStringList& lines, const std::vector<std::optional<LineEnding>>& after,
                  LineEnding fallback);

} // namespace text_file
