#include "ui/pages/server/console_view.h"

#include "core/turn_budget.h"
#include "theme.h"
#include "ui/controls/focus_ring.h"
#include "ui/pages/server/console_state.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStyleHints>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

namespace {

constexpr int fontPixelSize = 13;
constexpr int maxHighlights = 2000;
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

bool isWordChar(QChar c) {
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

int rowHeightOf(const QFont& font) {
    return std::max(1, int(std::ceil(QFontMetricsF(font).lineSpacing())));
}

// What a text of that style looks like in the pane.
QTextCharFormat formatFor(const ansi::Style& style) {
    QTextCharFormat f;
    if (style.isPlain())
        return f;
    QColor fg = colourOf(style.fg, palette::consoleText());
    QColor bg = colourOf(style.bg, QColor());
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

// ---- ConsoleOutput ----------------------------------------------------------------------------

ConsoleOutput::ConsoleOutput(const ConsoleState& state, QWidget* parent)
    : QAbstractScrollArea(parent), _state(state) {
    setObjectName(QStringLiteral("consoleOutput"));
    setAccessibleName(QStringLiteral("Console output"));
    setFocusPolicy(Qt::StrongFocus);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setAutoFillBackground(false);
    setFont(VantorTheme::consoleFont(fontPixelSize));
    _rowHeight = rowHeightOf(font());

    QScrollBar* bar = verticalScrollBar();
    bar->setSingleStep(1);
    connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) {
        if (_adjusting)
            return;
        // The bar counts lines; at its end the pane is at the very bottom.
        setTop(value >= bar->maximum() ? bottomTop() : Top{_state.begin() + value, 0});
    });

    _dragTimer.setInterval(50);
    connect(&_dragTimer, &QTimer::timeout, this, &ConsoleOutput::dragScroll);
}

ConsoleOutput::~ConsoleOutput() = default;

const QTextCharFormat& ConsoleOutput::cachedFormat(const ansi::Style& style) const {
    for (const auto& [known, format] : _formats)
        if (known == style)
            return format;
    _formats.emplace_back(style, formatFor(style));
    return _formats.back().second;
}

qreal ConsoleOutput::textWidth() const {
    return std::max<qreal>(_rowHeight, viewport()->width() - 2 * kMargin);
}

int ConsoleOutput::visibleRows() const {
    return std::max(1, (viewport()->height() - 2 * kMargin) / _rowHeight);
}

QString ConsoleOutput::shownText(qint64 line) const {
    const QString& text = _state.line(line).text;
    if (std::none_of(text.begin(), text.end(), [](QChar c) { return isStructural(c.unicode()); }))
        return text;
    QString out = text;
    for (QChar& c : out)
        if (isStructural(c.unicode()))
            c = QChar(0xFFFD);
    return out;
}

QTextLayout& ConsoleOutput::layoutOf(qint64 line) const {
    // Laid out at another width (the pane was resized): wrapped afresh.
    const qreal width = textWidth();
    if (width != _layoutWidth) {
        resetLayouts();
        _layoutWidth = width;
    }
    auto found = _layouts.find(line);
    if (found != _layouts.end())
        return *found->second;
    if (_formats.size() > 256)
        _formats.clear(); // true-colour rainbows: keep the cache small
    auto layout = std::make_unique<QTextLayout>(shownText(line), font(), viewport());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTabStopDistance(8 * QFontMetricsF(font()).horizontalAdvance(QLatin1Char(' ')));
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
    // Every row is one row of the console font tall, whatever a fallback font would ask for.
    int row = 0;
    layout->beginLayout();
    for (QTextLine l = layout->createLine(); l.isValid(); l = layout->createLine(), ++row) {
        l.setLineWidth(width);
        l.setPosition(QPointF(0, row * _rowHeight));
    }
    layout->endLayout();
    QTextLayout& out = *layout;
    _layoutChars += out.text().size();
    _layouts.emplace(line, std::move(layout));
    return out;
}

int ConsoleOutput::rowsOf(qint64 line) const {
    return std::max(1, layoutOf(line).lineCount());
}

void ConsoleOutput::resetLayouts() const {
    _layouts.clear();
    _layoutChars = 0;
}

void ConsoleOutput::trimLayouts() {
    const qint64 begin = _state.begin();
    const bool full = _layouts.size() > maxLayouts || _layoutChars > maxLayoutChars;
    // Lines in view never span more lines than the pane has rows.
    const qint64 keepFrom = _top.line - 64, keepTo = _top.line + visibleRows() + 64;
    std::erase_if(_layouts, [&](const auto& entry) {
        const bool drop =
            entry.first < begin || (full && (entry.first < keepFrom || entry.first > keepTo));
        if (drop)
            _layoutChars -= entry.second->text().size();
        return drop;
    });
}

ConsoleOutput::Top ConsoleOutput::topEndingAt(qint64 line) const {
    int rows = visibleRows();
    for (qint64 l = line; l >= _state.begin(); --l) {
        const int r = rowsOf(l);
        if (r >= rows)
            return {l, r - rows};
        rows -= r;
    }
    return {_state.begin(), 0};
}

// Lines may have fallen off the front since the last refresh; what was on top then is gone.
ConsoleOutput::Top ConsoleOutput::top() const {
    return _top.line < _state.begin() ? Top{_state.begin(), 0} : _top;
}

ConsoleOutput::Top ConsoleOutput::bottomTop() const {
    return _state.isEmpty() ? Top{_state.begin(), 0} : topEndingAt(_state.end() - 1);
}

bool ConsoleOutput::atBottom() const {
    return top() >= bottomTop();
}

void ConsoleOutput::syncBar() {
    QScrollBar* bar = verticalScrollBar();
    const bool was = std::exchange(_adjusting, true);
    const qint64 last = bottomTop().line - _state.begin();
    bar->setRange(0, int(last));
    bar->setPageStep(visibleRows());
    bar->setValue(int(_top.line - _state.begin()));
    _adjusting = was;
}

void ConsoleOutput::setTop(Top top) {
    // A wider pane wraps the top line into fewer rows than it had.
    if (top.line >= _state.begin() && top.line < _state.end())
        top.row = std::min(top.row, rowsOf(top.line) - 1);
    const Top bottom = bottomTop();
    top = std::clamp(top, Top{_state.begin(), 0}, std::max(bottom, Top{_state.begin(), 0}));
    const bool follow = top >= bottom;
    _top = top;
    syncBar();
    viewport()->update();
    if (follow != std::exchange(_follow, follow))
        Q_EMIT followChanged(follow);
}

void ConsoleOutput::refresh() {
    if (_top.line < _state.begin())
        _top = {_state.begin(), 0};
    clampSelection();
    // Out of sight (another tab in front) nothing is laid out: that waits until it shows.
    _stale = !isVisible();
    if (_stale)
        return;
    trimLayouts();
    setTop(_follow ? bottomTop() : _top);
}

void ConsoleOutput::showEvent(QShowEvent* event) {
    QAbstractScrollArea::showEvent(event);
    if (_stale)
        refresh();
}

void ConsoleOutput::scrollToBottom() {
    setTop(bottomTop());
}

void ConsoleOutput::scrollRows(int n) {
    Top t = top();
    if (_state.isEmpty())
        return;
    if (n > 0) {
        const Top bottom = bottomTop();
        while (n > 0 && t < bottom) {
            const int rows = rowsOf(t.line);
            if (t.row + n < rows) {
                t.row += n;
                n = 0;
            } else {
                n -= rows - t.row;
                t = {t.line + 1, 0};
            }
        }
    } else {
        while (n < 0 && t > Top{_state.begin(), 0}) {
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
    setTop(t);
}

void ConsoleOutput::ensureVisible(qint64 line) {
    if (_state.isEmpty())
        return;
    line = std::clamp(line, _state.begin(), _state.end() - 1);
    const Top now = top();
    if (line < now.line || (line == now.line && now.row > 0) || rowsOf(line) >= visibleRows()) {
        setTop({line, 0});
        return;
    }
    const Top ending = topEndingAt(line);
    if (ending > now)
        setTop(ending);
}

// ---- selection ----

ConsolePosition ConsoleOutput::selectionStart() const {
    return std::min(_anchor, _cursor);
}

ConsolePosition ConsoleOutput::selectionEnd() const {
    return std::max(_anchor, _cursor);
}

void ConsoleOutput::setSelection(ConsolePosition anchor, ConsolePosition cursor) {
    _anchor = anchor;
    _cursor = cursor;
    clampSelection();
    viewport()->update();
}

void ConsoleOutput::clampSelection() {
    const ConsolePosition first{_state.begin(), 0};
    const ConsolePosition last = _state.isEmpty() ? first : endPosition();
    for (ConsolePosition* p : {&_anchor, &_cursor}) {
        *p = std::clamp(*p, first, std::max(first, last));
        if (!_state.isEmpty())
            p->column = std::min(p->column, _state.line(p->line).text.size());
    }
}

QString ConsoleOutput::selectedText() const {
    return hasSelection() ? textBetween(selectionStart(), selectionEnd()) : QString();
}

QString ConsoleOutput::textBetween(ConsolePosition from, ConsolePosition to) const {
    QString out;
    for (qint64 line = std::max(from.line, _state.begin()); line <= to.line && line < _state.end();
         ++line) {
        const QString text = shownText(line);
        const qsizetype a = std::min(line == from.line ? from.column : 0, text.size());
        const qsizetype b = std::min(line == to.line ? to.column : text.size(), text.size());
        if (line != from.line)
            out += QLatin1Char('\n');
        out += QStringView(text).sliced(a, std::max<qsizetype>(0, b - a));
    }
    return out;
}

ConsolePosition ConsoleOutput::endPosition() const {
    return {_state.end() - 1, _state.lines().back().text.size()};
}

void ConsoleOutput::selectAll() {
    if (_state.isEmpty())
        return;
    setSelection({_state.begin(), 0}, endPosition());
}

void ConsoleOutput::copy() const {
    if (hasSelection())
        QGuiApplication::clipboard()->setText(selectedText());
}

void ConsoleOutput::selectWordAt(ConsolePosition at) {
    const QString& text = _state.line(at.line).text;
    qsizetype a = at.column, b = at.column;
    if (a < text.size() && isWordChar(text[a])) {
        while (a > 0 && isWordChar(text[a - 1]))
            --a;
        while (b < text.size() && isWordChar(text[b]))
            ++b;
    } else if (b < text.size()) {
        ++b;
    }
    setSelection({at.line, a}, {at.line, b});
}

void ConsoleOutput::selectLineAt(ConsolePosition at) {
    setSelection({at.line, 0}, {at.line, _state.line(at.line).text.size()});
}

void ConsoleOutput::setMarks(const std::deque<ConsoleMatch>* marks) {
    _marks = marks;
    viewport()->update();
}

// ---- geometry ----

qint64 ConsoleOutput::lineAt(QPoint point) const {
    if (_state.isEmpty())
        return -1;
    const Top from = top();
    int y = kMargin - from.row * _rowHeight;
    for (qint64 line = from.line; line < _state.end() && y < viewport()->height(); ++line) {
        const int h = rowsOf(line) * _rowHeight;
        if (point.y() >= y && point.y() < y + h)
            return line;
        y += h;
    }
    return -1;
}

ConsolePosition ConsoleOutput::positionAt(QPoint point) const {
    if (_state.isEmpty())
        return {_state.begin(), 0};
    const int py = std::clamp(point.y(), -_rowHeight, viewport()->height() + _rowHeight);
    const Top from = top();
    int y = kMargin - from.row * _rowHeight;
    for (qint64 line = from.line; line < _state.end(); ++line) {
        const QTextLayout& layout = layoutOf(line);
        const int rows = std::max(1, layout.lineCount());
        if (py < y + rows * _rowHeight || line == _state.end() - 1) {
            if (py >= y + rows * _rowHeight) // below the last line: its end
                return {line, _state.line(line).text.size()};
            const int row = std::clamp((py - y) / _rowHeight, 0, rows - 1);
            const QTextLine l = layout.lineAt(row);
            return {line, l.isValid() ? l.xToCursor(point.x() - kMargin) : 0};
        }
        y += rows * _rowHeight;
    }
    return endPosition();
}

QRect ConsoleOutput::lineRect(qint64 line) const {
    const Top from = top();
    if (_state.isEmpty() || line < from.line || line >= _state.end())
        return {};
    int y = kMargin - from.row * _rowHeight;
    for (qint64 l = from.line; l < line; ++l) {
        y += rowsOf(l) * _rowHeight;
        if (y >= viewport()->height())
            return {};
    }
    return {kMargin, y, int(textWidth()), rowsOf(line) * _rowHeight};
}

QTextCharFormat ConsoleOutput::formatAt(qint64 line, qsizetype column) const {
    for (const QTextLayout::FormatRange& r : layoutOf(line).formats())
        if (column >= r.start && column < r.start + r.length)
            return r.format;
    return {};
}

// ---- text by offsets ----

QString ConsoleOutput::plainText() const {
    return _state.isEmpty() ? QString() : textBetween({_state.begin(), 0}, endPosition());
}

qsizetype ConsoleOutput::offsetOf(ConsolePosition position) const {
    if (_state.isEmpty())
        return 0;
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

qsizetype ConsoleOutput::characterCount() const {
    return _state.isEmpty() ? 0 : offsetOf(endPosition());
}

ConsolePosition ConsoleOutput::positionOf(qsizetype offset) const {
    if (_state.isEmpty())
        return {_state.begin(), 0};
    offsetOf({_state.begin(), 0}); // brings the table up to date
    const auto after = std::upper_bound(_offsets.begin(), _offsets.end(), offset);
    const qint64 index = std::max<qint64>(0, (after - _offsets.begin()) - 1);
    const qint64 line = _state.begin() + index;
    return {line, std::clamp<qsizetype>(offset - _offsets[size_t(index)], 0,
                                        _state.line(line).text.size())};
}

// ---- painting and input ----

QList<QTextLayout::FormatRange> ConsoleOutput::overlaysOf(qint64 line) const {
    QList<QTextLayout::FormatRange> out;
    if (_marks && !_marks->empty()) {
        QTextCharFormat mark;
        mark.setBackground(palette::withAlpha(palette::transition(), 0x55));
        auto at = std::lower_bound(_marks->begin(), _marks->end(), line,
                                   [](const ConsoleMatch& m, qint64 l) { return m.line < l; });
        for (; at != _marks->end() && at->line == line; ++at)
            out.append({int(at->start), int(at->length), mark});
    }
    if (hasSelection()) {
        const ConsolePosition from = selectionStart(), to = selectionEnd();
        if (line >= from.line && line <= to.line) {
            const qsizetype a = line == from.line ? from.column : 0;
            // A line break inside the selection shows as one selected cell.
            const qsizetype b = line == to.line ? to.column : _state.line(line).text.size() + 1;
            QTextCharFormat selected;
            selected.setBackground(palette::withAlpha(palette::primary(), 0x73));
            selected.setForeground(palette::text());
            if (b > a)
                out.append({int(a), int(b - a), selected});
        }
    }
    return out;
}

void ConsoleOutput::paintEvent(QPaintEvent* event) {
    QPainter p(viewport());
    const QRect area = event->rect();
    p.fillRect(area, palette::consoleBackground());
    p.setFont(font());
    p.setPen(palette::consoleText());
    if (_state.isEmpty()) {
        p.drawText(QRect(kMargin, kMargin, int(textWidth()), viewport()->height()),
                   Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, ConsoleState::waitingText());
    } else {
        const Top from = top();
        int y = kMargin - from.row * _rowHeight;
        for (qint64 line = from.line; line < _state.end() && y <= area.bottom(); ++line) {
            QTextLayout& layout = layoutOf(line);
            const int h = std::max(1, layout.lineCount()) * _rowHeight;
            if (y + h > area.top())
                layout.draw(&p, QPointF(kMargin, y), overlaysOf(line), QRectF(area));
            y += h;
        }
        // Scrolling through long lines lays out more than any refresh trims.
        if (_layouts.size() > maxLayouts || _layoutChars > maxLayoutChars)
            trimLayouts();
    }
    if (hasFocus())
        focus::drawRing(p, QRectF(viewport()->rect()), 0);
}

void ConsoleOutput::scrollContentsBy(int, int) {
    // The bar's own signal moves the pane (see the constructor); a scroll by pixels would not
    // know where wrapped rows begin.
}

bool ConsoleOutput::event(QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->matches(QKeySequence::Copy) || key->matches(QKeySequence::SelectAll)) {
            event->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

void ConsoleOutput::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    refresh();
}

void ConsoleOutput::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        _rowHeight = rowHeightOf(font());
        resetLayouts();
        refresh();
    }
}

void ConsoleOutput::wheelEvent(QWheelEvent* event) {
    if (event->modifiers() & Qt::ControlModifier) {
        event->ignore();
        return;
    }
    _wheelPending += event->angleDelta().y(); // a high-resolution wheel sends parts of a notch
    const int notches = _wheelPending / 120;
    _wheelPending -= notches * 120;
    if (notches != 0)
        scrollRows(-notches * QApplication::wheelScrollLines());
    event->accept();
}

void ConsoleOutput::keyPressEvent(QKeyEvent* event) {
    if (event == QKeySequence::Copy) {
        copy();
        return;
    }
    if (event == QKeySequence::SelectAll) {
        selectAll();
        return;
    }
    switch (event->key()) {
    case Qt::Key_PageUp:
        scrollRows(-std::max(1, visibleRows() - 1));
        return;
    case Qt::Key_PageDown:
        scrollRows(std::max(1, visibleRows() - 1));
        return;
    case Qt::Key_Up:
        scrollRows(-1);
        return;
    case Qt::Key_Down:
        scrollRows(1);
        return;
    case Qt::Key_Home:
        setTop({_state.begin(), 0});
        return;
    case Qt::Key_End:
        scrollToBottom();
        return;
    default:
        QAbstractScrollArea::keyPressEvent(event);
    }
}

void ConsoleOutput::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || _state.isEmpty()) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    const ConsolePosition at = positionAt(event->position().toPoint());
    // A third click soon after a double click takes the whole line.
    if (_sinceDoubleClick.isValid() &&
        _sinceDoubleClick.elapsed() < QGuiApplication::styleHints()->mouseDoubleClickInterval() &&
        (event->position().toPoint() - _doubleClickPoint).manhattanLength() <
            QGuiApplication::styleHints()->startDragDistance()) {
        _sinceDoubleClick.invalidate();
        selectLineAt(at);
        return;
    }
    if (event->modifiers() & Qt::ShiftModifier)
        setSelection(_anchor, at);
    else
        setSelection(at, at);
    _dragging = true;
    _dragPoint = event->position().toPoint();
}

