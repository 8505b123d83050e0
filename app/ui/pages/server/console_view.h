#pragma once

#include "app_export.h"
#include "ui/accessible.h"
#include "ui/pages/server/console_output.h"
#include "view_state/console_find.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <deque>

class ConsoleState;
class QPushButton;

// The console's output pane: the output in its frame, the "new output below" marker and find.
//
// It mirrors a ConsoleState: after the state changes, call stateChanged(). The pane catches up
// at most once per frame. Scrolled to the bottom, it follows new output; scrolled up, it stays
// on the lines in view and offers a "new output below" marker instead.
class VANTOR_APP_EXPORT ConsoleView : public QWidget, public a11y::Control {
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
    // What the pane says while there is no output (at first "Waiting for console…").
    void setPlaceholder(const QString& text) { _output->setPlaceholder(text); }
    // What the pane shows: the placeholder, or the kept lines joined by "\n".
    QString shownText() const;

    // Find: selects the next (or previous) match after the selection, wrapping around, and
    // highlights every match in the kept output (the first 2,000). Returns the number of
    // highlighted matches; an empty text clears. `refine`: the text grew while typing; the match
    // may stay where the selection starts.
    int find(const QString& text, bool backwards = false, bool refine = false);
    void clearFind();
    const std::deque<ConsoleMatch>& matches() const { return _find.matches(); }

    QAccessibleInterface* makeAccessible() override;

Q_SIGNALS:
    // Once per catch-up (tests count them).
    void caughtUp();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void catchUp();
    void placeMarker();

    const ConsoleState& _state;
    ConsoleFind _find;
    ConsoleOutput* _output = nullptr;
    QPushButton* _marker = nullptr;
    QTimer _frame;
    QElapsedTimer _sinceSync;
    qint64 _seen = 0; // the number after the last line caught up with
};
