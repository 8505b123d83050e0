/*
 * Shows console lines in a scrolling pane and handles following, selection, find marks, keys and
 * mouse. The lines stay in the shared state and the text engine works out wrapping and geometry;
 * the pane itself remembers the row on top, the two ends of the selection and a few flags.
 * Scrolling by bar, wheel, keys or drag ends in setTop(), which limits the position, moves the bar
 * and decides whether the pane follows new output. After the state changes, refresh() has to run
 * to repair positions whose lines are gone; while hidden it puts off the layout until the pane is
 * shown.
 */
#include "ui/pages/server/console_output.h"

#include "theme.h"
#include "ui/controls/focus_ring.h"
#include "ui/pages/server/console_accessible.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>
#include <QWheelEvent>

#include <algorithm>
#include <utility>

namespace {

constexpr int fontPixelSize = 13;

bool isWordChar(QChar c) {
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

} // namespace

ConsoleOutput::ConsoleOutput(const ConsoleState& state, QWidget* parent)
    : QAbstractScrollArea(parent),
      _state(state),
      _text(state, *viewport(), kMargin),
      _placeholder(ConsoleState::waitingText()) {
    setObjectName(QStringLiteral("consoleOutput"));
    setAccessibleName(QStringLiteral("Console output"));
    setFocusPolicy(Qt::StrongFocus);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setCursor(Qt::IBeamCursor);
    // paintEvent() fills the background itself.
    viewport()->setAutoFillBackground(false);
    setFont(VantorTheme::consoleFont(fontPixelSize));
    _text.setFont(font());

    QScrollBar* bar = verticalScrollBar();
    bar->setSingleStep(1);
    connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) {
        if (_adjusting)
            return;
        // The bar counts lines; at its end the pane is at the very bottom.
        setTop(value >= bar->maximum() ? _text.last() : ConsoleRow{_state.begin() + value, 0});
    });

    _dragTimer.setInterval(50);
    connect(&_dragTimer, &QTimer::timeout, this, &ConsoleOutput::dragScroll);
}

ConsoleOutput::~ConsoleOutput() = default;

// The text is stored even while output is showing, but the repaint and the accessibility event are
// needed only when the placeholder is what the pane shows.
void ConsoleOutput::setPlaceholder(const QString& text) {
    if (text == _placeholder)
        return;
    _placeholder = text;
    if (!showsPlaceholder())
        return;
    viewport()->update();
    if (QAccessible::isActive()) {
        QAccessibleEvent changed(this, QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&changed);
    }
}

// Lines may have fallen off the front since the last refresh; what was on top then is gone.
ConsoleRow ConsoleOutput::top() const {
    return _top.line < _state.begin() ? _text.first() : _top;
}

bool ConsoleOutput::atBottom() const {
    return top() >= _text.last();
}

void ConsoleOutput::syncBar() {
    QScrollBar* bar = verticalScrollBar();
    const bool was = std::exchange(_adjusting, true);
    const qint64 last = _text.last().line - _state.begin();
    bar->setRange(0, int(last));
    bar->setPageStep(_text.pageRows());
    bar->setValue(int(_top.line - _state.begin()));
    _adjusting = was;
}

void ConsoleOutput::setTop(ConsoleRow top) {
    // A wider pane wraps the top line into fewer rows than it had.
    if (top.line >= _state.begin() && top.line < _state.end())
        top.row = std::min(top.row, _text.rowsOf(top.line) - 1);
    const ConsoleRow bottom = _text.last();
    // std::clamp needs its upper limit not to be below the lower one, which the std::max
    // guarantees.
    top = std::clamp(top, _text.first(), std::max(bottom, _text.first()));
    // Following is derived from the position reached, so coming to the bottom by any route turns
    // it on and moving up turns it off.
    const bool follow = top >= bottom;
    _top = top;
    syncBar();
    viewport()->update();
    // Emitted last and only on a change, when the top row and the bar already agree.
    if (follow != std::exchange(_follow, follow))
        Q_EMIT followChanged(follow);
}

