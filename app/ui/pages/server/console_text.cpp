/*
 * Turns the styled lines of the state into wrapped rows of equal height and answers what a pane
 * needs from them: scrolling by rows, finding what lies under a point, painting, and plain text by
 * position or offset. Rows and geometry come from layoutOf(), which lays out a line on first use
 * and caches it, so methods that are const still fill caches. A change of font or width empties
 * the layout cache, and trim(), given the top row, keeps it bounded.
 */
#include "ui/pages/server/console_text.h"

#include "theme.h"

#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// Laid-out lines kept beyond those in view, by count and by their characters: a line of a
// million characters lays out into some tens of MiB.
constexpr size_t maxLayouts = 512;
constexpr qsizetype maxLayoutChars = 2 * 1024 * 1024;

QColor colourOf(const ansi::Colour& c, const QColor& fallback) {
    switch (c.kind) {
    case ansi::Colour::Kind::Default:
        return fallback;
    case ansi::Colour::Kind::Indexed:
        return c.index < 16 ? palette::consoleAnsi(c.index)
                            : palette::argb(0xFF000000 | ansi::xtermRgb(c.index));
    case ansi::Colour::Kind::Rgb:
        return palette::argb(0xFF000000 | c.rgb);
    }
    return fallback;
}

// Characters the text engine takes for a line or paragraph break.
bool isStructural(char16_t u) {
    return u == 0x2028 || u == 0x2029 || u == 0xFDD0 || u == 0xFDD1;
}

// What a text of that style looks like in the pane.
QTextCharFormat formatFor(const ansi::Style& style) {
    QTextCharFormat f;
    if (style.isPlain())
        return f;
    QColor fg = colourOf(style.fg, palette::consoleText());
    QColor bg = colourOf(style.bg, QColor());
    // Without a background of its own, inverse text takes the pane's background as its colour,
    // since an invalid bg stands for none set. Dimming comes after the swap, so it fades whichever
    // colour ends up as the text: 0x99 is 60 percent opacity.
    if (style.inverse) {
        const QColor oldFg = fg;
        fg = bg.isValid() ? bg : palette::consoleBackground();
        bg = oldFg;
    }
    if (style.dim)
        fg = palette::withAlpha(fg, 0x99);
    if (!style.fg.isDefault() || style.inverse || style.dim)
        f.setForeground(fg);
    if (bg.isValid())
        f.setBackground(bg);
    if (style.bold)
        f.setFontWeight(QFont::Bold);
    if (style.italic)
        f.setFontItalic(true);
    if (style.underline)
        f.setFontUnderline(true);
    return f;
}

} // namespace

ConsoleText::ConsoleText(const ConsoleState& state, const QPaintDevice& surface, int margin)
    : _state(state), _surface(surface), _margin(margin) {}

ConsoleText::~ConsoleText() = default;

void ConsoleText::setFont(const QFont& font) {
    _font = font;
    // Whole pixels, so that rows stack without fractions: a spacing of 17.2 becomes 18. At least
    // 1, because pageRows() and positionAt() divide by it.
    _rowHeight = std::max(1, int(std::ceil(QFontMetricsF(font).lineSpacing())));
    reset();
}

qreal ConsoleText::width() const {
    return std::max<qreal>(_rowHeight, _surface.width() - 2 * _margin);
}

int ConsoleText::pageRows() const {
    return std::max(1, (_surface.height() - 2 * _margin) / _rowHeight);
}

const QTextCharFormat& ConsoleText::cachedFormat(const ansi::Style& style) const {
    for (const auto& [known, format] : _formats)
        if (known == style)
            return format;
    _formats.emplace_back(style, formatFor(style));
    return _formats.back().second;
}

QString ConsoleText::shownText(qint64 line) const {
    const QString& text = _state.line(line).text;
    if (std::none_of(text.begin(), text.end(), [](QChar c) { return isStructural(c.unicode()); }))
        return text;
    // One character replaces one, so span starts, columns and offsets into the state's text stay
    // right for the shown text.
    QString out = text;
    for (QChar& c : out)
        if (isStructural(c.unicode()))
            c = QChar(0xFFFD);
    return out;
}

