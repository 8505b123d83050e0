/*
 * Shows one text file at a time for editing: its bytes are fetched through the API, decoded into
 * the code editor, and written back on save. Whether a file is open, and under which path and
 * ending, is kept in the FilesState passed in, while `_saving` marks a write under way. Coroutines
 * that go on after a wait hold a QPointer to the widget, which may be gone by then, and leave
 * without touching members if it is. While the widget lives, a load ends in `opened` or `failed`,
 * a save in `closed(true)` or `failed`, and a confirmed close in `closed(false)`.
 */
#include "ui/pages/server/file_editor.h"

#include "core/task.h"
#include "core/text.h"
#include "core/text_file.h"
#include "theme.h"
#include "ui/controls/icon_btn.h"
#include "ui/controls/labels.h"
#include "ui/controls/link_button.h"
#include "ui/controls/vantor_field.h"
#include "ui/dialogs/alert.h"
#include "ui/dialogs/confirm.h"
#include "ui/pages/server/code_editor.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QShortcut>
#include <QTextBlock>
#include <QVBoxLayout>

namespace {

const QString kNotText = QStringLiteral("This file is not text and can't be edited here.");

// Closes the find bar on Escape and hands the focus back to the editor.
class EscapeCloses : public QObject {
public:
    // The field is the filter's parent, so the filter goes when the field does; the bar and the
    // editor are only pointed to and must exist for as long as the field receives keys.
    EscapeCloses(QWidget* field, QWidget* bar, QWidget* back)
        : QObject(field), _bar(bar), _back(back) {
        field->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            _bar->hide();
            _back->setFocus();
            // Returning true consumes the key, so neither the field nor a widget above it acts on
            // the same Escape.
            return true;
        }
        return false;
    }

private:
    QWidget* _bar;
    QWidget* _back;
};

} // namespace

FileEditor::FileEditor(QString server, VantorApi& api, FilesState& state, QWidget* parent)
    : QWidget(parent), _server(std::move(server)), _api(api), _state(state) {
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(8);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(6);
    auto* close =
        new IconBtn(QStringLiteral("close"), palette::mutedText(), QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("editorClose"));
    connect(close, &QAbstractButton::clicked, this, &FileEditor::close);
    header->addWidget(close);
    _path = vantorLabel(QString(), VantorTheme::uiFont(14), palette::text(), this);
    _path->setObjectName(QStringLiteral("editorPath"));
    header->addWidget(_path, 1);
    _save = new LinkButton(QStringLiteral("Save"), palette::secondary(), this);
    _save->setObjectName(QStringLiteral("editorSave"));
    connect(_save, &QAbstractButton::clicked, this, &FileEditor::save);
    header->addWidget(_save);
    col->addLayout(header);

    _findBar = new QWidget(this);
    auto* findRow = new QHBoxLayout(_findBar);
    findRow->setContentsMargins(0, 0, 0, 0);
    _find = vantorField(QStringLiteral("Find"), _findBar);
    _find->setObjectName(QStringLiteral("findField"));
    findRow->addWidget(_find, 1);
    _findMiss = vantorLabel(QStringLiteral("No match"), TextSlot::SmallBody, _findBar);
    _findMiss->setObjectName(QStringLiteral("findMiss"));
    _findMiss->hide();
    findRow->addWidget(_findMiss);
    _findBar->hide();
    col->addWidget(_findBar);

    _editor = new CodeEditor(this);
    _editor->setObjectName(QStringLiteral("fileEditor"));
    // The document signals only when its modified flag flips, so the mark appears with the first
    // edit and goes again when undo leads back to the unmodified text.
    connect(_editor->document(), &QTextDocument::modificationChanged, this, [this] { refresh(); });
    col->addWidget(_editor, 1);

    connect(_find, &QLineEdit::returnPressed, this, [this] {
        const bool found = _editor->findText(_find->text());
        // Return in an empty field hides the label, whatever findText() answers.
        _findMiss->setVisible(!found && !_find->text().isEmpty());
    });
    new EscapeCloses(_find, _findBar, _editor);
    auto* saveKey = new QShortcut(QKeySequence::Save, this);
    // Limits the key to when the focus is in this widget or a descendant, so Ctrl+S elsewhere in
    // the window does not save; the same holds for find below.
    saveKey->setContext(Qt::WidgetWithChildrenShortcut);
    connect(saveKey, &QShortcut::activated, this, &FileEditor::save);
    auto* findKey = new QShortcut(QKeySequence::Find, this);
    findKey->setContext(Qt::WidgetWithChildrenShortcut);
    connect(findKey, &QShortcut::activated, this, [this] {
        _findBar->show();
        const QString picked = _editor->textCursor().selectedText();
        // selectedText() gives line breaks as U+2029. A selection over several lines is no use in
        // a one-line field, so the previous search text stays.
        if (!picked.isEmpty() && !picked.contains(QChar::ParagraphSeparator))
            _find->setText(picked);
        _find->setFocus();
        _find->selectAll();
    });
}

bool FileEditor::hasUnsavedChanges() const {
    return _state.editing() && _editor->document()->isModified();
}