void ConsoleOutput::mouseMoveEvent(QMouseEvent* event) {
    if (!_dragging)
        return;
    _dragPoint = event->position().toPoint();
    extendSelection(_dragPoint);
    const bool outside = _dragPoint.y() < 0 || _dragPoint.y() >= viewport()->height();
    if (outside && !_dragTimer.isActive())
        _dragTimer.start();
    else if (!outside)
        _dragTimer.stop();
}

void ConsoleOutput::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    _dragging = false;
    _dragTimer.stop();
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (hasSelection() && clipboard->supportsSelection())
        clipboard->setText(selectedText(), QClipboard::Selection);
}

void ConsoleOutput::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || _state.isEmpty())
        return;
    selectWordAt(positionAt(event->position().toPoint()));
    _sinceDoubleClick.start();
    _doubleClickPoint = event->position().toPoint();
}

void ConsoleOutput::extendSelection(QPoint point) {
    setSelection(_anchor, positionAt(point));
}

void ConsoleOutput::dragScroll() {
    if (!_dragging) {
        _dragTimer.stop();
        return;
    }
    const int y = _dragPoint.y();
    const int rows = y < 0 ? -1 - (-y / _rowHeight) : 1 + (y - viewport()->height()) / _rowHeight;
    scrollRows(std::clamp(rows, -10, 10));
    extendSelection(_dragPoint);
}

