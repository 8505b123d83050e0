#pragma once

#include "app_export.h"
#include "core/ansi_text.h"

#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QTextCharFormat>
#include <QTextLayout>
#include <QTimer>
#include <QWidget>

#include <compare>
#include <deque>
#include <memory>
#include <unordered_map>
#include <utility>

class ConsoleState;
class QAccessibleInterface;
class QPushButton;

// A place in the output: a line by its number in the whole output, and a column of its text.
struct ConsolePosition {
    qint64 line = 0;
    qsizetype column = 0;
    friend auto operator<=>(const ConsolePosition&, const ConsolePosition&) = default;
};

// A stretch of one line: a find match.
struct ConsoleMatch {
    qint64 line = 0;
    qsizetype start = 0;
    qsizetype length = 0;
    friend bool operator==(const ConsoleMatch&, const ConsoleMatch&) = default;
};

// The output itself. It draws the lines in view straight from the state, laying out only those,
// so the cost of a frame does not grow with the scrollback or with how fast the server talks.
// The scroll bar counts lines; the wheel and the keys move by wrapped rows, so a line taller
// than the pane can still be read. Selection, copy and find marks are kept as line numbers and
// columns, and go with their lines when those fall off the front.
class VANTOR_APP_EXPORT ConsoleOutput : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr int kMargin = 10;

    explicit ConsoleOutput(const ConsoleState& state, QWidget* parent = nullptr);
    ~ConsoleOutput() override;

    // After the state changed: the reader stays on the lines in view, or at the bottom.
    void refresh();
    bool following() const { return _follow; }
    bool atBottom() const;
    void scrollToBottom();
    // Scrolls the least needed to bring the line into view.
    void ensureVisible(qint64 line);

    bool hasSelection() const { return _anchor != _cursor; }
    ConsolePosition selectionStart() const;
    ConsolePosition selectionEnd() const;
    void setSelection(ConsolePosition anchor, ConsolePosition cursor);
    QString selectedText() const;
    QString textBetween(ConsolePosition from, ConsolePosition to) const;
    void selectAll();
    // Just after the last character of the newest line; the state must not be empty.
    ConsolePosition endPosition() const;
    void copy() const;

    // Find marks, drawn behind the text; owned by the caller, in output order.
    void setMarks(const std::deque<ConsoleMatch>* marks);

    // What is drawn where, in viewport coordinates.
    qint64 lineAt(QPoint point) const; // -1: no line there
    ConsolePosition positionAt(QPoint point) const;
    QRect lineRect(qint64 line) const; // empty when the line is not in view
    int rowsOf(qint64 line) const;     // how many rows the line wraps into
    QTextCharFormat formatAt(qint64 line, qsizetype column) const;
    // A kept line as drawn: characters that would break it show as the replacement character.
    QString shownText(qint64 line) const;

    // The kept output as one text, lines joined by "\n", and offsets into it (for assistive
    // technology, which reads text by offsets).
    QString plainText() const;
    qsizetype characterCount() const;
    qsizetype offsetOf(ConsolePosition position) const;
    ConsolePosition positionOf(qsizetype offset) const;

Q_SIGNALS:
    void followChanged(bool following);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Top {
        qint64 line = 0;
        int row = 0; // rows of that line above the pane
        friend auto operator<=>(const Top&, const Top&) = default;
    };

    QTextLayout& layoutOf(qint64 line) const;
    const QTextCharFormat& cachedFormat(const ansi::Style& style) const;
    qreal textWidth() const;
    int visibleRows() const;
    Top top() const;
    Top bottomTop() const; // where the top is when the last line ends the pane
    Top topEndingAt(qint64 line) const;
    void scrollRows(int rows);
    void setTop(Top top);
    void syncBar();
    void resetLayouts() const;
    void trimLayouts();
    void clampSelection();
    void extendSelection(QPoint point);
    void dragScroll();
    void selectWordAt(ConsolePosition at);
    void selectLineAt(ConsolePosition at);
    QList<QTextLayout::FormatRange> overlaysOf(qint64 line) const;

    const ConsoleState& _state;
    const std::deque<ConsoleMatch>* _marks = nullptr;
    Top _top;
    bool _follow = true;
    bool _stale = false; // the state changed while out of sight
    bool _adjusting = false;
    int _rowHeight = 16;
    ConsolePosition _anchor, _cursor;
    bool _dragging = false;
    QPoint _dragPoint;
    QTimer _dragTimer;
    QElapsedTimer _sinceDoubleClick;
    QPoint _doubleClickPoint;
    int _wheelPending = 0;
    mutable std::unordered_map<qint64, std::unique_ptr<QTextLayout>> _layouts;
    mutable qreal _layoutWidth = -1;                                      // of the text in _layouts
    mutable qsizetype _layoutChars = 0;                                   // in _layouts
    mutable std::deque<std::pair<ansi::Style, QTextCharFormat>> _formats; // stable references
    mutable std::vector<qsizetype> _offsets; // start of each kept line in plainText()
    mutable qint64 _offsetsBegin = -1, _offsetsEnd = -1;
};

// The console's output pane: the output in its frame, the "new output below" marker and find.
//
// It mirrors a ConsoleState: after the state changes, call stateChanged(). The pane catches up
// at most once per frame. Scrolled to the bottom, it follows new output; scrolled up, it stays
// on the lines in view and offers a "new output below" marker instead.
class VANTOR_APP_EXPORT ConsoleView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kFrameMs = 16;

    explicit ConsoleView(const ConsoleState& state, QWidget* parent = nullptr);
    ~ConsoleView() override;

    void stateChanged();
    // Catches up at once.
    void sync();

    ConsoleOutput* output() const { return _output; }
    bool atBottom() const { return _output->atBottom(); }
    void scrollToBottom();
    // The "new output below" marker (object name "newOutputMarker").
    QPushButton* marker() const { return _marker; }
    // What the pane shows: the placeholder, or the kept lines joined by "\n".
    QString shownText() const;

    // Find: selects the next (or previous) match after the selection, wrapping around, and
    // highlights every match in the kept output (the first 2,000). New output is searched as it
    // comes; matches that fall off the front go. Returns the number of matches; 0 clears.
    // `refine`: the text grew while typing; the match may stay where the selection starts.
    // Matching ignores case, within a line.
    int find(const QString& text, bool backwards = false, bool refine = false);
    void clearFind();
    const std::deque<ConsoleMatch>& matches() const { return _marks; }

Q_SIGNALS:
    // Once per catch-up (tests count them).
    void caughtUp();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void catchUp();
    void placeMarker();
    void highlight();
    void highlightNew();

    const ConsoleState& _state;
    ConsoleOutput* _output = nullptr;
    QPushButton* _marker = nullptr;
    QTimer _frame;
    QElapsedTimer _sinceSync;
    qint64 _seen = 0; // the number after the last line caught up with
    QString _findText;
    std::deque<ConsoleMatch> _marks;
    ConsolePosition _searchFrom; // where the search for more matches goes on
};

// What assistive technology reads of the output: a terminal's text.
VANTOR_APP_EXPORT QAccessibleInterface* consoleOutputAccessible(ConsoleOutput* output);
