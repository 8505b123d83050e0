#include "ui/pages/server/console_view.h"

#include "core/turn_budget.h"
#include "theme.h"
#include "ui/controls/focus_ring.h"
#include "ui/pages/server/console_state.h"

#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {

constexpr int fontPixelSize = 13;
constexpr int maxHighlights = 2000;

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

bool isStructural(char16_t u) {
    return u == 0x2028 || u == 0x2029 || u == 0xFDD0 || u == 0xFDD1;
}

// Characters the document would take for structure show as the replacement character, so that
// one output line stays one block. Nearly every line has none and is appended as it is.
void appendDisplayForm(QString& out, QStringView text) {
    const qsizetype at = out.size();
    out += text;
    if (std::none_of(text.begin(), text.end(), [](QChar c) { return isStructural(c.unicode()); }))
        return;
    for (qsizetype i = at; i < out.size(); ++i) {
        if (isStructural(out[i].unicode()))
            out[i] = QChar(0xFFFD);
    }
}

// Lets the view read which block is at the top, and shows the focus ring over the text when Tab
// has brought the keyboard here (Page Up/Down then scroll, Ctrl+A and Ctrl+C copy).
class Pane : public QPlainTextEdit {
public:
    using QPlainTextEdit::firstVisibleBlock;
    using QPlainTextEdit::QPlainTextEdit;

protected:
    void paintEvent(QPaintEvent* event) override {
        QPlainTextEdit::paintEvent(event);
        if (hasFocus()) {
            QPainter p(viewport());
            focus::drawRing(p, QRectF(viewport()->rect()), 0);
        }
    }
    void focusInEvent(QFocusEvent* event) override {
        QPlainTextEdit::focusInEvent(event);
        viewport()->update();
    }
    void focusOutEvent(QFocusEvent* event) override {
        QPlainTextEdit::focusOutEvent(event);
        viewport()->update();
    }
};

} // namespace

QTextCharFormat ConsoleView::formatFor(const ansi::Style& style) {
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

ConsoleView::ConsoleView(const ConsoleState& state, QWidget* parent)
    : QWidget(parent), _state(state) {
    _edit = new Pane(this);
    _edit->setObjectName(QStringLiteral("consoleOutput"));
    _edit->setAccessibleName(QStringLiteral("Console output"));
    _edit->setReadOnly(true);
    // Selected with the mouse; Ctrl+A and Ctrl+C still work. Keyboard selection would draw a
    // caret, and placing it costs a shaping pass over the last line on every frame.
    _edit->setTextInteractionFlags(Qt::TextSelectableByMouse);
    _edit->setFocusPolicy(Qt::StrongFocus);
    _edit->setTabChangesFocus(true);
    _edit->setUndoRedoEnabled(false); // undo history would grow with every trimmed line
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

    QScrollBar* bar = _edit->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, [this] {
        if (_adjusting)
            return;
        _follow = atBottom();
        if (_follow)
            _marker->hide();
    });
    // Relayouts and resizes move the range; a pane that follows stays at the bottom.
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar] {
        if (_follow && !_adjusting) {
            const bool was = std::exchange(_adjusting, true);
            bar->setValue(bar->maximum());
            _adjusting = was;
        }
    });

    _frame.setSingleShot(true);
    _frame.setObjectName(QStringLiteral("consoleCatchUp"));
    _frame.setTimerType(Qt::PreciseTimer);
    connect(&_frame, &QTimer::timeout, this, [this] { catchUp(false); });
    sync();
}

ConsoleView::~ConsoleView() = default;

bool ConsoleView::atBottom() const {
    const QScrollBar* bar = _edit->verticalScrollBar();
    return bar->value() >= bar->maximum();
}

void ConsoleView::scrollToBottom() {
    _follow = true;
    _marker->hide();
    QScrollBar* bar = _edit->verticalScrollBar();
    bar->setValue(bar->maximum());
}

void ConsoleView::stateChanged() {
    if (_frame.isActive())
        return;
    const qint64 since = _sinceSync.isValid() ? _sinceSync.elapsed() : kFrameMs;
    _frame.start(int(std::max<qint64>(0, kFrameMs - since)));
}

void ConsoleView::sync() {
    catchUp(true);
}

const QTextCharFormat& ConsoleView::cachedFormat(const ansi::Style& style) {
    for (const auto& [known, format] : _formats)
        if (known == style)
            return format;
    _formats.emplace_back(style, formatFor(style));
    return _formats.back().second;
}