void ConsoleOutput::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    QAction* copyAction = menu.addAction(QStringLiteral("Copy"), this, &ConsoleOutput::copy);
    copyAction->setShortcut(QKeySequence::Copy);
    copyAction->setEnabled(hasSelection());
    QAction* all = menu.addAction(QStringLiteral("Select All"), this, &ConsoleOutput::selectAll);
    all->setShortcut(QKeySequence::SelectAll);
    all->setEnabled(!_state.isEmpty());
    menu.exec(event->globalPos());
}

void ConsoleOutput::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();
}

void ConsoleOutput::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

// ---- assistive technology ----

namespace {

class OutputAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit OutputAccessible(ConsoleOutput* o) : QAccessibleWidget(o, QAccessible::Terminal) {}

    ConsoleOutput* output() const { return static_cast<ConsoleOutput*>(widget()); }
    using QAccessibleWidget::text; // the name and description; the text by offsets is below

    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        s.multiLine = true;
        s.selectableText = true;
        return s;
    }

    void selection(int index, int* start, int* end) const override {
        *start = *end = 0;
        if (index == 0 && output()->hasSelection()) {
            *start = int(output()->offsetOf(output()->selectionStart()));
            *end = int(output()->offsetOf(output()->selectionEnd()));
        }
    }
    int selectionCount() const override { return output()->hasSelection() ? 1 : 0; }
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int) override {
        const ConsolePosition at = output()->selectionEnd();
        output()->setSelection(at, at);
    }
    void setSelection(int, int start, int end) override {
        output()->setSelection(output()->positionOf(start), output()->positionOf(end));
    }
    int cursorPosition() const override {
        return int(output()->offsetOf(output()->selectionEnd()));
    }
    void setCursorPosition(int position) override {
        const ConsolePosition at = output()->positionOf(position);
        output()->setSelection(at, at);
        output()->ensureVisible(at.line);
    }
    QString text(int start, int end) const override {
        if (end <= start)
            return {};
        return output()->textBetween(output()->positionOf(start), output()->positionOf(end));
    }
    int characterCount() const override { return int(output()->characterCount()); }
    QRect characterRect(int offset) const override {
        const ConsolePosition at = output()->positionOf(offset);
        const QRect line = output()->lineRect(at.line);
        if (line.isEmpty())
            return {};
        const QFontMetrics metrics(output()->font());
        const QRect local(line.left(), line.top(), metrics.averageCharWidth(), metrics.height());
        return QRect(output()->viewport()->mapToGlobal(local.topLeft()), local.size());
    }
    int offsetAtPoint(const QPoint& point) const override {
        const QPoint local = output()->viewport()->mapFromGlobal(point);
        if (output()->lineAt(local) < 0)
            return -1;
        return int(output()->offsetOf(output()->positionAt(local)));
    }
    void scrollToSubstring(int start, int) override {
        output()->ensureVisible(output()->positionOf(start).line);
    }
    QString attributes(int offset, int* start, int* end) const override {
        *start = offset;
        *end = offset + 1;
        return {};
    }
};

} // namespace