QTextLayout& ConsoleText::layoutOf(qint64 line) const {
    // Laid out at another width (the surface was resized): wrapped afresh.
    const qreal lineWidth = width();
    // A reset destroys the layouts handed out before, so a reference must not be kept across a
    // change of width.
    if (lineWidth != _layoutWidth) {
        reset();
        _layoutWidth = lineWidth;
    }
    auto found = _layouts.find(line);
    if (found != _layouts.end())
        return *found->second;
    if (_formats.size() > 256)
        _formats.clear(); // true-colour rainbows: keep the cache small
    auto layout = std::make_unique<QTextLayout>(shownText(line), _font, &_surface);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTabStopDistance(8 * QFontMetricsF(_font).horizontalAdvance(QLatin1Char(' ')));
    layout->setTextOption(option);
    layout->setCacheEnabled(true);
    const ansi::StyledLine& styled = _state.line(line);
    if (!styled.spans.empty()) {
        QList<QTextLayout::FormatRange> formats;
        formats.reserve(qsizetype(styled.spans.size()));
        for (const ansi::Span& span : styled.spans)
            formats.append({int(span.start), int(span.length), cachedFormat(span.style)});
        layout->setFormats(formats);
    }
    int row = 0;
    layout->beginLayout();
    for (QTextLine l = layout->createLine(); l.isValid(); l = layout->createLine(), ++row) {
        l.setLineWidth(lineWidth);
        // Rows are placed by _rowHeight and not by their natural height; the geometry below
        // multiplies rows by it and would drift from the painted text otherwise.
        l.setPosition(QPointF(0, row * _rowHeight));
    }
    layout->endLayout();
    // The layout itself stays put on the heap when its owner moves into _layouts, so `out` remains
    // good.
    QTextLayout& out = *layout;
    _layoutChars += out.text().size();
    _layouts.emplace(line, std::move(layout));
    return out;
}

int ConsoleText::rowsOf(qint64 line) const {
    return std::max(1, layoutOf(line).lineCount());
}

QTextCharFormat ConsoleText::formatAt(qint64 line, qsizetype column) const {
    for (const QTextLayout::FormatRange& r : layoutOf(line).formats())
        if (column >= r.start && column < r.start + r.length)
            return r.format;
    return {};
}

void ConsoleText::reset() const {
    _layouts.clear();
    _layoutChars = 0;
}

bool ConsoleText::overBudget() const {
    return _layouts.size() > maxLayouts || _layoutChars > maxLayoutChars;
}

void ConsoleText::trim(ConsoleRow top) {
    const qint64 begin = _state.begin();
    const bool full = overBudget();
    // Lines in view never span more lines than the page has rows.
    const qint64 keepFrom = top.line - 64, keepTo = top.line + pageRows() + 64;
    std::erase_if(_layouts, [&](const auto& entry) {
        const bool drop =
            entry.first < begin || (full && (entry.first < keepFrom || entry.first > keepTo));
        if (drop)
            _layoutChars -= entry.second->text().size();
        return drop;
    });
}

// ---- rows ----

ConsoleRow ConsoleText::topEndingAt(qint64 line) const {
    // Counts rows upwards from the end. With 15 rows to fill and lines of 8, 6 and 4 rows, 4 and 6
    // leave 5, so the page starts at row 3 of the 8-row line. With too few rows it starts at the
    // first.
    int rows = pageRows();
    for (qint64 l = line; l >= _state.begin(); --l) {
        const int r = rowsOf(l);
        if (r >= rows)
            return {l, r - rows};
        rows -= r;
    }
    return first();
}

ConsoleRow ConsoleText::last() const {
    return _state.isEmpty() ? first() : topEndingAt(_state.end() - 1);
}

ConsoleRow ConsoleText::moved(ConsoleRow t, int n) const {
    if (n > 0) {
        const ConsoleRow bottom = last();
        while (n > 0 && t < bottom) {
            const int rows = rowsOf(t.line);
            // From row 1 of a 3-row line, 4 rows down use up 2 to reach the next line and then go
            // 2 into it. Upwards, one row leads to the last row of the line before.
            if (t.row + n < rows) {
                t.row += n;
                n = 0;
            } else {
                n -= rows - t.row;
                t = {t.line + 1, 0};
            }
        }
    } else {
        while (n < 0 && t > first()) {
            if (t.row > 0) {
                const int step = std::min(-n, t.row);
                t.row -= step;
                n += step;
            } else {
                t.line -= 1;
                t.row = rowsOf(t.line) - 1;
                ++n;
            }
        }
    }
    return t;
}

// ---- geometry ----

qint64 ConsoleText::lineAt(ConsoleRow top, int py) const {
    if (_state.isEmpty())
        return -1;
    // Starts above the surface when rows of the top line are scrolled off: margin 10, row height
    // 18 and top.row 2 give -26.
    int y = _margin - top.row * _rowHeight;
    for (qint64 line = top.line; line < _state.end() && y < _surface.height(); ++line) {
        const int h = rowsOf(line) * _rowHeight;
        if (py >= y && py < y + h)
            return line;
        y += h;
    }
    return -1;
}

