#pragma once

// The Files tab's memory, without widgets: the folder shown, its sorted listing, the file open in
// the editor and the last listing's failure, plus the two path rules every action uses.

#include "core/models.h"
#include "core/text_file.h"

#include <QString>

#include <optional>
#include <vector>

class FilesState {
public:
    // "/" + name at the root, else dir + "/" + name. Names are used as the panel lists them.
    static QString childPath(const QString& dir, const QString& name);
    // One folder up: the non-empty parts of `dir` without the last, joined under "/".
    static QString parentPath(const QString& dir);
    // Folders first, then files; each group by name in UTF-16 code units (case-sensitive).
    static void sortEntries(std::vector<VantorFile>& files);

    const QString& dir() const { return _dir; }
    const std::vector<VantorFile>& files() const { return _files; }
    const std::optional<QString>& openPath() const { return _openPath; }
    const QString& error() const { return _error; }
    bool editing() const { return _openPath.has_value(); }
    // A listing is under way for _dir; the rows shown belong to another folder (or are stale).
    bool loading() const { return _loading; }
    // Whether the rows shown may be acted on: they are the listing of _dir, and no other listing
    // is under way. Rows of another folder (while one loads, or after it failed to list) would
    // otherwise build their paths into the folder in the header.
    bool rowsUsable() const { return !_loading && _listedDir == _dir; }

    // Moves to `dir` and returns the number of the listing to ask for; only the newest listing's
    // answer is kept, so a slow answer for a folder left since cannot overwrite a newer one.
    int beginLoad(QString dir);
    bool isCurrent(int serial) const { return serial == _serial; }
    // The listing numbered `serial` arrived (unsorted); false when a newer one was asked for.
    bool listed(int serial, std::vector<VantorFile> files);
    bool listFailed(int serial, QString message);

    void open(QString path, text_file::LineEnding ending);
    void close();
    text_file::LineEnding ending() const { return _ending; }

private:
    QString _dir = QStringLiteral("/");
    std::vector<VantorFile> _files;
    QString _listedDir = QStringLiteral("/"); // the folder _files belongs to
    std::optional<QString> _openPath;
    QString _error;
    text_file::LineEnding _ending = text_file::LineEnding::Lf;
    int _serial = 0;
    bool _loading = false;
};