QAccessibleInterface* consoleOutputAccessible(ConsoleOutput* output) {
    return new OutputAccessible(output);
}

// ---- ConsoleView ------------------------------------------------------------------------------

ConsoleView::ConsoleView(const ConsoleState& state, QWidget* parent)
    : QWidget(parent), _state(state) {
    _output = new ConsoleOutput(state, this);
    _output->setMarks(&_marks);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1); // room for the hairline border
    layout->setSpacing(0);
    layout->addWidget(_output);

    _marker = new QPushButton(QStringLiteral("New output below \u2193"), this);
    _marker->setObjectName(QStringLiteral("newOutputMarker"));
    _marker->setCursor(Qt::PointingHandCursor);
    _marker->setFont(VantorTheme::uiFont(12, 600));
    _marker->setStyleSheet(
        QStringLiteral("QPushButton{background:%1;color:%2;border:none;border-radius:12px;"
                       "padding:4px 12px;}")
            .arg(palette::primary().name(), palette::onPrimary().name()));
    _marker->hide();
    connect(_marker, &QPushButton::clicked, this, &ConsoleView::scrollToBottom);
    connect(_output, &ConsoleOutput::followChanged, this, [this](bool following) {
        if (following)
            _marker->hide();
    });

    _frame.setSingleShot(true);
    _frame.setObjectName(QStringLiteral("consoleCatchUp"));
    _frame.setTimerType(Qt::PreciseTimer);
    connect(&_frame, &QTimer::timeout, this, &ConsoleView::catchUp);
    sync();
}

