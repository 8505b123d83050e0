/*
 * Splits each arriving frame into lines, decodes them into a bounded queue and can write the kept
 * lines back out as plain text.
 */
#include "view_state/console_state.h"

QString ConsoleState::waitingText() {
    return QStringLiteral("Waiting for console\u2026");
}

QString ConsoleState::offlineText() {
    return QStringLiteral("The server is offline.");
}

qsizetype ConsoleState::append(QStringView frame) {
    qsizetype count = 0;
    ansi::forEachLine(frame, [this, &count](QStringView line) {
        _lines.push_back(_decoder.decode(line));
        // Counts lines ever appended and does not go down when one is dropped, which is what moves
        // begin() forward: the 10,001st line leaves `_end` at 10,001 with 10,000 kept, so begin()
        // is 1.
        ++_end;
        ++count;
        if (qsizetype(_lines.size()) > kMaxLines)
            _lines.pop_front();
    });
    return count;
}

QString ConsoleState::plainText() const {
    // Adds up the exact length first, one extra per line for its break, so the text is built in a
    // single allocation.
    qsizetype size = 0;
    for (const ansi::StyledLine& line : _lines)
        size += line.text.size() + 1;
    QString out;
    out.reserve(size);
    for (const ansi::StyledLine& line : _lines) {
        out += line.text;
        out += QLatin1Char('\n');
    }
    return out;
}
