/*
 * Keeps a bounded window of output pieces and addresses its characters by their place in the whole
 * stream, so that a stretch asked for by stream offsets is cut down to what is still kept.
 */
#include "ui/pages/server/console_state.h"

#include <algorithm>

QString ConsoleState::waitingText() {
    return QStringLiteral("Waiting for console\u2026");
}

ConsoleState::Change ConsoleState::append(QString piece) {
    Change change;
    change._appended = piece.size();
    _chars += piece.size();
    _end += piece.size();
    _lines.push_back(std::move(piece));
    // One append drops at most one piece: if 4 characters push out a piece of 10, begin() moves up
    // by 10.
    if (qsizetype(_lines.size()) > kMaxPieces) {
        change._dropped = _lines.front().size();
        _chars -= change._dropped;
        _lines.pop_front();
    }
    return change;
}

QString ConsoleState::joined() const {
    QString out;
    out.reserve(_chars);
    for (const QString& piece : _lines)
        out += piece;
    return out;
}

QString ConsoleState::text() const {
    return _lines.empty() ? waitingText() : joined();
}

QString ConsoleState::textFrom(qint64 from) const {
    return textBetween(from, _end);
}

QString ConsoleState::textBetween(qint64 from, qint64 to) const {
    // Clamping `to` against the clamped `from` makes a reversed range empty. With pieces "abc" and
    // "de", [2, 4) walks back to 0 and yields "cd".
    from = std::clamp(from, begin(), _end);
    to = std::clamp(to, from, _end);
    if (from == to)
        return {};
    // Walk back from the newest piece: a view catching up asks for the tail.
    auto it = _lines.end();
    qint64 pieceStart = _end;
    while (pieceStart > from) {
        --it;
        pieceStart -= it->size();
    }
    QString out;
    out.reserve(to - from);
    for (qint64 pos = pieceStart; pos < to; ++it) {
        const qint64 next = pos + it->size();
        const qint64 a = std::max(pos, from);
        const qint64 b = std::min(next, to);
        if (a < b)
            out += QStringView(*it).mid(a - pos, b - a);
        pos = next;
    }
    return out;
}
