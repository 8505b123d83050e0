/*
 * Tracks which folder is wanted, which folder the rows belong to and which file is open.
 * beginLoad() sets the wanted folder and hands out a number; listed() or listFailed() must bring
 * that number back, and an older one changes nothing. The rows stay in place until a listing
 * succeeds.
 */
#include "view_state/files_state.h"

#include "core/file_paths.h"

#include <algorithm>

QString FilesState::childPath(const QString& dir, const QString& name) {
    return file_paths::child(dir, name);
}

QString FilesState::parentPath(const QString& dir) {
    return file_paths::parent(dir);
}

void FilesState::sortEntries(std::vector<VantorFile>& files) {
    // QString's operator< compares UTF-16 code units, which is the order wanted here.
    std::sort(files.begin(), files.end(), [](const VantorFile& a, const VantorFile& b) {
        if (a.isFile() != b.isFile())
            return !a.isFile();
        // 'Z' (0x5A) sorts before 'a' (0x61), so "Zeta" comes ahead of "alpha".
        return a.name() < b.name();
    });
}

int FilesState::beginLoad(QString dir) {
    // `_listedDir` is left alone here, so rowsUsable() can tell that the rows are still those of
    // the earlier folder.
    _dir = std::move(dir);
    _loading = true;
    return ++_serial;
}

bool FilesState::listed(int serial, std::vector<VantorFile> files) {
    if (serial != _serial)
        return false;
    sortEntries(files);
    _files = std::move(files);
    // `_dir` is still the folder that was asked for: a later beginLoad() would have raised the
    // serial.
    _listedDir = _dir;
    _error.clear();
    _loading = false;
    return true;
}

bool FilesState::listFailed(int serial, QString message) {
    if (serial != _serial)
        return false;
    // The rows and `_listedDir` stay, so after a failed reload of the same folder the old rows can
    // be used again.
    _error = std::move(message);
    _loading = false;
    return true;
}

void FilesState::open(QString path, text_file::LineEnding ending) {
    _openPath = std::move(path);
    _ending = ending;
}

void FilesState::close() {
    _openPath.reset();
}