ConsoleView::~ConsoleView() = default;

void ConsoleView::scrollToBottom() {
    _output->scrollToBottom();
    _marker->hide();
}

void ConsoleView::stateChanged() {
    if (_frame.isActive())
        return;
    const qint64 since = _sinceSync.isValid() ? _sinceSync.elapsed() : kFrameMs;
    _frame.start(int(std::max<qint64>(0, kFrameMs - since)));
}

void ConsoleView::sync() {
    catchUp();
}

QString ConsoleView::shownText() const {
    return _state.isEmpty() ? ConsoleState::waitingText() : _output->plainText();
}

void ConsoleView::catchUp() {
    _frame.stop();
    QElapsedTimer clock;
    clock.start();
    const bool grew = _state.end() != _seen;
    _seen = _state.end();
    if (grew && !_findText.isEmpty())
        highlightNew();
    _output->refresh();
    if (grew && !_output->following()) {
        _marker->show();
        placeMarker();
    }
    turn_budget::spend(clock.nsecsElapsed());
    // Counted from the end of the catch-up, so that a costly one cannot take up the whole frame
    // and starve the socket.
    _sinceSync.start();
    Q_EMIT caughtUp();
}

int ConsoleView::find(const QString& text, bool backwards, bool refine) {
    sync();
    _findText = text;
    if (text.isEmpty()) {
        clearFind();
        return 0;
    }
    highlight();
    const qint64 begin = _state.begin(), end = _state.end();
    const auto forward = [&](ConsolePosition at) -> std::optional<ConsoleMatch> {
        for (qint64 line = std::max(at.line, begin); line < end; ++line) {
            const QString& t = _state.line(line).text;
            const qsizetype i =
                t.indexOf(text, line == at.line ? at.column : 0, Qt::CaseInsensitive);
            if (i >= 0)
                return ConsoleMatch{line, i, text.size()};
        }
        return std::nullopt;
    };
    const auto backward = [&](ConsolePosition at) -> std::optional<ConsoleMatch> {
        for (qint64 line = std::min(at.line, end - 1); line >= begin; --line) {
            const QString& t = _state.line(line).text;
            const qsizetype limit = (line == at.line ? at.column : t.size()) - text.size();
            if (limit < 0)
                continue;
            const qsizetype i = t.lastIndexOf(text, limit, Qt::CaseInsensitive);
            if (i >= 0)
                return ConsoleMatch{line, i, text.size()};
        }
        return std::nullopt;
    };
    const ConsolePosition from =
        backwards || refine ? _output->selectionStart() : _output->selectionEnd();
    std::optional<ConsoleMatch> match = backwards ? backward(from) : forward(from);
    if (!match) // round the end
        match = backwards ? backward({end, 0}) : forward({begin, 0});
    if (match) {
        _output->setSelection({match->line, match->start},
                              {match->line, match->start + match->length});
        _output->ensureVisible(match->line);
    }
    return int(_marks.size());
}

