#pragma once

// The Files tab: a file manager for one folder at a time (the browser here), and the editor for
// one file (file_editor.h) in its place while a file is open.
//
// Browsing: the folder's path with up, upload and new-folder buttons, the failure of the last
// listing, the workspace's transfers (transfers_view.h), and the listing (files_list.h).
//
// Nothing is lost without a word: a delete asks first; a failed new folder, rename or delete is
// reported. Uploads (the button, or files and folders dropped on the listing) and downloads go to
// the workspace's transfer list, which outlives the tab; the listing is read again once uploads
// have landed.

#include "app_export.h"
#include "core/client.h"
#include "core/models.h"
#include "ui/pages/server/permission_gate.h"
#include "view_state/files_state.h"

#include <QWidget>

#include <qcoro/qcorotask.h>

class CodeEditor;
class FileEditor;
class FilesModel;
class FilesView;
class IconBtn;
class QLabel;
class QStackedLayout;
class TransferList;
class TransferRow;
class TransfersView;

// Object names: "filesUp", "filesPath", "filesUpload", "filesNewFolder", "filesDeleteSelected",
// "filesError", "filesTransfers", "filesList"; the editor's are in file_editor.h.
class VANTOR_APP_EXPORT FilesTab : public QWidget, public PermissionAware {
    Q_OBJECT
public:
    FilesTab(VantorServer server, VantorApi& api, TransferList& transfers,
             QWidget* parent = nullptr);
    ~FilesTab() override;

    const FilesState& state() const { return _state; }
    FilesView* view() const { return _view; }
    FilesModel* model() const { return _model; }
    FileEditor* fileEditor() const { return _fileEditor; }
    CodeEditor* editor() const;
    // The editor holds changes that are not saved.
    bool hasUnsavedChanges() const;
    // Whether the editor may drop what it holds (see FileEditor::mayDiscardEdits).
    QCoro::Task<bool> mayDiscardEdits();
    // The transfers shown above the listing (running, waiting or ended with a failure).
    QList<TransferRow*> transferRows() const;

    // The actions as the controls start them.
    void openRow(int row);
    // What the user may do here: the buttons for the rest are disabled and say why, and an
    // action asked another way (a key, a drop, the menu) says so instead of asking the panel.
    void setPermissions(VantorPermissions held) override;
    void goUp();
    void newFolder();
    void deleteRows(QList<int> rows);
    void renameRow(int row);
    void downloadRow(int row);
    void chooseUploads();
    // Uploads local files, and folders with everything in them, into the folder shown.
    void upload(const QStringList& localPaths);

Q_SIGNALS:
    // A listing, a file's contents or the answer to a change has been taken in (tests wait on it).
    void settled();

private:
    void load(const QString& dir);
    void refresh();
    void alert(const QString& message);
    // True (and said) when the permission is not held.
    bool refused(const char* permission, const char* what);
    QCoro::Task<> askNewFolder(QString dir);
    QCoro::Task<> askDelete(QString dir, QStringList names);
    QCoro::Task<> askRename(QString dir, QString name);

    VantorServer _server;
    VantorApi& _api;
    TransferList& _transfers;
    VantorPermissions _held = VantorPermissions::everything();
    FilesState _state;

    QStackedLayout* _modes = nullptr;
    IconBtn* _up = nullptr;
    QLabel* _path = nullptr;
    IconBtn* _deleteSelected = nullptr;
    QLabel* _error = nullptr;
    TransfersView* _transferView = nullptr;
    FilesModel* _model = nullptr;
    FilesView* _view = nullptr;
    FileEditor* _fileEditor = nullptr;
};
