#pragma once

// Whether a file's bytes can go through a text editor and come back unchanged, and the line
// endings that the editor (which only knows "\n") must put back on save.

#include <QByteArray>
#include <QString>

#include <optional>

namespace text_file {

enum class LineEnding { Lf, CrLf, Cr };

struct Editable {
    QString text; // every line ending turned into "\n"; a byte-order mark kept
    LineEnding ending = LineEnding::Lf;
};

// Text the editor can hold: valid UTF-8 without NUL bytes. Anything else (images, archives,
// Latin-1 files) would be altered by a save, so it gives nothing. A file mixing endings keeps
// the one its first line ends with.
std::optional<Editable> decode(const QByteArray& bytes);

// The editor's text with its "\n" turned back into `ending`.
QString withEnding(const QString& text, LineEnding ending);

} // namespace text_file
