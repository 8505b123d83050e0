#include "ui/pages/server/files_tab.h"

#include "core/task.h"
#include "core/text.h"
#include "core/text_file.h"
#include "core/transfer.h"
#include "theme.h"
#include "ui/controls/icon_btn.h"
#include "ui/controls/labels.h"
#include "ui/controls/link_button.h"
#include "ui/controls/transfer_row.h"
#include "ui/controls/vantor_field.h"
#include "ui/dialogs/alert.h"
#include "ui/dialogs/confirm.h"
#include "ui/dialogs/file_choice.h"
#include "ui/dialogs/prompt.h"
#include "ui/pages/server/code_editor.h"
#include "ui/pages/server/files_list.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QShortcut>
#include <QStackedLayout>
#include <QTextBlock>
#include <QVBoxLayout>

namespace {

const QString kNotText = QStringLiteral("This file is not text and can't be edited here.");

// Nothing in it that an upload would carry: no file, no folder (links are not followed).
bool isEmptyFolder(const QString& path) {
    return QDir(path)
        .entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot |
                   QDir::NoSymLinks)
        .isEmpty();
}

QHBoxLayout* headerRow() {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    return row;
}

// Closes the find bar on Escape and hands the focus back to the editor.
class EscapeCloses : public QObject {
public:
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
            return true;
        }
        return false;
    }

private:
    QWidget* _bar;
    QWidget* _back;
};

} // namespace

