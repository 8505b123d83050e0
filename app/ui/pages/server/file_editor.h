#pragma once

// The Files tab's editor for one file: close, the path (with a mark while there are unsaved
// changes), Save, and the text with find (Ctrl+F) and save (Ctrl+S).
//
// A file that is not text is not opened; each line keeps its own ending through edits and goes
// back with it; the text on its way to the panel cannot be typed into; a failed save keeps the
// editor open with the user's text. Closing with unsaved changes asks first.

#include "app_export.h"
#include "core/client.h"
#include "view_state/files_state.h"

#include <QWidget>

#include <qcoro/qcorotask.h>

class CodeEditor;
class LinkButton;
class QLabel;
class VantorField;

// Object names: "editorClose", "editorPath", "editorSave", "fileEditor", "findField",
// "findMiss".
class VANTOR_APP_EXPORT FileEditor : public QWidget {
    Q_OBJECT
public:
    // Opens files into `state` (the Files tab's), for `server`.
    FileEditor(QString server, VantorApi& api, FilesState& state, QWidget* parent = nullptr);

    CodeEditor* editor() const { return _editor; }
    // A file is open and holds changes that are not saved.
    bool hasUnsavedChanges() const;
    // Whether what the editor holds may go: true at once without unsaved changes, else the
    // user's answer to "Discard unsaved changes?".
    QCoro::Task<bool> mayDiscardEdits();

    // Reads the file and, when it is text, opens it; a failure is reported.
    void open(const QString& path);
    void close();
    void save();

Q_SIGNALS:
    // A file is open: the editor is what to show.
    void opened();
    // Back to browsing; `saved` when a save closed it (the listing is stale).
    void closed(bool saved);
    // A file was not opened, or not saved; the user has been told.
    void failed();

private:
    QCoro::Task<> openFile(QString path);
    QCoro::Task<> askClose();
    QCoro::Task<> runSave(QString path, QString text);
    void reset();
    void refresh();
    void alert(const QString& message);

    QString _server;
    VantorApi& _api;
    FilesState& _state;
    bool _saving = false;

    QLabel* _path = nullptr;
    LinkButton* _save = nullptr;
    CodeEditor* _editor = nullptr;
    QWidget* _findBar = nullptr;
    VantorField* _find = nullptr;
    QLabel* _findMiss = nullptr;
};
