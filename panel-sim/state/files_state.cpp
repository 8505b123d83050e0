/*
 * Puts the panel's checks in front of a server's file tree and turns the tree's error codes into
 * failures for the caller. A `Result` is empty on success and holds a `Failure` otherwise. Limits
 * are tested before the tree is read or changed, so a refused request leaves the files as they
 * were. Changes are stamped with the time of `PanelState`, not the system clock, except in
 * `deleteFiles`, which passes no time.
 */
#include "files_state.h"

#include "panel_state.h"
#include "servers_state.h"

#include <QHashFunctions>

#include <algorithm>

namespace sim {

namespace {

constexpr qint64 kMiB = 1024 * 1024;

QString fsDetail(FsError e) {
    switch (e) {
    case FsError::NotFound:
        return QStringLiteral("The requested file or directory could not be found.");
    case FsError::NotADirectory:
        return QStringLiteral("Cannot perform that action: a path component is a file, not a "
                              "directory.");
    case FsError::IsADirectory:
        return QStringLiteral("Cannot perform that action: file is a directory.");
    case FsError::Exists:
        return QStringLiteral("A file or directory with that name already exists.");
    case FsError::InvalidName:
        return QStringLiteral("The path given is not valid.");
    case FsError::None:
        break;
    }
    return {};
}

// None must be caught here, because `fsFailure` would make a bad request with an empty text of it.
Result fsResult(FsError e) {
    return e == FsError::None ? Result() : Result(fsFailure(e));
}

QString orRoot(const QString& dir) {
    return dir.isEmpty() ? QStringLiteral("/") : dir;
}

} // namespace

Failure fsFailure(FsError e) {
    return e == FsError::NotFound ? Failure::notFound(fsDetail(e))
                                  : Failure::badRequest(fsDetail(e));
}

Result listFiles(const Server& s, const QString& dir, std::vector<FileEntry>* out) {
    if (const FsError e = s.files.list(dir, *out); e != FsError::None) {
        return fsFailure(e);
    }
    // Real nodes promise no order: a fixed scramble keeps any client from leaning on one.
    std::sort(out->begin(), out->end(), [](const FileEntry& a, const FileEntry& b) {
        // The fixed seed gives the same order on each call within a run. Names break a tie between
        // equal hashes, so the comparison stays a strict order, which `std::sort` requires.
        const size_t ha = qHash(a.name, 0x5eed), hb = qHash(b.name, 0x5eed);
        return ha != hb ? ha < hb : a.name < b.name;
    });
    return std::nullopt;
}

Result readFile(const PanelState& state, const Server& s, const QString& path, QByteArray* out) {
    const FileNode* node = s.files.find(path);
    if (!node) {
        return fsFailure(FsError::NotFound);
    }
    if (node->isDir) {
        return fsFailure(FsError::IsADirectory);
    }
    // The size is checked before `bytes()`, so a huge generated file is refused without being
    // built in memory.
    if (node->size() > state.maxEditBytes()) {
        return Failure::display(QStringLiteral(
            "The file you are attempting to open is too large to view in the file editor."));
    }
    *out = node->bytes();
    return std::nullopt;
}

Result writeFile(const PanelState& state, Server& s, const QString& path,
                 const QByteArray& content) {
    const FileNode* old = s.files.find(path);
    // Overwriting counts only the difference: 5 MiB over a 3 MiB file grows the total by 2 MiB. A
    // folder at the path counts as nothing here, and the write itself then refuses it.
    const qint64 growth = content.size() - (old && !old->isDir ? old->size() : 0);
    // A limit of 0 or less means unlimited, and also skips the walk over the whole tree in
    // `totalSize`.
    if (s.diskMb > 0 && s.files.totalSize() + growth > s.diskMb * kMiB) {
        return Failure::display(QStringLiteral("This server is out of available disk space."));
    }
    return fsResult(s.files.write(path, content, state.now()));
}

Result deleteFiles(Server& s, const QString& root, const QStringList& names) {
    for (const QString& name : names) {
        const FsError e = s.files.remove(orRoot(root), name);
        // Any other error stops the loop, and names deleted before it stay deleted.
        if (e != FsError::NotFound) {
            if (Result r = fsResult(e)) {
                return r;
            }
        }
    }
    return std::nullopt;
}

Result createFolder(const PanelState& state, Server& s, const QString& root, const QString& name) {
    return fsResult(s.files.makeDir(orRoot(root), name, state.now()));
}

Result renameFile(const PanelState& state, Server& s, const QString& root, const QString& from,
                  const QString& to) {
    const FsError e = s.files.move(orRoot(root), from, to, state.now());
    // Only this case gets its own wording; the others keep the general text.
    if (e == FsError::Exists) {
        return Failure::badRequest(
            QStringLiteral("Cannot move or rename file, destination already exists."));
    }
    return fsResult(e);
}

} // namespace sim