void ConsoleView::clearFind() {
    _findText.clear();
    _marks.clear();
    _searchFrom = {};
    _output->viewport()->update();
}

void ConsoleView::highlight() {
    _marks.clear();
    _searchFrom = {_state.begin(), 0};
    highlightNew();
}

// Only the output after the last search is searched: new lines as they come, or, once the
// marks are full and the first ones fall off the front, the lines after the last mark.
void ConsoleView::highlightNew() {
    const qint64 begin = _state.begin(), end = _state.end();
    while (!_marks.empty() && _marks.front().line < begin)
        _marks.pop_front();
    if (_marks.size() < size_t(maxHighlights)) {
        const ConsolePosition from = std::max(_searchFrom, ConsolePosition{begin, 0});
        for (qint64 line = from.line; line < end && _marks.size() < size_t(maxHighlights); ++line) {
            const QString& t = _state.line(line).text;
            qsizetype i =
                t.indexOf(_findText, line == from.line ? from.column : 0, Qt::CaseInsensitive);
            for (; i >= 0; i = t.indexOf(_findText, i + _findText.size(), Qt::CaseInsensitive)) {
                _marks.push_back({line, i, _findText.size()});
                if (_marks.size() >= size_t(maxHighlights))
                    break;
            }
        }
        _searchFrom =
            _marks.size() < size_t(maxHighlights)
                ? ConsolePosition{end, 0}
                : ConsolePosition{_marks.back().line, _marks.back().start + _marks.back().length};
    }
    _output->viewport()->update();
}

void ConsoleView::placeMarker() {
    const QSize size = _marker->sizeHint();
    _marker->setGeometry((width() - size.width()) / 2, height() - size.height() - 12, size.width(),
                         size.height());
    _marker->raise();
}

void ConsoleView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeMarker();
}

void ConsoleView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette::consoleBackground());
    p.setPen(QPen(palette::hairline(), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}