FilesTab::FilesTab(VantorServer server, VantorApi& api, QWidget* parent)
    : QWidget(parent), _server(std::move(server)), _api(api) {
    setObjectName(QStringLiteral("filesTab"));
    _modes = new QStackedLayout(this);
    _modes->setContentsMargins(0, 0, 0, 0);

    // ---- browsing
    auto* browse = new QWidget(this);
    auto* col = new QVBoxLayout(browse);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);
    auto* header = headerRow();
    _up = new IconBtn(QStringLiteral("folder_up"), palette::secondary(),
                      QStringLiteral("Up one folder"), browse);
    _up->setObjectName(QStringLiteral("filesUp"));
    connect(_up, &QAbstractButton::clicked, this, &FilesTab::goUp);
    header->addWidget(_up);
    _path = vantorLabel(QString(), VantorTheme::uiFont(14), palette::mutedText(), browse);
    _path->setObjectName(QStringLiteral("filesPath"));
    _path->setTextInteractionFlags(Qt::TextSelectableByMouse);
    header->addWidget(_path, 1);
    _deleteSelected = new IconBtn(QStringLiteral("delete"), palette::danger(),
                                  QStringLiteral("Delete selected"), browse);
    _deleteSelected->setObjectName(QStringLiteral("filesDeleteSelected"));
    connect(_deleteSelected, &QAbstractButton::clicked, this,
            [this] { deleteRows(_view->selectedRows()); });
    header->addWidget(_deleteSelected);
    auto* upload = new IconBtn(QStringLiteral("upload"), palette::secondary(),
                               QStringLiteral("Upload…"), browse);
    upload->setObjectName(QStringLiteral("filesUpload"));
    connect(upload, &QAbstractButton::clicked, this, &FilesTab::chooseUploads);
    header->addWidget(upload);
    auto* mk = new IconBtn(QStringLiteral("folder_new"), palette::secondary(),
                           QStringLiteral("New folder"), browse);
    mk->setObjectName(QStringLiteral("filesNewFolder"));
    connect(mk, &QAbstractButton::clicked, this, &FilesTab::newFolder);
    header->addWidget(mk);
    col->addLayout(header);

    _error = vantorLabel(QString(), VantorTheme::uiFont(13), palette::danger(), browse);
    _error->setObjectName(QStringLiteral("filesError"));
    _error->setWordWrap(true);
    col->addWidget(_error);

    _transfers = new QWidget(browse);
    _transfers->setObjectName(QStringLiteral("filesTransfers"));
    _transferList = new QVBoxLayout(_transfers);
    _transferList->setContentsMargins(0, 0, 0, 0);
    _transferList->setSpacing(6);
    col->addWidget(_transfers);

    _model = new FilesModel(this);
    _model->setEntries(&_state.files());
    _view = new FilesView(browse);
    _view->setObjectName(QStringLiteral("filesList"));
    _view->setModel(_model);
    connect(_view, &FilesView::openRequested, this, &FilesTab::openRow);
    connect(_view, &FilesView::deleteRequested, this, &FilesTab::deleteRows);
    connect(_view, &FilesView::renameRequested, this, &FilesTab::renameRow);
    connect(_view, &FilesView::downloadRequested, this, &FilesTab::downloadRow);
    connect(_view, &FilesView::localDropped, this, &FilesTab::upload);
    connect(_view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { refresh(); });
    col->addWidget(_view, 1);
    _modes->addWidget(browse);

    // ---- editing
    auto* edit = new QWidget(this);
    auto* ecol = new QVBoxLayout(edit);
    ecol->setContentsMargins(0, 0, 0, 0);
    ecol->setSpacing(8);
    auto* eheader = headerRow();
    auto* close =
        new IconBtn(QStringLiteral("close"), palette::mutedText(), QStringLiteral("Close"), edit);
    close->setObjectName(QStringLiteral("editorClose"));
    connect(close, &QAbstractButton::clicked, this, &FilesTab::closeEditor);
    eheader->addWidget(close);
    _editorPath = vantorLabel(QString(), VantorTheme::uiFont(14), palette::text(), edit);
    _editorPath->setObjectName(QStringLiteral("editorPath"));
    eheader->addWidget(_editorPath, 1);
    _save = new LinkButton(QStringLiteral("Save"), palette::secondary(), edit);
    _save->setObjectName(QStringLiteral("editorSave"));
    connect(_save, &QAbstractButton::clicked, this, &FilesTab::save);
    eheader->addWidget(_save);
    ecol->addLayout(eheader);

    _findBar = new QWidget(edit);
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
    ecol->addWidget(_findBar);

    _editor = new CodeEditor(edit);
    _editor->setObjectName(QStringLiteral("fileEditor"));
    connect(_editor->document(), &QTextDocument::modificationChanged, this,
            [this] { updateTitle(); });
    ecol->addWidget(_editor, 1);
    _modes->addWidget(edit);

    connect(_find, &QLineEdit::returnPressed, this, [this] {
        const bool found = _editor->findText(_find->text());
        _findMiss->setVisible(!found && !_find->text().isEmpty());
    });
    new EscapeCloses(_find, _findBar, _editor);
    auto* saveKey = new QShortcut(QKeySequence::Save, edit);
    saveKey->setContext(Qt::WidgetWithChildrenShortcut);
    connect(saveKey, &QShortcut::activated, this, &FilesTab::save);
    auto* findKey = new QShortcut(QKeySequence::Find, edit);
    findKey->setContext(Qt::WidgetWithChildrenShortcut);
    connect(findKey, &QShortcut::activated, this, [this] {
        _findBar->show();
        const QString picked = _editor->textCursor().selectedText();
        if (!picked.isEmpty() && !picked.contains(QChar::ParagraphSeparator))
            _find->setText(picked);
        _find->setFocus();
        _find->selectAll();
    });

    load(_state.dir());
}

FilesTab::~FilesTab() {
    // The model points into the state, which goes first.
    _model->setEntries(nullptr);
}

bool FilesTab::hasUnsavedChanges() const {
    return _state.editing() && _editor->document()->isModified();
}

QList<TransferRow*> FilesTab::transferRows() const {
    return _transfers->findChildren<TransferRow*>(Qt::FindDirectChildrenOnly);
}

void FilesTab::refresh() {
    const bool editing = _state.editing();
    _modes->setCurrentIndex(editing ? 1 : 0);
    _up->setVisible(_state.dir() != QLatin1String("/"));
    _path->setText(_state.dir());
    _error->setText(_state.error());
    _error->setVisible(!_state.error().isEmpty());
    _transfers->setVisible(!transferRows().isEmpty());
    _view->setRowsUsable(_state.rowsUsable());
    _deleteSelected->setVisible(_state.rowsUsable() &&
                                _view->selectionModel()->selectedRows().size() > 1);
    _save->setEnabled(!_saving);
    _editor->setReadOnly(_saving);
    updateTitle();
}

