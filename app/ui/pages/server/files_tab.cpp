/*
 * Browses one server folder at a time and swaps in an editor when a file is opened. A user action
 * checks permission where it needs one, goes to the panel or the transfer list, and on success
 * ends in load(), which reads the listing again. FilesState holds the folder, the entries, the
 * error and whether a file is being edited; the model points into its list, and refresh() copies
 * the rest onto the widgets. So a change to the state has to be followed by refresh() to be seen.
 * Dialogs and panel calls are coroutines, which check that the tab still exists before they touch
 * it again.
 */
#include "ui/pages/server/files_tab.h"

#include "core/task.h"
#include "core/text.h"
#include "core/transfer_list.h"
#include "theme.h"
#include "ui/controls/icon_btn.h"
#include "ui/controls/labels.h"
#include "ui/dialogs/alert.h"
#include "ui/dialogs/confirm.h"
#include "ui/dialogs/file_choice.h"
#include "ui/dialogs/prompt.h"
#include "ui/pages/server/code_editor.h"
#include "ui/pages/server/file_editor.h"
#include "ui/pages/server/files_list.h"
#include "ui/pages/server/transfers_view.h"

#include "ui/pages/server/permission_gate.h"
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QStackedLayout>
#include <QVBoxLayout>

FilesTab::FilesTab(VantorServer server, VantorApi& api, TransferList& transfers, QWidget* parent)
    : QWidget(parent), _server(std::move(server)), _api(api), _transfers(transfers) {
    setObjectName(QStringLiteral("filesTab"));
    _modes = new QStackedLayout(this);
    _modes->setContentsMargins(0, 0, 0, 0);

    auto* browse = new QWidget(this);
    auto* col = new QVBoxLayout(browse);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(6);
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
    // _view is not made yet at this point; the lambda captures the tab and reads the pointer only
    // on a click, when the constructor has long finished.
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

    _transferView = new TransfersView(transfers, browse);
    _transferView->setObjectName(QStringLiteral("filesTransfers"));
    col->addWidget(_transferView);
    // The folder on screen when the uploads land is the one read again; it need not be the one
    // they were sent to.
    connect(&transfers, &TransferList::uploadsLanded, this, [this] { load(_state.dir()); });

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
    // Connected after setModel(), because a Qt item view gets a new selection model with each
    // model it is given. A later setModel() would need this connection made again.
    connect(_view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { refresh(); });
    col->addWidget(_view, 1);
    // The browser must be added first and the editor second: refresh() picks the page by index, 0
    // for browsing and 1 for editing.
    _modes->addWidget(browse);

    _fileEditor = new FileEditor(_server.identifier(), api, _state, this);
    _modes->addWidget(_fileEditor);
    // The page is switched before the focus is set, so that the focus goes to an editor already on
    // screen.
    connect(_fileEditor, &FileEditor::opened, this, [this] {
        refresh();
        _fileEditor->editor()->setFocus();
        Q_EMIT settled();
    });
    // A save can change what the listing says about the file, so the folder is read again; without
    // one, going back to the browser page is enough.
    connect(_fileEditor, &FileEditor::closed, this, [this](bool saved) {
        if (saved)
            load(_state.dir());
        else
            refresh();
    });
    connect(_fileEditor, &FileEditor::failed, this, &FilesTab::settled);

    // Comes last because load() calls refresh() at once, before the panel answers, and refresh()
    // uses the widgets made above.
    load(_state.dir());
}

FilesTab::~FilesTab() {
    // The model points into the state, which goes first.
    _model->setEntries(nullptr);
}

CodeEditor* FilesTab::editor() const {
    return _fileEditor->editor();
}

bool FilesTab::hasUnsavedChanges() const {
    return _fileEditor->hasUnsavedChanges();
}

QCoro::Task<bool> FilesTab::mayDiscardEdits() {
    return _fileEditor->mayDiscardEdits();
}

QList<TransferRow*> FilesTab::transferRows() const {
    return _transferView->rows();
}

// Brings the widgets in line with the state and the selection. It changes neither of them and asks
// the panel nothing, so it can be called again at no cost.
void FilesTab::refresh() {
    _modes->setCurrentIndex(_state.editing() ? 1 : 0);
    _up->setVisible(_state.dir() != QLatin1String("/"));
    _path->setText(outside(_state.dir()).shown());
    _error->setText(_state.error());
    _error->setVisible(!_state.error().isEmpty());
    _view->setRowsUsable(_state.rowsUsable());
    // This button is for several rows at once: with one row selected it stays hidden, with two it
    // appears.
    _deleteSelected->setVisible(_state.rowsUsable() &&
                                _view->selectionModel()->selectedRows().size() > 1);
}

// Starts the dialog as a task of its own and returns without waiting for it. That lets the
// coroutines below call it from a catch block, where C++ does not allow co_await.
void FilesTab::alert(const QString& message) {
    runTask(this, vantorAlert(this, message));
}

void FilesTab::setPermissions(VantorPermissions held) {
    _held = std::move(held);
    using permission_gate::gate;
    // Upload and new-folder are locals of the constructor, so they are found again by object name.
    // These strings must stay the same as the ones set there.
    gate(findChild<QWidget*>(QStringLiteral("filesUpload")), _held, "file.create", "upload files");
    gate(findChild<QWidget*>(QStringLiteral("filesNewFolder")), _held, "file.create",
         "create folders");
    gate(_deleteSelected, _held, "file.delete", "delete files");
}