// Derives the button, the read-only flag and the path label from `_saving`, the state and the
// document's flag. It has to run after a change to `_saving` or the state, as neither announces it
// here.
void FileEditor::refresh() {
    _save->setEnabled(!_saving);
    _editor->setReadOnly(_saving);
    const QString path = outside(_state.openPath().value_or(QString())).shown();
    _path->setText(hasUnsavedChanges() ? path + QStringLiteral(" •") : path);
}

void FileEditor::alert(const QString& message) {
    runTask(this, vantorAlert(this, message));
}

void FileEditor::reset() {
    // With the state closed first, hasUnsavedChanges() is already false if clearing the document
    // signals a modification and so sets off refresh().
    _state.close();
    _findBar->hide();
    _editor->clear();
    _editor->document()->setModified(false);
    refresh();
}

void FileEditor::open(const QString& path) {
    runTask(this, openFile(path));
}

// `path` is taken by value because the caller's string may be gone when the coroutine resumes.
QCoro::Task<> FileEditor::openFile(QString path) {
    QPointer<FileEditor> self(this);
    QByteArray bytes;
    try {
        bytes = co_await _api.fileBytes(_server, path);
    } catch (...) {
        if (self) {
            // A catch handler may not co_await, so the dialog is started as a task of its own.
            alert(cleanErr(std::current_exception()));
            Q_EMIT failed();
        }
        co_return;
    }
    if (!self)
        co_return;
    // A file opened meanwhile keeps the editor: its changes are not replaced unasked.
    if (_state.editing()) {
        Q_EMIT failed();
        co_return;
    }
    std::optional<text_file::Editable> text = text_file::decode(bytes);
    if (!text) {
        alert(kNotText);
        Q_EMIT failed();
        co_return;
    }
    _findBar->hide();
    _editor->setPlainText(text->text);
    // Each line carries its own ending in its block, where it stays through edits elsewhere
    // (a line split keeps it on its first part, a join takes the later line's).
    QTextBlock block = _editor->document()->begin();
    for (text_file::LineEnding ending : text->endings) {
        // The enum value is stored as the block's user state. Blocks that get none, such as lines
        // typed later, have Qt's default of -1, which save() reads as "no ending known".
        block.setUserState(int(ending));
        block = block.next();
    }
    // Filling the editor is not an edit: without this the file could open with the unsaved mark.
    _editor->document()->setModified(false);
    _state.open(path, text->ending);
    refresh();
    Q_EMIT opened();
}

// Discards nothing itself. The answer can take a while, so a caller has to check the state again
// before it acts on true, as askClose() does.
QCoro::Task<bool> FileEditor::mayDiscardEdits() {
    if (!hasUnsavedChanges())
        co_return true;
    co_return co_await dialogs::confirm(this, QStringLiteral("Discard unsaved changes?"), {},
                                        QStringLiteral("Discard"));
}

void FileEditor::close() {
    // During a save this does nothing, since a successful save closes the editor by itself.
    if (_state.editing() && !_saving)
        runTask(this, askClose());
}

QCoro::Task<> FileEditor::askClose() {
    QPointer<FileEditor> self(this);
    const bool discard = co_await mayDiscardEdits();
    // The file may have been closed, or a save started, while the question was open; the answer
    // then no longer applies.
    if (!self || !discard || !_state.editing() || _saving)
        co_return;
    reset();
    Q_EMIT closed(false);
}

// Does not ask whether there are changes: saving an unmodified file writes it and closes the
// editor too.
void FileEditor::save() {
    if (!_state.editing() || _saving)
        return;
    // The blocks' own text: the editor's plain text would turn no-break spaces into spaces.
    QStringList lines;
    std::vector<std::optional<text_file::LineEnding>> endings;
    for (QTextBlock block = _editor->document()->begin(); block.isValid(); block = block.next()) {
        lines.append(block.text());
        const int kept = block.userState();
        // The range is checked before the cast, as -1 is no enumerator. This relies on Cr being
        // the highest one: an ending added after it would be taken for none.
        endings.push_back(kept >= 0 && kept <= int(text_file::LineEnding::Cr)
                              ? std::optional(text_file::LineEnding(kept))
                              : std::nullopt);
    }
    const QString text = text_file::joinLines(lines, endings, _state.ending());
    runTask(this, runSave(*_state.openPath(), text));
}

QCoro::Task<> FileEditor::runSave(QString path, QString text) {
    QPointer<FileEditor> self(this);
    // The text on its way is the text that was shown: no typing meanwhile.
    _saving = true;
    refresh();
    try {
        co_await _api.writeFile(_server, path, text);
    } catch (...) {
        if (!self)
            co_return;
        // Cleared before refresh(), which reads it to unlock the editor. The document is left
        // alone, so the text and its unsaved mark remain for another try.
        _saving = false;
        refresh();
        alert(QStringLiteral("The file was not saved: ") + cleanErr(std::current_exception()));
        Q_EMIT failed();
        co_return;
    }
    if (!self)
        co_return;
    // Has to come before reset(), whose refresh() would otherwise leave the editor read-only and
    // Save disabled.
    _saving = false;
    reset();
    Q_EMIT closed(true);
}