void ConsoleView::catchUp(bool all) {
    _frame.stop();
    QTextDocument* doc = _edit->document();
    if (_state.isEmpty()) {
        if (!_placeholder) {
            _edit->setPlainText(ConsoleState::waitingText());
            _placeholder = true;
        }
        _sinceSync.start();
        return;
    }
    QElapsedTimer clock;
    clock.start();
    if (_formats.size() > 256)
        _formats.clear(); // true-colour rainbows: keep the cache small
    QScrollBar* bar = _edit->verticalScrollBar();
    const bool was = std::exchange(_adjusting, true);
    // Where the reader is, as a line number of the whole output, to stay there.
    const qint64 docBegin = _empty ? _docEnd : _docEnd - doc->blockCount();
    const QTextBlock top = static_cast<Pane*>(_edit)->firstVisibleBlock();
    const qint64 topLine = docBegin + (top.isValid() ? top.blockNumber() : 0);
    const int topOffset = bar->value() - (top.isValid() ? top.firstLineNumber() : 0);

    QTextCursor cursor(doc);
    cursor.beginEditBlock();
    if (_placeholder) {
        cursor.select(QTextCursor::Document);
        cursor.removeSelectedText();
        _placeholder = false;
        _empty = true;
    }
    // Lines the state has already dropped are never shown; nor are more than the document keeps.
    qint64 from = std::max({_docEnd, _state.begin(), _state.end() - ConsoleState::kMaxLines});
    cursor.movePosition(QTextCursor::End);
    const QTextCharFormat plain;
    QString run; // consecutive text of one format goes in with one insertion
    const QTextCharFormat* runFormat = &plain;
    const auto flush = [&] {
        if (!run.isEmpty())
            cursor.insertText(run, *runFormat);
        run.resize(0); // keeps its capacity for the next run
    };
    const auto add = [&](QStringView text, const QTextCharFormat& format) {
        if (&format != runFormat) {
            flush();
            runFormat = &format;
        }
        appendDisplayForm(run, text);
    };
    const QChar separator(QChar::ParagraphSeparator);
    // Shared with the reading of the messages these lines come from; at least a few lines go
    // in each turn, so the pane never stands still.
    const qint64 slice = std::min(kSliceMs * 1'000'000LL, turn_budget::remainingNs());
    for (qint64 n = 0; from < _state.end(); ++from, ++n) {
        if (!all && n >= 16 && (n & 15) == 0 && clock.nsecsElapsed() >= slice)
            break;
        const ansi::StyledLine& line = _state.line(from);
        if (!_empty) {
            if (runFormat != &plain) {
                flush();
                runFormat = &plain;
            }
            run += separator; // raw: the one structural character meant as such
        }
        _empty = false;
        const QStringView text(line.text);
        qsizetype at = 0;
        for (const ansi::Span& span : line.spans) {
            if (span.start > at)
                add(text.sliced(at, span.start - at), plain);
            add(text.sliced(span.start, span.length), cachedFormat(span.style));
            at = span.start + span.length;
        }
        if (at < text.size())
            add(text.sliced(at), plain);
    }
    flush();
    cursor.endEditBlock();
    // The oldest lines go in an edit of their own. Trimmed inside the insertion's edit (as the
    // document's maximum block count does) the change would span the whole document, and its
    // layout would drop and redo every block's lines on every frame.
    const int excess = doc->blockCount() - int(ConsoleState::kMaxLines);
    if (excess > 0) {
        QTextCursor trim(doc);
        trim.setPosition(doc->findBlockByNumber(excess).position(), QTextCursor::KeepAnchor);
        trim.removeSelectedText();
    }
    const bool grew = from != _docEnd;
    _docEnd = from;

    if (_follow) {
        bar->setValue(bar->maximum());
    } else {
        const qint64 newBegin = _docEnd - doc->blockCount();
        const QTextBlock block =
            doc->findBlockByNumber(int(std::max<qint64>(0, topLine - newBegin)));
        if (block.isValid())
            bar->setValue(block.firstLineNumber() + std::max(0, topOffset));
        if (grew) {
            _marker->show();
            placeMarker();
        }
    }
    _adjusting = was;
    if (!_findText.isEmpty() && grew)
        highlightNew();
    turn_budget::spend(clock.nsecsElapsed());
    // Counted from the end of the edit, so that a costly layout cannot take up the whole frame
    // and starve the socket.
    _sinceSync.start();
    if (from < _state.end())
        _frame.start(0);
}

int ConsoleView::find(const QString& text, bool backwards, bool refine) {
    sync();
    _findText = text;
    if (text.isEmpty()) {
        clearFind();
        return 0;
    }
    if (refine) {
        QTextCursor at = _edit->textCursor();
        at.setPosition(at.selectionStart());
        _edit->setTextCursor(at);
    }
    QTextDocument::FindFlags flags;
    if (backwards)
        flags |= QTextDocument::FindBackward;
    if (!_edit->find(text, flags)) {
        QTextCursor wrap(_edit->document());
        wrap.movePosition(backwards ? QTextCursor::End : QTextCursor::Start);
        _edit->setTextCursor(wrap);
        _edit->find(text, flags);
    }
    _follow = atBottom();
    highlight();
    return int(_edit->extraSelections().size());
}

void ConsoleView::clearFind() {
    _findText.clear();
    _marks.clear();
    _searchFrom = QTextCursor();
    _edit->setExtraSelections({});
}

void ConsoleView::highlight() {
    _marks.clear();
    _searchFrom = QTextCursor(_edit->document());
    highlightNew();
}

// The marks are cursors, which the document moves along as lines fall off the front: only the
// text after the last search is searched, and the edit repaints only the marks that changed.
void ConsoleView::highlightNew() {
    QTextDocument* doc = _edit->document();
    _marks.removeIf([](const QTextEdit::ExtraSelection& m) { return !m.cursor.hasSelection(); });
    if (_marks.size() < maxHighlights) {
        QTextCharFormat format;
        format.setBackground(palette::withAlpha(palette::transition(), 0x55));
        // From the position alone: the anchor of a cursor that keeps its position on insertion
        // still moves along with the text inserted there.
        QTextCursor match = doc->find(_findText, _searchFrom.isNull() ? 0 : _searchFrom.position());
        for (; !match.isNull(); match = doc->find(_findText, match)) {
            _marks.append({match, format});
            if (_marks.size() >= maxHighlights)
                break;
        }
        // Full: the next search starts after the last mark. Otherwise at the end, where new
        // output goes in after it.
        _searchFrom = QTextCursor(doc);
        _searchFrom.setPosition(_marks.size() < maxHighlights
                                    ? doc->characterCount() - 1
                                    : _marks.last().cursor.selectionEnd());
        _searchFrom.setKeepPositionOnInsert(true);
    }
    _edit->setExtraSelections(_marks);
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