void FilesTab::updateTitle() {
    const QString path = _state.openPath().value_or(QString());
    _editorPath->setText(hasUnsavedChanges() ? path + QStringLiteral(" •") : path);
}

void FilesTab::alert(const QString& message) {
    runTask(this, vantorAlert(this, message));
}

void FilesTab::load(const QString& dir) {
    const int serial = _state.beginLoad(dir);
    refresh();
    runTask(
        this, _api.files(_server.identifier(), dir),
        [this, serial](std::vector<VantorFile> files) {
            if (!_state.isCurrent(serial)) {
                Q_EMIT settled();
                return;
            }
            // The model reads the state's list: it is told before and after the change.
            _model->setEntries(nullptr);
            _state.listed(serial, std::move(files));
            _model->setEntries(&_state.files());
            refresh();
            Q_EMIT settled();
        },
        [this, serial](const std::exception_ptr& error) {
            if (_state.listFailed(serial, cleanErr(error)))
                refresh();
            Q_EMIT settled();
        });
}

void FilesTab::openRow(int row) {
    const VantorFile* entry = _model->entry(row);
    if (entry == nullptr || !_state.rowsUsable())
        return;
    const QString path = FilesState::childPath(_state.dir(), entry->name());
    if (entry->isFile())
        runTask(this, openFile(path));
    else
        load(path);
}

void FilesTab::goUp() {
    load(FilesState::parentPath(_state.dir()));
}

QCoro::Task<> FilesTab::openFile(QString path) {
    QPointer<FilesTab> self(this);
    QByteArray bytes;
    try {
        bytes = co_await _api.fileBytes(_server.identifier(), path);
    } catch (...) {
        if (self) {
            alert(cleanErr(std::current_exception()));
            Q_EMIT settled();
        }
        co_return;
    }
    if (!self)
        co_return;
    // A file opened meanwhile keeps the editor: its changes are not replaced unasked.
    if (_state.editing()) {
        Q_EMIT settled();
        co_return;
    }
    std::optional<text_file::Editable> text = text_file::decode(bytes);
    if (!text) {
        alert(kNotText);
        Q_EMIT settled();
        co_return;
    }
    _findBar->hide();
    _editor->setPlainText(text->text);
    // Each line carries its own ending in its block, where it stays through edits elsewhere
    // (a line split keeps it on its first part, a join takes the later line's).
    QTextBlock block = _editor->document()->begin();
    for (text_file::LineEnding ending : text->endings) {
        block.setUserState(int(ending));
        block = block.next();
    }
    _editor->document()->setModified(false);
    _state.open(path, text->ending);
    refresh();
    _editor->setFocus();
    Q_EMIT settled();
}

void FilesTab::newFolder() {
    runTask(this, askNewFolder(_state.dir()));
}

QCoro::Task<> FilesTab::askNewFolder(QString dir) {
    QPointer<FilesTab> self(this);
    const std::optional<QString> name =
        co_await dialogs::_prompt(this, QStringLiteral("New folder"));
    if (!self || !name || name->isEmpty())
        co_return;
    try {
        co_await _api.mkdir(_server.identifier(), dir, *name);
    } catch (...) {
        if (self) {
            alert(QStringLiteral("The folder was not created: ") +
                  cleanErr(std::current_exception()));
            Q_EMIT settled();
        }
        co_return;
    }
    if (self)
        load(_state.dir());
}

void FilesTab::deleteRows(QList<int> rows) {
    if (!_state.rowsUsable())
        return;
    QStringList names;
    for (int row : rows)
        if (const VantorFile* entry = _model->entry(row))
            names.append(entry->name());
    if (!names.isEmpty())
        runTask(this, askDelete(_state.dir(), names));
}

