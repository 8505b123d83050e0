#pragma once

// A server's files: a persistent tree whose nodes are shared between copies and copied along the
// changed path only, so a backup snapshot or a thousand seeded servers cost one pointer each.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace sim {

struct FileNode {
    bool isDir = false;
    QByteArray content;
    // A large file is described rather than stored: `generatedSize` bytes made of
    // `generatedLine` repeated (or pseudo-random bytes when `generatedBinary`).
    qint64 generatedSize = -1;
    QByteArray generatedLine;
    bool generatedBinary = false;
    QDateTime created;
    QDateTime modified;
    std::map<QString, std::shared_ptr<const FileNode>> children;

    qint64 size() const;
    QByteArray bytes() const;
    bool isBinary() const;
};

struct FileEntry {
    QString name;
    bool isFile = true;
    qint64 size = 0;
    QDateTime created;
    QDateTime modified;
    QString mimetype;
};

enum class FsError { None, NotFound, NotADirectory, IsADirectory, Exists, InvalidName };

class FileTree {
public:
    FileTree();

    // Splits "/a//b/" into {"a","b"}; "." and ".." make the path invalid (nullopt), so nothing
    // from a request can step outside the tree.
    static std::optional<QStringList> split(const QString& path);

    const FileNode* find(const QString& path) const;
    FsError list(const QString& dir, std::vector<FileEntry>& out) const;
    FsError read(const QString& path, QByteArray& out) const;
    // Creates the parent folders as needed, like the daemon does.
    FsError write(const QString& path, const QByteArray& content, const QDateTime& when);
    // Creates every missing level; an existing folder is fine, an existing file is not.
    FsError makeDir(const QString& root, const QString& name, const QDateTime& when);
    FsError remove(const QString& root, const QString& name);
    // Renames or moves `from` (under `root`) to `to` (under `root` too); the destination must not
    // exist, and a folder cannot go inside itself. Missing folders on the way are created.
    FsError move(const QString& root, const QString& from, const QString& to,
                 const QDateTime& when);
    FsError addGenerated(const QString& path, qint64 size, const QByteArray& line, bool binary,
                         const QDateTime& when);

    qint64 totalSize() const;
    // Backups share the nodes; a later change copies only what it touches.
    std::shared_ptr<const FileNode> snapshot() const { return _root; }
    void restore(std::shared_ptr<const FileNode> root) { _root = std::move(root); }
    // Lays a snapshot over the current files: its files win, folders merge, the rest stays.
    void overlay(const std::shared_ptr<const FileNode>& root);

private:
    FileNode* mutableDir(const QStringList& parts, bool create, const QDateTime& when,
                         FsError& err);
    std::shared_ptr<const FileNode> _root;
};

QString mimeFor(const QString& name, bool binary);

} // namespace sim
