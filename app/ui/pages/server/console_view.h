#pragma once

#include "app_export.h"
#include "core/ansi_text.h"
#include "core/heap.h"

#include <QElapsedTimer>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>
#include <QWidget>

#include <deque>
#include <utility>

class ConsoleState;
class QPlainTextEdit;
class QPushButton;

// The console's output pane: selectable, wrapping text in the console colours.
//
// It mirrors a ConsoleState: after the state changes, call stateChanged(). The pane catches up
// at most once per frame, appending the new lines in one edit; the document keeps as many lines
// as the state, dropping the oldest itself, so memory stays flat however long the server talks.
// A catch-up that runs long stops and goes on in the next turn of the event loop, so a flood of
// output never freezes the window. Scrolled to the bottom, the pane follows new output; scrolled
// up, it stays on the lines in view and offers a "new output below" marker instead.
class VANTOR_APP_EXPORT ConsoleView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kFrameMs = 16;
    static constexpr int kSliceMs = 3; // the longest single catch-up

    explicit ConsoleView(const ConsoleState& state, QWidget* parent = nullptr);
    ~ConsoleView() override;

    void stateChanged();
    // Catches up at once, however long it takes.
    void sync();

    QPlainTextEdit* textArea() const { return _edit; }
    bool atBottom() const;
    void scrollToBottom();
    // The "new output below" marker (object name "newOutputMarker").
    QPushButton* marker() const { return _marker; }

    // Find: selects the next (or previous) match after the selection, wrapping around, and
    // highlights every match in the kept output (the first 2,000). New output is searched as it
    // comes; matches that fall off the front go. Returns the number of matches; 0 clears.
    // `refine`: the text grew while typing; the match may stay where the selection starts.
    int find(const QString& text, bool backwards = false, bool refine = false);
    void clearFind();

    // What a text of that style looks like in the pane.
    static QTextCharFormat formatFor(const ansi::Style& style);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void catchUp(bool all);
    const QTextCharFormat& cachedFormat(const ansi::Style& style);
    void placeMarker();
    void highlight();
    void highlightNew();

    const ConsoleState& _state;
    heap::KeepLargeBlocks _keepBlocks;
    QPlainTextEdit* _edit = nullptr;
    QPushButton* _marker = nullptr;
    QTimer _frame;
    QElapsedTimer _sinceSync;
    bool _placeholder = false;
    bool _empty = true;  // the document holds no output line yet
    qint64 _docEnd = 0;  // the number after the last line in the document
    bool _follow = true; // at the bottom: new output scrolls into view
    bool _adjusting = false;
    QString _findText;
    QList<QTextEdit::ExtraSelection> _marks;
    QTextCursor _searchFrom; // where the search for more matches goes on
    std::deque<std::pair<ansi::Style, QTextCharFormat>> _formats; // stable references
};