QCoro::Task<> FilesTab::askDelete(QString dir, QStringList names) {
    QPointer<FilesTab> self(this);
    const QString question = names.size() == 1
                                 ? QStringLiteral("Delete %1?").arg(outsideLine(names.first()))
                                 : QStringLiteral("Delete %1 items?").arg(names.size());
    const bool confirmed = co_await dialogs::confirm(this, question, {}, QStringLiteral("Delete"));
    if (!self || !confirmed)
        co_return;
    try {
        co_await _api.deleteFiles(_server.identifier(), dir, names);
    } catch (...) {
        if (self) {
            alert(QStringLiteral("Nothing was deleted: ") + cleanErr(std::current_exception()));
            Q_EMIT settled();
        }
        co_return;
    }
    if (self)
        load(_state.dir());
}

void FilesTab::renameRow(int row) {
    const VantorFile* entry = _model->entry(row);
    if (entry != nullptr && _state.rowsUsable())
        runTask(this, askRename(_state.dir(), entry->name()));
}

QCoro::Task<> FilesTab::askRename(QString dir, QString name) {
    QPointer<FilesTab> self(this);
    const std::optional<QString> to =
        co_await dialogs::_prompt(this, QStringLiteral("Rename"), name);
    if (!self || !to || to->isEmpty() || *to == name)
        co_return;
    try {
        co_await _api.renameFile(_server.identifier(), dir, name, *to);
    } catch (...) {
        if (self) {
            alert(QStringLiteral("The name was not changed: ") +
                  cleanErr(std::current_exception()));
            Q_EMIT settled();
        }
        co_return;
    }
    if (self)
        load(_state.dir());
}

QCoro::Task<bool> FilesTab::mayDiscardEdits() {
    if (!hasUnsavedChanges())
        co_return true;
    co_return co_await dialogs::confirm(this, QStringLiteral("Discard unsaved changes?"), {},
                                        QStringLiteral("Discard"));
}

QCoro::Task<bool> FilesTab::mayClose() {
    QPointer<FilesTab> self(this);
    const int running = runningTransfers();
    if (running == 0)
        co_return co_await mayDiscardEdits();
    bool yes = false;
    if (hasUnsavedChanges()) {
        // One question for both, so that no answer is half-taken.
        const QString text =
            running == 1 ? QStringLiteral("1 transfer has not finished; it will be stopped.")
                         : QStringLiteral("%1 transfers have not finished; they will be stopped.")
                               .arg(running);
        yes = co_await dialogs::confirm(this, QStringLiteral("Discard unsaved changes?"), text,
                                        QStringLiteral("Discard"));
    } else {
        yes = co_await dialogs::confirmStopTransfers(this, running);
    }
    if (!self || !yes)
        co_return false;
    stopTransfers();
    co_return true;
}

int FilesTab::runningTransfers() const {
    int n = 0;
    for (const TransferRow* row : transferRows())
        n += row->phase() == TransferRow::Phase::Waiting ||
             row->phase() == TransferRow::Phase::Running;
    return n;
}

void FilesTab::stopTransfers() {
    // Each row's cross knows how to stop its own transfer (a queued upload, the one on its way,
    // a download); nothing further is started.
    for (TransferRow* row : transferRows()) {
        if (row->phase() == TransferRow::Phase::Waiting ||
            row->phase() == TransferRow::Phase::Running)
            Q_EMIT row->cancelRequested();
    }
}

void FilesTab::closeEditor() {
    if (_state.editing() && !_saving)
        runTask(this, askClose());
}

QCoro::Task<> FilesTab::askClose() {
    QPointer<FilesTab> self(this);
    const bool discard = co_await mayDiscardEdits();
    if (!self || !discard || !_state.editing() || _saving)
        co_return;
    _state.close();
    _findBar->hide();
    _editor->clear();
    _editor->document()->setModified(false);
    refresh();
}

void FilesTab::save() {
    if (!_state.editing() || _saving)
        return;
    // The blocks' own text: the editor's plain text would turn no-break spaces into spaces.
    QStringList lines;
    std::vector<std::optional<text_file::LineEnding>> endings;
    for (QTextBlock block = _editor->document()->begin(); block.isValid(); block = block.next()) {
        lines.append(block.text());
        const int kept = block.userState();
        endings.push_back(kept >= 0 && kept <= int(text_file::LineEnding::Cr)
                              ? std::optional(text_file::LineEnding(kept))
                              : std::nullopt);
    }
    const QString text = text_file::joinLines(lines, endings, _state.ending());
    runTask(this, runSave(*_state.openPath(), text));
}

