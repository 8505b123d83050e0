#pragma once

// The Files tab: a file manager for one folder at a time and a text editor for one file.
//
// Browsing: the folder's path with up, upload and new-folder buttons, the failure of the last
// listing, transfers under way, and the listing (files_list.h). Editing: close, the path (with a
// mark while there are unsaved changes), Save, and the editor with find (Ctrl+F) and save
// (Ctrl+S).
//
// Nothing is lost without a word: closing the editor, another tab, leaving the server and signing
// out ask first while the editor holds unsaved changes (mayClose()); a delete asks first; a file
// that is not text is not opened; a failed save, new folder, rename or delete is reported.
// Uploads (the button, or files and folders dropped on the listing) and downloads stream through
// the node's signed addresses, one file at a time, each with its progress row.

#include "app_export.h"
#include "core/client.h"
#include "core/models.h"
#include "ui/pages/server/files_state.h"

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <deque>

class CodeEditor;
class FilesModel;
class FilesView;
class IconBtn;
class LinkButton;
class QLabel;
class QStackedLayout;
class QVBoxLayout;
class Transfer;
class TransferRow;
class VantorField;

// Object names: browsing "filesUp", "filesPath", "filesUpload", "filesNewFolder",
// "filesDeleteSelected", "filesError", "filesTransfers", "filesList"; editing "editorClose",
// "editorPath", "editorSave", "fileEditor", "findField".
class VANTOR_APP_EXPORT FilesTab : public QWidget {
    Q_OBJECT
public:
    FilesTab(VantorServer server, VantorApi& api, QWidget* parent = nullptr);
    ~FilesTab() override;

    const FilesState& state() const { return _state; }
    FilesView* view() const { return _view; }
    FilesModel* model() const { return _model; }
    CodeEditor* editor() const { return _editor; }
    // The editor holds changes that are not saved.
    bool hasUnsavedChanges() const;
    // Whether the editor may drop what it holds: true at once without unsaved changes, else the
    // user's answer to "Discard unsaved changes?".
    QCoro::Task<bool> mayDiscardEdits();
    // Whether the tab may go: true at once without unsaved changes or transfers under way, else
    // the user's answer to one question about both; on yes the transfers are stopped.
    QCoro::Task<bool> mayClose();
    // Unsaved changes or transfers under way: leaving would ask.
    bool holdsWork() const { return hasUnsavedChanges() || runningTransfers() > 0; }
    // Transfers shown (running, waiting or ended with a failure).
    QList<TransferRow*> transferRows() const;
    // Transfers waiting or under way.
    int runningTransfers() const;

    // The actions as the controls start them.
    void openRow(int row);
    void goUp();
    void newFolder();
    void deleteRows(QList<int> rows);
    void renameRow(int row);
    void downloadRow(int row);
    void chooseUploads();
    // Uploads local files, and folders with everything in them, into the folder shown.
    void upload(const QStringList& localPaths);
    void closeEditor();
    void save();

Q_SIGNALS:
    // A listing, a file's contents or the answer to a change has been taken in (tests wait on it).
    void settled();

private:
    struct Upload {
        QString local;     // file on this computer; empty for a folder to create
        QString directory; // folder on the server
        QString name;
        TransferRow* row = nullptr;
        bool cancelled = false;
    };

    void load(const QString& dir);
    void refresh();
    void alert(const QString& message);
    QCoro::Task<> openFile(QString path);
    QCoro::Task<> askNewFolder(QString dir);
    QCoro::Task<> askDelete(QString dir, QStringList names);
    QCoro::Task<> askRename(QString dir, QString name);
    QCoro::Task<> askClose();
    QCoro::Task<> runSave(QString path, QString text);
    QCoro::Task<> runDownload(QString path, QString name);
    QCoro::Task<> pumpUploads();
    TransferRow* addRow(const QString& name);
    void dropRow(TransferRow* row);
    void stopTransfers();
    void updateTitle();

    VantorServer _server;
    VantorApi& _api;
    FilesState _state;
    bool _saving = false;
    bool _pumping = false;
    std::deque<Upload> _uploads;
    QPointer<Transfer> _current; // the upload on its way

    QStackedLayout* _modes = nullptr;
    IconBtn* _up = nullptr;
    QLabel* _path = nullptr;
    IconBtn* _deleteSelected = nullptr;
    QLabel* _error = nullptr;
    QWidget* _transfers = nullptr;
    QVBoxLayout* _transferList = nullptr;
    FilesModel* _model = nullptr;
    FilesView* _view = nullptr;
    QLabel* _editorPath = nullptr;
    LinkButton* _save = nullptr;
    CodeEditor* _editor = nullptr;
    QWidget* _findBar = nullptr;
    VantorField* _find = nullptr;
    QLabel* _findMiss = nullptr;
};