void ConsoleOutput::refresh() {
    // Set directly, not through setTop(), which would recompute _follow before the last line of
    // this method has used it.
    if (_top.line < _state.begin())
        _top = _text.first();
    clampSelection();
    // Out of sight (another tab in front) nothing is laid out: that waits until it shows.
    _stale = !isVisible();
    if (_stale)
        return;
    _text.trim(_top);
    // _follow still tells whether the reader was at the bottom before the new output came, so a
    // follower moves to the new end and anyone else keeps their top row.
    setTop(_follow ? _text.last() : _top);
}

void ConsoleOutput::showEvent(QShowEvent* event) {
    QAbstractScrollArea::showEvent(event);
    if (_stale)
        refresh();
}

void ConsoleOutput::scrollToBottom() {
    setTop(_text.last());
}

void ConsoleOutput::scrollRows(int n) {
    if (_state.isEmpty())
        return;
    setTop(_text.moved(top(), n));
}

void ConsoleOutput::ensureVisible(qint64 line) {
    if (_state.isEmpty())
        return;
    // end() is one past the last line, hence the - 1.
    line = std::clamp(line, _state.begin(), _state.end() - 1);
    const ConsoleRow now = top();
    // The line is shown from its first row when it lies above the view, when it is the top line
    // with its start cut off, or when it fills the pane or more.
    if (line < now.line || (line == now.line && now.row > 0) ||
        _text.rowsOf(line) >= _text.pageRows()) {
        setTop({line, 0});
        return;
    }
    const ConsoleRow ending = _text.topEndingAt(line);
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

// The two ends may come in either order, and out-of-range positions are brought into the kept
// output.
void ConsoleOutput::setSelection(ConsolePosition anchor, ConsolePosition cursor) {
    _anchor = anchor;
    _cursor = cursor;
    clampSelection();
    viewport()->update();
}

void ConsoleOutput::clampSelection() {
    const ConsolePosition first{_state.begin(), 0};
    const ConsolePosition last = _state.isEmpty() ? first : _text.endPosition();
    for (ConsolePosition* p : {&_anchor, &_cursor}) {
        *p = std::clamp(*p, first, std::max(first, last));
        if (!_state.isEmpty())
            p->column = std::min(p->column, _state.line(p->line).text.size());
    }
}

QString ConsoleOutput::selectedText() const {
    return hasSelection() ? _text.textBetween(selectionStart(), selectionEnd()) : QString();
}

void ConsoleOutput::selectAll() {
    if (_state.isEmpty())
        return;
    setSelection({_state.begin(), 0}, _text.endPosition());
}

// With nothing selected the clipboard keeps what it had.
void ConsoleOutput::copy() const {
    if (hasSelection())
        QGuiApplication::clipboard()->setText(selectedText());
}

// In "foo_1 = 2", column 2 selects columns 0 to 5, "foo_1"; column 5, a space, selects that one
// character; a column past the text selects nothing. The line must be a kept one, so callers rule
// out empty output first.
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

// Just the pointer is kept: the deque must live until another is set, and null turns the marks
// off.
void ConsoleOutput::setMarks(const std::deque<ConsoleMatch>* marks) {
    _marks = marks;
    viewport()->update();
}

// ---- geometry ----

qint64 ConsoleOutput::lineAt(QPoint point) const {
    // These lookups use top() rather than _top, so they stay valid between lines falling off the
    // front and the next refresh().
    return _text.lineAt(top(), point.y());
}

ConsolePosition ConsoleOutput::positionAt(QPoint point) const {
    return _text.positionAt(top(), point);
}

QRect ConsoleOutput::lineRect(qint64 line) const {
    return _text.lineRect(top(), line);
}

// ---- painting and input ----

QList<QTextLayout::FormatRange> ConsoleOutput::overlaysOf(qint64 line) const {
    QList<QTextLayout::FormatRange> out;
    if (_marks && !_marks->empty()) {
        QTextCharFormat mark;
        mark.setBackground(palette::withAlpha(palette::transition(), 0x55));
        // The marks are in output order, so a binary search finds the line's first one and the
        // loop stops at the next line.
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
            // A selection ending at column 0 marks nothing on its last line.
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
        p.drawText(QRect(kMargin, kMargin, int(_text.width()), viewport()->height()),
                   Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, _placeholder);
    } else {
        _text.draw(p, top(), area, [this](qint64 line) { return overlaysOf(line); });
        // Scrolling through long lines lays out more than any refresh trims.
        if (_text.overBudget())
            _text.trim(_top);
    }
    // Drawn last so that the text does not cover the ring.
    if (hasFocus())
        focus::drawRing(p, QRectF(viewport()->rect()), 0);
}

void ConsoleOutput::scrollContentsBy(int, int) {
    // The bar's own signal moves the pane (see the constructor); a scroll by pixels would not
    // know where wrapped rows begin.
}

bool ConsoleOutput::event(QEvent* event) {
    // Accepting the override makes Qt deliver these keys to keyPressEvent() as ordinary presses,
    // instead of firing a window shortcut bound to the same keys.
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
    // A new size changes the wrapping and the page, so the top row is worked out again; a
    // following pane stays at the bottom.
    refresh();
}

void ConsoleOutput::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        // The text engine keeps its own font, which has to change before refresh() measures rows
        // with it.
        _text.setFont(font());
        refresh();
    }
}