QCoro::Task<> FilesTab::runSave(QString path, QString text) {
    QPointer<FilesTab> self(this);
    // The text on its way is the text that was shown: no typing meanwhile.
    _saving = true;
    refresh();
    try {
        co_await _api.writeFile(_server.identifier(), path, text);
    } catch (...) {
        if (!self)
            co_return;
        _saving = false;
        refresh();
        alert(QStringLiteral("The file was not saved: ") + cleanErr(std::current_exception()));
        Q_EMIT settled();
        co_return;
    }
    if (!self)
        co_return;
    _saving = false;
    _state.close();
    _findBar->hide();
    _editor->clear();
    _editor->document()->setModified(false);
    load(_state.dir());
}

// ---- transfers

TransferRow* FilesTab::addRow(const QString& name) {
    auto* row = new TransferRow(name, _transfers);
    _transferList->addWidget(row);
    _transfers->show();
    return row;
}

void FilesTab::dropRow(TransferRow* row) {
    _transferList->removeWidget(row);
    row->hide();
    row->deleteLater();
    row->setParent(nullptr);
    refresh();
}

void FilesTab::downloadRow(int row) {
    const VantorFile* entry = _model->entry(row);
    if (entry == nullptr || !entry->isFile() || !_state.rowsUsable())
        return;
    runTask(this, runDownload(FilesState::childPath(_state.dir(), entry->name()), entry->name()));
}

QCoro::Task<> FilesTab::runDownload(QString path, QString name) {
    QPointer<FilesTab> self(this);
    const std::optional<QString> target = co_await dialogs::chooseSavePath(this, name);
    if (!self || !target)
        co_return;
    QPointer<TransferRow> row = addRow(name);
    // Shared with the row's cross, which outlives this coroutine.
    struct Job {
        QPointer<Transfer> transfer;
        bool cancelled = false;
    };
    auto job = std::make_shared<Job>();
    connect(row, &TransferRow::cancelRequested, this, [this, row, job] {
        if (!row)
            return;
        const TransferRow::Phase phase = row->phase();
        if (phase != TransferRow::Phase::Running && phase != TransferRow::Phase::Waiting) {
            dropRow(row); // ended: the cross dismisses it
            return;
        }
        job->cancelled = true;
        if (job->transfer)
            job->transfer->cancel();
    });
    QUrl url;
    try {
        url = co_await _api.downloadUrl(_server.identifier(), path);
    } catch (...) {
        if (self && row)
            row->setFailed(cleanErr(std::current_exception()));
        if (self)
            Q_EMIT settled();
        co_return;
    }
    if (!self || !row)
        co_return;
    if (job->cancelled) {
        row->setCancelled();
        Q_EMIT settled();
        co_return;
    }
    Transfer* transfer = Transfer::download(url, *target, this);
    job->transfer = transfer;
    connect(transfer, &Transfer::progressed, row,
            [row](qint64 done, qint64 total) { row->setProgress(done, total); });
    const Transfer::State end = co_await transfer->wait();
    if (!self)
        co_return;
    if (row) {
        if (end == Transfer::State::Done)
            row->setDone();
        else if (end == Transfer::State::Cancelled)
            row->setCancelled();
        else
            row->setFailed(transfer->error());
    }
    transfer->deleteLater();
    Q_EMIT settled();
}

void FilesTab::chooseUploads() {
    runTask(this, dialogs::chooseUploads(this), [this](const QStringList& files) {
        if (!files.isEmpty())
            upload(files);
    });
}

