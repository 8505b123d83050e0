#pragma once

#include "app_export.h"
#include "core/ansi_text.h"
#include "view_state/console_state.h"

#include <QFont>
#include <QList>
#include <QRect>
#include <QTextCharFormat>
#include <QTextLayout>

#include <compare>
#include <deque>
#include <functional>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

class QPainter;
class QPaintDevice;

// A wrapped row of the output: a line by its number, and a row of it.
struct ConsoleRow {
    qint64 line = 0;
    int row = 0;
    friend auto operator<=>(const ConsoleRow&, const ConsoleRow&) = default;
};

// The console's text engine: the state's lines laid out for a surface, wrapped at its width less
// the margins, every row one row of the console font tall whatever a fallback font would ask for.
// Only the lines asked for are laid out, and only so many are kept, so that the cost of a frame
// does not grow with the scrollback. What is drawn where is counted from a top row, drawn at the
// top margin. It also gives the kept output as one text with offsets into it, which is how
// assistive technology reads it.
class VANTOR_APP_EXPORT ConsoleText {
public:
    using Overlays = std::function<QList<QTextLayout::FormatRange>(qint64 line)>;

    ConsoleText(const ConsoleState& state, const QPaintDevice& surface, int margin);
    ~ConsoleText();
    ConsoleText(const ConsoleText&) = delete;
    ConsoleText& operator=(const ConsoleText&) = delete;

    void setFont(const QFont& font);
    const QFont& font() const { return _font; }
    int rowHeight() const { return _rowHeight; }
    qreal width() const;  // of the text
    int pageRows() const; // whole rows between the margins

    // A kept line as drawn: characters that would break it show as the replacement character.
    QString shownText(qint64 line) const;
    QTextLayout& layoutOf(qint64 line) const;
    int rowsOf(qint64 line) const;
    QTextCharFormat formatAt(qint64 line, qsizetype column) const;

    ConsoleRow first() const { return {_state.begin(), 0}; }
    // The top row that puts the end of `line` at the bottom of the page.
    ConsoleRow topEndingAt(qint64 line) const;
    // The top row at the very bottom of the output.
    ConsoleRow last() const;
    // `top` moved by wrapped rows (down when positive), within first() and last().
    ConsoleRow moved(ConsoleRow top, int rows) const;

    // Where things are drawn, in surface coordinates, below `top`.
    qint64 lineAt(ConsoleRow top, int y) const; // -1: no line there
    ConsolePosition positionAt(ConsoleRow top, QPoint point) const;
    QRect lineRect(ConsoleRow top, qint64 line) const; // empty when not on the surface
    void draw(QPainter& painter, ConsoleRow top, const QRect& area, const Overlays& overlays) const;

    // Laid-out lines: those that fell off the front go, and past the budget those far from top.
    void trim(ConsoleRow top);
    bool overBudget() const;
    void reset() const;

    // Just after the last character of the newest line; the state must not be empty.
    ConsolePosition endPosition() const;
    // The shown text between two places, lines joined by "\n".
    QString textBetween(ConsolePosition from, ConsolePosition to) const;
    // The kept output as one text, lines joined by "\n", and offsets into it.
    QString plainText() const;
    qsizetype characterCount() const;
    qsizetype offsetOf(ConsolePosition position) const;
    ConsolePosition positionOf(qsizetype offset) const;

private:
    const QTextCharFormat& cachedFormat(const ansi::Style& style) const;

    const ConsoleState& _state;
    const QPaintDevice& _surface;
    const int _margin;
    QFont _font;
    int _rowHeight = 16;
    mutable std::unordered_map<qint64, std::unique_ptr<QTextLayout>> _layouts;
    mutable qreal _layoutWidth = -1;                                      // of the text in _layouts
    mutable qsizetype _layoutChars = 0;                                   // in _layouts
    mutable std::deque<std::pair<ansi::Style, QTextCharFormat>> _formats; // stable references
    mutable std::vector<qsizetype> _offsets; // start of each kept line in plainText()
    mutable qint64 _offsetsBegin = -1, _offsetsEnd = -1;
};
