#pragma once

#include "app_export.h"
#include "ui/accessible.h"
#include "ui/pages/server/console_text.h"
#include "view_state/console_find.h"
#include "view_state/console_state.h"

#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QTextCharFormat>
#include <QTextLayout>
#include <QTimer>

#include <deque>

// The output itself: a scroll area over the state's lines, drawn by the text engine straight
// from the state. The scroll bar counts lines; the wheel and the keys move by wrapped rows, so a
// line taller than the pane can still be read. Selection, copy and find marks are kept as line
// numbers and columns, and go with their lines when those fall off the front.
class VANTOR_APP_EXPORT ConsoleOutput : public QAbstractScrollArea, public a11y::Control {
    Q_OBJECT
public:
    static constexpr int kMargin = 10;

    explicit ConsoleOutput(const ConsoleState& state, QWidget* parent = nullptr);
    ~ConsoleOutput() override;

    // What the pane says while there is no output.
    void setPlaceholder(const QString& text);
    const QString& placeholder() const { return _placeholder; }
    bool showsPlaceholder() const { return _state.isEmpty(); }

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
    void selectAll();
    void copy() const;

    // Find marks, drawn behind the text; owned by the caller, in output order.
    void setMarks(const std::deque<ConsoleMatch>* marks);

    // What is drawn where, in viewport coordinates.
    qint64 lineAt(QPoint point) const; // -1: no line there
    ConsolePosition positionAt(QPoint point) const;
    QRect lineRect(qint64 line) const; // empty when the line is not in view
    int rowsOf(qint64 line) const { return _text.rowsOf(line); }
    QTextCharFormat formatAt(qint64 line, qsizetype column) const {
        return _text.formatAt(line, column);
    }
    // The kept output as drawn, and by offsets into it.
    const ConsoleText& text() const { return _text; }

    QAccessibleInterface* makeAccessible() override;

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
    ConsoleRow top() const;
    void scrollRows(int rows);
    void setTop(ConsoleRow top);
    void syncBar();
    void clampSelection();
    void extendSelection(QPoint point);
    void dragScroll();
    void selectWordAt(ConsolePosition at);
    void selectLineAt(ConsolePosition at);
    QList<QTextLayout::FormatRange> overlaysOf(qint64 line) const;

    const ConsoleState& _state;
    ConsoleText _text;
    QString _placeholder;
    const std::deque<ConsoleMatch>* _marks = nullptr;
    ConsoleRow _top;
    bool _follow = true;
    bool _stale = false; // the state changed while out of sight
    bool _adjusting = false;
    ConsolePosition _anchor, _cursor;
    bool _dragging = false;
    QPoint _dragPoint;
    QTimer _dragTimer;
    QElapsedTimer _sinceDoubleClick;
    QPoint _doubleClickPoint;
    int _wheelPending = 0;
};