// The words in `what` finish the sentence: "create folders" gives "You don't have permission to
// create folders." Callers return at once on true. Until setPermissions() is called _held allows
// everything, so nothing is refused.
bool FilesTab::refused(const char* permission, const char* what) {
    if (_held.allows(QString::fromLatin1(permission)))
        return false;
    alert(QStringLiteral("You don't have permission to %1.").arg(QLatin1String(what)));
    return true;
}

// Starts a listing and returns; the answer comes later through one of the two callbacks. The
// serial ties an answer to its request: if the user opens one folder and then another before the
// first has answered, the first answer no longer carries the current serial and is dropped.
void FilesTab::load(const QString& dir) {
    const int serial = _state.beginLoad(dir);
    refresh();
    runTask(
        this, _api.files(_server.identifier(), dir),
        [this, serial](std::vector<VantorFile> files) {
            if (!_state.isCurrent(serial)) {
                // A dropped answer still counts as settled, or whoever waits on the signal for
                // this request would wait in vain.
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
            // The state decides by the serial whether this failure matters; the widgets are
            // refreshed only when it says so.
            if (_state.listFailed(serial, cleanErr(error)))
                refresh();
            Q_EMIT settled();
        });
}

// Folders and files part ways here: a folder becomes a new listing, a file goes to the editor.
// Only the file needs the read permission, so a user without it can still walk the folders.
void FilesTab::openRow(int row) {
    const VantorFile* entry = _model->entry(row);
    if (entry == nullptr || !_state.rowsUsable())
        return;
    const QString path = FilesState::childPath(_state.dir(), entry->name());
    if (entry->isFile() && refused("file.read-content", "open files"))
        return;
    if (entry->isFile())
        _fileEditor->open(path);
    else
        load(path);
}

void FilesTab::goUp() {
    // No check for the root here: refresh() hides the button while the folder is "/".
    load(FilesState::parentPath(_state.dir()));
}

void FilesTab::newFolder() {
    if (refused("file.create", "create folders"))
        return;
    runTask(this, askNewFolder(_state.dir()));
}

// The folder is passed by value, so the coroutine keeps its own copy while the dialog is open. The
// new folder is made where the user asked for it, even if another one is shown by then.
QCoro::Task<> FilesTab::askNewFolder(QString dir) {
    QPointer<FilesTab> self(this);
    const std::optional<QString> name =
        co_await dialogs::_prompt(this, QStringLiteral("New folder"));
    // `self` is tested first, since the tab can be destroyed while the prompt is open. A cancelled
    // prompt and an empty name both end here without a message.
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
    if (!_state.rowsUsable() || refused("file.delete", "delete files"))
        return;
    // Rows are turned into names before the question is asked. A listing that arrives while the
    // dialog is open can shift the row numbers, but the names still mean what the user selected.
    QStringList names;
    for (int row : rows)
        if (const VantorFile* entry = _model->entry(row))
            names.append(entry->name());
    if (!names.isEmpty())
        runTask(this, askDelete(_state.dir(), names));
}

QCoro::Task<> FilesTab::askDelete(QString dir, QStringList names) {
    QPointer<FilesTab> self(this);
    // One entry is asked about by name; three give "Delete 3 items?".
    const QString question = names.size() == 1
                                 ? outside(names.first()).in(QStringLiteral("Delete %1?"))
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

// The usability check comes before refused(), so a row that cannot be used now is ignored without
// a permission message.
void FilesTab::renameRow(int row) {
    const VantorFile* entry = _model->entry(row);
    // The name is handed over instead of the entry, which belongs to the state's list and can be
    // replaced before the prompt is answered.
    if (entry != nullptr && _state.rowsUsable() && !refused("file.update", "rename files"))
        runTask(this, askRename(_state.dir(), entry->name()));
}

QCoro::Task<> FilesTab::askRename(QString dir, QString name) {
    QPointer<FilesTab> self(this);
    const std::optional<QString> to =
        co_await dialogs::_prompt(this, QStringLiteral("Rename"), name);
    // Accepting the old name unchanged is treated like cancelling, and no request is sent.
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

// Only files are downloaded; a folder row is ignored. The permission is the same one that opening
// a file needs.
void FilesTab::downloadRow(int row) {
    const VantorFile* entry = _model->entry(row);
    if (entry == nullptr || !entry->isFile() || !_state.rowsUsable() ||
        refused("file.read-content", "download files"))
        return;
    downloadTo(this, _transfers, entry->name(),
               _transfers.fileUrl(FilesState::childPath(_state.dir(), entry->name())));
}

void FilesTab::chooseUploads() {
    // Asked before the file dialog opens, so that the user does not choose files only to be
    // refused. upload() asks again because drops on the listing reach it directly.
    if (refused("file.create", "upload files"))
        return;
    runTask(this, dialogs::chooseUploads(this), [this](const QStringList& files) {
        if (!files.isEmpty())
            upload(files);
    });
}

void FilesTab::upload(const QStringList& localPaths) {
    if (refused("file.create", "upload files"))
        return;
    // The target is the folder shown at this moment, so for the button it is the one on screen
    // after the dialog closes.
    _transfers.upload(localPaths, _state.dir());
}
