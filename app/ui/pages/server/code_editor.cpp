/*
 * Gives a plain text editor a line-number gutter and a text search that wraps round once. The
 * gutter is a child widget lying over the editor's left viewport margin, and both take their width
 * from gutterWidth(). Editor signals keep it in step: a new block count resets the margin, a
 * cursor move repaints the numbers, and an update request scrolls or repaints the strip beside the
 * text. The gutter hands its painting back to the editor, whose block geometry functions are
 * protected in QPlainTextEdit.
 */
#include "ui/pages/server/code_editor.h"

#include "theme.h"

#include <QPainter>
#include <QTextBlock>

class LineGutter : public QWidget {
public:
    explicit LineGutter(CodeEditor* editor) : QWidget(editor), _editor(editor) {}
    QSize sizeHint() const override { return {_editor->gutterWidth(), 0}; }

protected:
    void paintEvent(QPaintEvent* event) override { _editor->paintGutter(event); }

private:
    CodeEditor* _editor;
};

CodeEditor::CodeEditor(QWidget* parent) : QPlainTextEdit(parent), _gutter(new LineGutter(this)) {
    setFrameShape(QFrame::NoFrame);
    setFont(VantorTheme::monospaceFont(13));
    setLineWrapMode(QPlainTextEdit::NoWrap);
    // The tab stop is a pixel distance, four spaces of the current font, so the font has to be set
    // first.
    setTabStopDistance(fontMetrics().horizontalAdvance(QLatin1Char(' ')) * 4);
    QPalette pal = palette();
    pal.setColor(QPalette::Base, palette::fieldFill());
    pal.setColor(QPalette::Text, palette::text());
    pal.setColor(QPalette::Highlight, palette::withAlpha(palette::primary(), 0x66));
    pal.setColor(QPalette::HighlightedText, palette::text());
    setPalette(pal);
    connect(this, &QPlainTextEdit::blockCountChanged, this, [this] { updateGutterWidth(); });
    connect(this, &QPlainTextEdit::cursorPositionChanged, _gutter, [this] { _gutter->update(); });
    // A non-zero dy means the text was scrolled by that many pixels, so the gutter's pixels move
    // with it; otherwise just the strip beside the changed rectangle is repainted.
    connect(this, &QPlainTextEdit::updateRequest, this, [this](const QRect& rect, int dy) {
        if (dy != 0)
            _gutter->scroll(0, dy);
        else
            _gutter->update(0, rect.y(), _gutter->width(), rect.height());
    });
    updateGutterWidth();
}

int CodeEditor::gutterWidth() const {
    int digits = 1;
    // Counts decimal digits: 1234 blocks go 1234, 123, 12, 1 and give 4.
    for (int n = std::max(1, blockCount()); n >= 10; n /= 10)
        ++digits;
    return 20 + fontMetrics().horizontalAdvance(QLatin1Char('9')) * std::max(digits, 3);
}

void CodeEditor::updateGutterWidth() {
    setViewportMargins(gutterWidth(), 0, 0, 0);
}

void CodeEditor::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    const QRect area = contentsRect();
    _gutter->setGeometry(area.left(), area.top(), gutterWidth(), area.height());
}

void CodeEditor::paintGutter(QPaintEvent* event) {
    QPainter p(_gutter);
    p.fillRect(event->rect(), palette::surface());
    p.setFont(font());
    const int current = textCursor().blockNumber();
    QTextBlock block = firstVisibleBlock();
    // Block geometry is in document coordinates; contentOffset() turns it into viewport
    // coordinates, which match the gutter's vertically because the top margin is 0.
    int top = qRound(blockBoundingGeometry(block).translated(contentOffset()).top());
    while (block.isValid() && top <= event->rect().bottom()) {
        const int height = qRound(blockBoundingRect(block).height());
        if (block.isVisible() && top + height >= event->rect().top()) {
            p.setPen(block.blockNumber() == current ? palette::text() : palette::mutedText());
            // Block numbers count from 0, the numbers shown from 1.
            p.drawText(0, top, _gutter->width() - 10, fontMetrics().height(), Qt::AlignRight,
                       QString::number(block.blockNumber() + 1));
        }
        top += height;
        block = block.next();
    }
}

bool CodeEditor::findText(const QString& text, bool backward) {
    if (text.isEmpty())
        return false;
    const QTextDocument::FindFlags flags =
        backward ? QTextDocument::FindBackward : QTextDocument::FindFlags();
    if (find(text, flags))
        return true;
    // Once round from the other end.
    const QTextCursor keep = textCursor();
    QTextCursor wrap(document());
    wrap.movePosition(backward ? QTextCursor::End : QTextCursor::Start);
    setTextCursor(wrap);
    if (find(text, flags))
        return true;
    // The failed second search leaves the cursor at the document's start or end, so it goes back
    // to where the user had it.
    setTextCursor(keep);
    return false;
}
