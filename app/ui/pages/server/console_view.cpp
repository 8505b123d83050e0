#include "ui/pages/server/console_view.h"

#include "theme.h"
#include "ui/pages/server/console_state.h"

#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {

constexpr char16_t lineBreak = 0x2029; // the document's block separator
constexpr char16_t invisible = 0x2060; // word joiner: no glyph, no break opportunity
constexpr char16_t replacement = 0xFFFD;
constexpr int fontPixelSize = 13;

class Pane : public QPlainTextEdit {
public:
    explicit Pane(ConsoleView* owner) : QPlainTextEdit(owner), _owner(owner) {}

protected:
    QMimeData* createMimeDataFromSelection() const override {
        auto* mime = new QMimeData;
        mime->setText(_owner->selectedText());
        return mime;
    }

private:
    ConsoleView* _owner;
};

} // namespace

QString ConsoleView::displayForm(QStringView received) {
    QString out(received.size(), Qt::Uninitialized);
    char16_t* o = reinterpret_cast<char16_t*>(out.data());
    for (QChar c : received) {
        char16_t u = c.unicode();
        switch (u) {
        case u'\n':
            u = lineBreak;
            break;
        case u'\r': // the document would break the line here; a lone CR shows nothing
            u = invisible;
            break;
        case 0xFDD0: // the document's frame markers
        case 0xFDD1:
            u = replacement;
            break;
        default:
            break;
        }
        *o++ = u;
    }
    return out;
}

ConsoleView::ConsoleView(const ConsoleState& state, QWidget* parent)
    : QWidget(parent), _state(state) {
    _edit = new Pane(this);
    _edit->setObjectName(QStringLiteral("consoleOutput"));
    _edit->setReadOnly(true);
    // Selected with the mouse; Ctrl+A and Ctrl+C still work. Keyboard selection would draw a
    // caret, and placing it costs a shaping pass over the last line on every frame.
    _edit->setTextInteractionFlags(Qt::TextSelectableByMouse);
    _edit->setUndoRedoEnabled(false); // undo history would grow with every trimmed character
    _edit->document()->setDocumentMargin(10);
    _edit->setFrameShape(QFrame::NoFrame);
    _edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    _edit->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    _edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _edit->setFont(VantorTheme::consoleFont(fontPixelSize));
    _edit->setTabStopDistance(8 * _edit->fontMetrics().horizontalAdvance(QLatin1Char(' ')));

    QPalette pal = _edit->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        pal.setColor(group, QPalette::Base, palette::consoleBackground());
        pal.setColor(group, QPalette::Window, palette::consoleBackground());
        pal.setColor(group, QPalette::Text, palette::consoleText());
        pal.setColor(group, QPalette::Highlight, palette::withAlpha(palette::primary(), 0x73));
        pal.setColor(group, QPalette::HighlightedText, palette::text());
    }
    _edit->setPalette(pal);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1); // room for the hairline border
    layout->setSpacing(0);
    layout->addWidget(_edit);

    QScrollBar* bar = _edit->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) {
        if (!_adjusting)
            _distance = bar->maximum() - value;
    });
    // Relayout, resizes and edits move the range; the view keeps its distance from the bottom.
    connect(bar, &QScrollBar::rangeChanged, this, [this] {
        if (!_adjusting)
            keepDistance();
    });

    _frame.setSingleShot(true);
    _frame.setTimerType(Qt::PreciseTimer);
    connect(&_frame, &QTimer::timeout, this, &ConsoleView::sync);
    sync();
}

ConsoleView::~ConsoleView() = default;

void ConsoleView::stateChanged() {
    if (_frame.isActive())
        return;
    const qint64 since = _sinceSync.isValid() ? _sinceSync.elapsed() : kFrameMs;
    _frame.start(int(std::max<qint64>(0, kFrameMs - since)));
}

void ConsoleView::keepDistance() {
    QScrollBar* bar = _edit->verticalScrollBar();
    const bool was = std::exchange(_adjusting, true);
    bar->setValue(std::max(bar->minimum(), bar->maximum() - _distance));
    _adjusting = was;
}

void ConsoleView::sync() {
    _frame.stop();
    QTextDocument* doc = _edit->document();
    const bool was = std::exchange(_adjusting, true);

    if (_state.isEmpty()) {
        if (!_placeholder) {
            _edit->setPlainText(ConsoleState::waitingText());
            _placeholder = true;
        }
        _adjusting = was;
        keepDistance();
        _sinceSync.start();
        return;
    }

    // Drop what fell off the front and append what is new in one edit block: the layout then
    // sees one change and lays a block out once, where separate edits would lay out the last
    // block (with a long unbroken line, all of it) after each of them.
    QTextCursor cursor(doc);
    cursor.beginEditBlock();
    if (_placeholder) {
        cursor.select(QTextCursor::Document);
        cursor.removeSelectedText();
        _placeholder = false;
        _docBegin = _docEnd = _state.begin();
    }

    const qint64 drop = std::min(_state.begin(), _docEnd) - _docBegin;
    if (drop > 0) {
        cursor.setPosition(0);
        cursor.setPosition(int(drop), QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
    _docBegin = std::max(_docBegin, _state.begin());
    _docEnd = std::max(_docEnd, _docBegin);
    if (_docEnd < _state.end()) {
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(displayForm(_state.textFrom(_docEnd)));
        _docEnd = _state.end();
    }
    cursor.endEditBlock();

    _adjusting = was;
    keepDistance();
    // Counted from the end of the edit, so that a costly layout (a long unbroken line) cannot
    // take up the whole frame and starve the socket.
    _sinceSync.start();
}

QString ConsoleView::selectedText() {
    sync(); // the selection follows the edit, and the state still holds all that it covers
    const QTextCursor cursor = _edit->textCursor();
    if (_placeholder)
        return cursor.selectedText();
    return _state.textBetween(_docBegin + cursor.selectionStart(),
                              _docBegin + cursor.selectionEnd());
}

void ConsoleView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette::consoleBackground());
    p.setPen(QPen(palette::hairline(), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}
