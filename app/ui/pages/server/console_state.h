#pragma once

#include "app_export.h"

#include <QString>

#include <deque>

// The Console tab's memory: the last 500 output pieces, oldest first.
//
// The shown text is the pieces joined with nothing between them. Rebuilding that text for every
// piece costs O(window) per piece, which a busy server turns into a stall, so the state also
// numbers every character ever appended: a view that remembers which stretch of that stream it
// shows can catch up by dropping what fell off the front and appending what is new, in time
// proportional to the change.
class VANTOR_APP_EXPORT ConsoleState {
public:
    static constexpr qsizetype kMaxPieces = 500;
    static QString waitingText();

    // What one append did, in characters.
    struct Change {
        qsizetype _appended = 0;
        qsizetype _dropped = 0;
    };

    Change append(QString piece);

    const std::deque<QString>& lines() const { return _lines; }
    bool isEmpty() const { return _lines.empty(); }

    // The kept pieces joined, or "Waiting for console…" while there are none. O(window).
    QString text() const;
    QString joined() const;

    // The kept text is the stretch [begin(), end()) of the stream of all characters appended.
    qint64 begin() const { return _end - _chars; }
    qint64 end() const { return _end; }
    // The kept text from `from` (clamped to begin()) to end(); costs O(result + pieces walked).
    QString textFrom(qint64 from) const;
    // The kept text in [from, to), both clamped to the kept stretch.
    QString textBetween(qint64 from, qint64 to) const;

private:
    std::deque<QString> _lines;
    qint64 _chars = 0; // characters in _lines
    qint64 _end = 0;   // characters ever appended
};