ConsolePosition ConsoleText::positionAt(ConsoleRow top, QPoint point) const {
    if (_state.isEmpty())
        return {_state.begin(), 0};
    // A pointer dragged far outside counts as one row beyond the edge, so the loop below need not
    // lay out lines far past the page.
    const int py = std::clamp(point.y(), -_rowHeight, _surface.height() + _rowHeight);
    int y = _margin - top.row * _rowHeight;
    for (qint64 line = top.line; line < _state.end(); ++line) {
        const QTextLayout& layout = layoutOf(line);
        const int rows = std::max(1, layout.lineCount());
        if (py < y + rows * _rowHeight || line == _state.end() - 1) {
            if (py >= y + rows * _rowHeight) // below the last line: its end
                return {line, _state.line(line).text.size()};
            const int row = std::clamp((py - y) / _rowHeight, 0, rows - 1);
            const QTextLine l = layout.lineAt(row);
            return {line, l.isValid() ? l.xToCursor(point.x() - _margin) : 0};
        }
        y += rows * _rowHeight;
    }
    return endPosition();
}

QRect ConsoleText::lineRect(ConsoleRow top, qint64 line) const {
    if (_state.isEmpty() || line < top.line || line >= _state.end())
        return {};
    int y = _margin - top.row * _rowHeight;
    for (qint64 l = top.line; l < line; ++l) {
        y += rowsOf(l) * _rowHeight;
        if (y >= _surface.height())
            return {};
    }
    return {_margin, y, int(width()), rowsOf(line) * _rowHeight};
}

void ConsoleText::draw(QPainter& p, ConsoleRow top, const QRect& area,
                       const Overlays& overlays) const {
    int y = _margin - top.row * _rowHeight;
    for (qint64 line = top.line; line < _state.end() && y <= area.bottom(); ++line) {
        QTextLayout& layout = layoutOf(line);
        const int h = std::max(1, layout.lineCount()) * _rowHeight;
        // Lines above the area are laid out for their height alone; overlays() is asked just for
        // lines that are painted.
        if (y + h > area.top())
            layout.draw(&p, QPointF(_margin, y), overlays(line), QRectF(area));
        y += h;
    }
}

// ---- text by offsets ----

ConsolePosition ConsoleText::endPosition() const {
    // Needs a line to exist, so the callers test for an empty state first.
    return {_state.end() - 1, _state.lines().back().text.size()};
}

QString ConsoleText::textBetween(ConsolePosition from, ConsolePosition to) const {
    QString out;
    for (qint64 line = std::max(from.line, _state.begin()); line <= to.line && line < _state.end();
         ++line) {
        const QString text = shownText(line);
        // Columns beyond the text are cut to its end, and the max below turns a reversed pair into
        // nothing. Lines "abc" and "de", from column 1 of the first to column 1 of the second,
        // give "bc", a newline and "d".
        const qsizetype a = std::min(line == from.line ? from.column : 0, text.size());
        const qsizetype b = std::min(line == to.line ? to.column : text.size(), text.size());
        if (line != from.line)
            out += QLatin1Char('\n');
        out += QStringView(text).sliced(a, std::max<qsizetype>(0, b - a));
    }
    return out;
}

QString ConsoleText::plainText() const {
    return _state.isEmpty() ? QString() : textBetween({_state.begin(), 0}, endPosition());
}

qsizetype ConsoleText::offsetOf(ConsolePosition position) const {
    if (_state.isEmpty())
        return 0;
    // The table is rebuilt when lines have come or gone. The extra 1 counts the newline that
    // textBetween() puts between lines: "abc", "" and "de" start at 0, 4 and 5, so column 1 of the
    // third line is offset 6.
    if (_offsetsBegin != _state.begin() || _offsetsEnd != _state.end()) {
        _offsets.clear();
        qsizetype at = 0;
        for (const ansi::StyledLine& l : _state.lines()) {
            _offsets.push_back(at);
            at += l.text.size() + 1;
        }
        _offsetsBegin = _state.begin();
        _offsetsEnd = _state.end();
    }
    const qint64 line = std::clamp(position.line, _state.begin(), _state.end() - 1);
    return _offsets[size_t(line - _state.begin())] +
           std::clamp<qsizetype>(position.column, 0, _state.line(line).text.size());
}

qsizetype ConsoleText::characterCount() const {
    return _state.isEmpty() ? 0 : offsetOf(endPosition());
}

ConsolePosition ConsoleText::positionOf(qsizetype offset) const {
    if (_state.isEmpty())
        return {_state.begin(), 0};
    offsetOf({_state.begin(), 0}); // brings the table up to date
    // Finds the last line starting at or before the offset: with starts 0, 4 and 5, offset 3 is
    // the end of a first line "abc" and 6 is column 1 of the third. Offsets out of range end up at
    // the first or last position.
    const auto after = std::upper_bound(_offsets.begin(), _offsets.end(), offset);
    const qint64 index = std::max<qint64>(0, (after - _offsets.begin()) - 1);
    const qint64 line = _state.begin() + index;
    return {line, std::clamp<qsizetype>(offset - _offsets[size_t(index)], 0,
                                        _state.line(line).text.size())};
}