void ConsoleOutput::wheelEvent(QWheelEvent* event) {
    if (event->modifiers() & Qt::ControlModifier) {
        // Ignored, so a wheel turn with Ctrl held passes on to the parent widget.
        event->ignore();
        return;
    }
    _wheelPending += event->angleDelta().y(); // a high-resolution wheel sends parts of a notch
    // 120 units make one notch. Three events of 50 add up to 150: one notch is scrolled and 30 is
    // left for the next event. Division rounds toward zero, so both directions behave alike.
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
        // One row less than a page keeps a row of the old view for orientation, and a very low
        // pane still moves by one.
        scrollRows(-std::max(1, _text.pageRows() - 1));
        return;
    case Qt::Key_PageDown:
        scrollRows(std::max(1, _text.pageRows() - 1));
        return;
    case Qt::Key_Up:
        scrollRows(-1);
        return;
    case Qt::Key_Down:
        scrollRows(1);
        return;
    case Qt::Key_Home:
        setTop(_text.first());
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
        // Cleared so that a fourth click counts as a plain press. Returning before _dragging is
        // set keeps small movements from changing the selected line.
        _sinceDoubleClick.invalidate();
        selectLineAt(at);
        return;
    }
    // Shift keeps the old anchor and moves the other end to the click.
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
    // A pointer held still outside the pane sends no move events, so the timer keeps the scrolling
    // going until it comes back or the button is released.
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
    // On platforms with a separate mouse selection, such as X11, selected text becomes available
    // for middle-click pasting; the ordinary clipboard is untouched.
    if (hasSelection() && clipboard->supportsSelection())
        clipboard->setText(selectedText(), QClipboard::Selection);
}

void ConsoleOutput::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || _state.isEmpty())
        return;
    selectWordAt(positionAt(event->position().toPoint()));
    // Time and place are kept for mousePressEvent(), which uses them to recognise a third click.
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
    const int rowHeight = _text.rowHeight();
    // The further out the pointer, the faster the scroll. With rows 16 high and a pane 300 high, y
    // = -1 gives -1, y = -40 gives -3, y = 300 gives 1 and y = 350 gives 4; the limit is 10 rows
    // each tick.
    const int rows = y < 0 ? -1 - (-y / rowHeight) : 1 + (y - viewport()->height()) / rowHeight;
    scrollRows(std::clamp(rows, -10, 10));
    // The text has moved under a resting pointer, so the selection is extended to what now lies
    // there.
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
    // exec() runs its own event loop, so output may arrive while the menu is open; Copy takes the
    // selection as it stands when chosen.
    menu.exec(event->globalPos());
}

void ConsoleOutput::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    // The focus ring is part of the viewport's painting, so gaining or losing focus needs a
    // repaint.
    viewport()->update();
}

void ConsoleOutput::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

QAccessibleInterface* ConsoleOutput::makeAccessible() {
    return consoleOutputAccessible(this);
}
