#pragma once

#include "app_export.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

class ConsoleState;
class QPlainTextEdit;

// The console's output pane: selectable text in the console colours, anchored at the bottom.
//
// It mirrors a ConsoleState. After the state changes, call stateChanged(): the pane catches up
// at most once per frame, dropping from the front of its document what fell out of the window
// and appending what is new, so a flood of output costs one small edit per frame rather than a
// rebuild per piece.
class VANTOR_APP_EXPORT ConsoleView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kFrameMs = 16;

    explicit ConsoleView(const ConsoleState& state, QWidget* parent = nullptr);
    ~ConsoleView() override;

    void stateChanged();
    // Catches up at once; the frame timer calls it.
    void sync();

    QPlainTextEdit* textArea() const { return _edit; }
    // In lines, as the vertical scroll bar counts them; 0 at the bottom.
    int distanceFromBottom() const { return _distance; }

    // The document holds one character for every character received, so positions map 1:1 and
    // a copy hands out the exact text. A line feed becomes the document's block separator; a
    // carriage return, which the document would turn into a second line break, shows as nothing
    // (so CR LF breaks the line once); the document's frame markers show as U+FFFD.
    static QString displayForm(QStringView received);

    // The exact received text of the selection (the placeholder copies as shown).
    QString selectedText();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void keepDistance();

    const ConsoleState& _state;
    QPlainTextEdit* _edit = nullptr;
    QTimer _frame;
    QElapsedTimer _sinceSync;
    bool _placeholder = false;
    qint64 _docBegin = 0; // the stretch of the state's stream that the document holds
    qint64 _docEnd = 0;
    int _distance = 0;
    bool _adjusting = false;
};
