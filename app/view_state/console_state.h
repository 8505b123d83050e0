#pragma once

#include "core/ansi_text.h"

#include <QString>
#include <QStringView>

#include <compare>
#include <deque>

// A place in the output: a line by its number in the whole output, and a column of its text.
struct ConsolePosition {
    qint64 line = 0;
    qsizetype column = 0;
    friend auto operator<=>(const ConsolePosition&, const ConsolePosition&) = default;
};

// The Console tab's memory: the newest output lines, oldest first, with their colours.
//
// Each output frame is one line (or several, when it holds line breaks of its own); escapes are
// read as they arrive. Lines are numbered from the first ever appended, so that a view which
// remembers how far it has shown can catch up with only what is new, whatever fell off the front.
class ConsoleState {
public:
    static constexpr qsizetype kMaxLines = 10'000;
    // What the pane says with no output: while it may still come, and when the console is up
    // but the server is off (an offline server has no log to replay).
    static QString waitingText();
    static QString offlineText();

    // Adds one output frame; returns the number of lines it made.
    qsizetype append(QStringView frame);

    const std::deque<ansi::StyledLine>& lines() const { return _lines; }
    bool isEmpty() const { return _lines.empty(); }
    qint64 begin() const { return _end - qint64(_lines.size()); }
    qint64 end() const { return _end; }
    // The line of that number; it must lie in [begin(), end()).
    const ansi::StyledLine& line(qint64 number) const { return _lines[size_t(number - begin())]; }

    // What "Save output…" writes: every kept line, plain, each ended by a line break.
    QString plainText() const;

private:
    std::deque<ansi::StyledLine> _lines;
    ansi::SgrDecoder _decoder;
    qint64 _end = 0; // lines ever appended
};