void FilesTab::upload(const QStringList& localPaths) {
    const QString dir = _state.dir();
    for (const QString& local : localPaths) {
        const QFileInfo info(local);
        if (info.isDir()) {
            // The folder arrives under its own name, with everything inside it.
            const QDir base = info.absoluteDir();
            QDirIterator it(info.absoluteFilePath(), QDir::Files | QDir::Hidden | QDir::NoSymLinks,
                            QDirIterator::Subdirectories);
            QStringList files;
            while (it.hasNext())
                files.append(it.next());
            // A file brings its folders along on the node; a folder holding no file would be
            // lost, so each one without files or folders in it is made on its own.
            QDirIterator folders(info.absoluteFilePath(),
                                 QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot |
                                     QDir::NoSymLinks,
                                 QDirIterator::Subdirectories);
            QStringList empty;
            if (isEmptyFolder(info.absoluteFilePath()))
                empty.append(info.absoluteFilePath());
            while (folders.hasNext()) {
                const QString folder = folders.next();
                if (isEmptyFolder(folder))
                    empty.append(folder);
            }
            QStringList entries = files + empty;
            entries.sort();
            for (const QString& entry : entries) {
                const QFileInfo found(entry);
                const QString relative = base.relativeFilePath(found.absolutePath());
                QString remote = dir;
                // The dropped folder's own parent is "." from itself.
                for (const QString& part : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts))
                    if (part != QLatin1String("."))
                        remote = FilesState::childPath(remote, part);
                const QString name = found.fileName();
                _uploads.push_back({found.isDir() ? QString() : entry, remote, name, addRow(name)});
            }
        } else if (info.isFile()) {
            _uploads.push_back(
                {info.absoluteFilePath(), dir, info.fileName(), addRow(info.fileName())});
        }
    }
    for (Upload& u : _uploads) {
        if (u.row == nullptr)
            continue;
        TransferRow* row = u.row;
        row->disconnect(this);
        connect(row, &TransferRow::cancelRequested, this, [this, row] {
            for (Upload& pending : _uploads) {
                if (pending.row == row) {
                    pending.cancelled = true;
                    if (_current && row->phase() == TransferRow::Phase::Running)
                        _current->cancel();
                    if (row->phase() == TransferRow::Phase::Waiting)
                        row->setCancelled();
                    return;
                }
            }
            dropRow(row); // ended: the cross dismisses it
        });
    }
    refresh();
    if (!_pumping)
        runTask(this, pumpUploads());
}

QCoro::Task<> FilesTab::pumpUploads() {
    QPointer<FilesTab> self(this);
    _pumping = true;
    bool anyDone = false;
    while (!_uploads.empty()) {
        Upload u = _uploads.front();
        QPointer<TransferRow> row = u.row;
        auto finishOne = [this] { _uploads.pop_front(); };
        if (u.cancelled) {
            finishOne();
            continue;
        }
        if (u.local.isEmpty()) {
            // An empty folder: made, not sent.
            bool made = true;
            try {
                co_await _api.mkdir(_server.identifier(), u.directory, u.name);
            } catch (...) {
                if (!self)
                    co_return;
                made = false;
                if (row)
                    row->setFailed(QStringLiteral("The folder was not created: ") +
                                   cleanErr(std::current_exception()));
            }
            if (!self)
                co_return;
            if (made) {
                anyDone = true;
                if (row)
                    dropRow(row);
            }
            finishOne();
            continue;
        }
        QUrl url;
        try {
            url = co_await _api.uploadUrl(_server.identifier(), u.directory);
        } catch (...) {
            if (!self)
                co_return;
            if (row)
                row->setFailed(cleanErr(std::current_exception()));
            finishOne();
            continue;
        }
        if (!self)
            co_return;
        if (_uploads.front().cancelled) {
            finishOne();
            continue;
        }
        Transfer* transfer = Transfer::upload(url, u.local, u.name, this);
        _current = transfer;
        if (row) {
            row->setProgress(0, transfer->total());
            connect(transfer, &Transfer::progressed, row,
                    [row](qint64 done, qint64 total) { row->setProgress(done, total); });
        }
        const Transfer::State end = co_await transfer->wait();
        if (!self)
            co_return;
        _current.clear();
        if (row) {
            if (end == Transfer::State::Done) {
                anyDone = true;
                dropRow(row);
            } else if (end == Transfer::State::Cancelled) {
                row->setCancelled();
            } else {
                row->setFailed(transfer->error());
            }
        }
        transfer->deleteLater();
        finishOne();
    }
    _pumping = false;
    if (anyDone)
        load(_state.dir());
    else
        Q_EMIT settled();
}
