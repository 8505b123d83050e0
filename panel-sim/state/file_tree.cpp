/*
 * Keeps a server's files in memory as a tree of nodes that several trees can share. Path
 * operations begin with `split`; reads then walk down from `_root` with `find` and change nothing.
 * Changes go through `mutableDir`, which takes a private copy of the shared folders on the path,
 * so a snapshot taken earlier still shows the old state. `overlay` does the same as it merges
 * folder by folder. A pointer into the tree is good only until the next change to it.
 */
#include "file_tree.h"

#include <functional>

namespace sim {

namespace {

// Makes the node behind `slot` private to this tree before it is changed.
FileNode* own(std::shared_ptr<const FileNode>& slot) {
    // Every node is created non-const (below), so writing through the private copy is sound.
    if (slot.use_count() > 1) {
        // The copy is shallow: its map holds the same child pointers, so the children are now
        // shared and get copied in turn when a walk reaches them. This is why callers must own a
        // parent before its child. A child with a use count of 1 below a shared parent would be
        // changed in place and show up in both trees.
        slot = std::make_shared<FileNode>(*slot);
    }
    return const_cast<FileNode*>(slot.get());
}

bool validName(const QString& name) {
    // `split` has already cut at slashes and dropped empty parts, so for a part coming from there
    // only the dot names and a NUL character can fail.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

} // namespace

// A negative `generatedSize` marks stored content; 0 is a generated file that happens to be empty.
qint64 FileNode::size() const {
    return generatedSize >= 0 ? generatedSize : content.size();
}

QByteArray FileNode::bytes() const {
    if (generatedSize < 0) {
        return content;
    }
    QByteArray out;
    out.reserve(generatedSize);
    if (generatedBinary) {
        // A fixed generator, so the same file reads the same every time.
        quint32 x = 2463534242u;
        while (out.size() < generatedSize) {
            // The start value must not be zero, since shifting and xoring zero gives zero for
            // ever. Each round yields one byte, the lowest of `x`.
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            out.append(char(x & 0xff));
        }
        return out;
    }
    // An empty line still becomes one newline, so the loop below moves forward by at least one
    // byte per round and ends.
    const QByteArray line = generatedLine.isEmpty() ? QByteArray("\n") : generatedLine + '\n';
    // Whole lines go in while they fit, then the rest is cut to size. With size 10 and the line
    // "abc", two rounds add 4 bytes each and `left(2)` adds "ab".
    while (out.size() + line.size() <= generatedSize) {
        out.append(line);
    }
    out.append(line.left(generatedSize - out.size()));
    return out;
}

bool FileNode::isBinary() const {
    // Answered from the flag, without building the bytes: `list` asks this for every file in a
    // folder.
    if (generatedSize >= 0) {
        return generatedBinary;
    }
    // Only the first 512 bytes are searched, so stored content whose first NUL comes later counts
    // as text.
    const qsizetype probe = std::min<qsizetype>(content.size(), 512);
    for (qsizetype i = 0; i < probe; ++i) {
        if (content.at(i) == '\0') {
            return true;
        }
    }
    return false;
}

// The root exists from the start, because `find` and `own` dereference `_root` without a null
// check.
FileTree::FileTree() {
    auto root = std::make_shared<FileNode>();
    root->isDir = true;
    _root = std::move(root);
}

// "" and "/" give an empty list, not nullopt. `find` takes that as the root, while `write` refuses
// it.
std::optional<QStringList> FileTree::split(const QString& path) {
    QStringList parts;
    for (const QString& p : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (!validName(p)) {
            return std::nullopt;
        }
        parts << p;
    }
    return parts;
}

// An invalid path, a missing name and a path that runs through a file all give null, so `read` on
// "/a.txt/b" reports NotFound rather than NotADirectory. The node stays owned by the tree.
const FileNode* FileTree::find(const QString& path) const {
    const auto parts = split(path);
    if (!parts) {
        return nullptr;
    }
    const FileNode* node = _root.get();
    for (const QString& p : *parts) {
        if (!node->isDir) {
            return nullptr;
        }
        const auto it = node->children.find(p);
        if (it == node->children.end()) {
            return nullptr;
        }
        node = it->second.get();
    }
    return node;
}

FsError FileTree::list(const QString& dir, std::vector<FileEntry>& out) const {
    const FileNode* node = find(dir);
    if (!node) {
        return FsError::NotFound;
    }
    if (!node->isDir) {
        return FsError::NotADirectory;
    }
    // Cleared only after both checks, so on an error the caller's list is left as it was.
    out.clear();
    for (const auto& [name, child] : node->children) {
        // A folder shows a fixed 4096, not the sum of what it holds. Entries come out in the map's
        // name order.
        out.push_back(
            {name, !child->isDir, child->isDir ? 4096 : child->size(), child->created,
             child->modified,
             child->isDir ? QStringLiteral("inode/directory") : mimeFor(name, child->isBinary())});
    }
    return FsError::None;
}

FsError FileTree::read(const QString& path, QByteArray& out) const {
    const FileNode* node = find(path);
    if (!node) {
        return FsError::NotFound;
    }
    if (node->isDir) {
        return FsError::IsADirectory;
    }
    out = node->bytes();
    return FsError::None;
}

// Returns the folder at `parts`, private to this tree and ready to change, or null with the reason
// in `err`. `when` dates only the folders created here; the caller updates `modified` on the
// folder it changes.
FileNode* FileTree::mutableDir(const QStringList& parts, bool create, const QDateTime& when,
                               FsError& err) {
    FileNode* node = own(_root);
    for (const QString& p : parts) {
        auto it = node->children.find(p);
        if (it == node->children.end()) {
            if (!create) {
                err = FsError::NotFound;
                return nullptr;
            }
            // Once one level is missing, everything below it is new and empty. A file can
            // therefore block the way only before the first folder is created, and NotADirectory
            // means that none was added.
            auto dir = std::make_shared<FileNode>();
            dir->isDir = true;
            dir->created = dir->modified = when;
            it = node->children.emplace(p, std::move(dir)).first;
        }
        if (!it->second->isDir) {
            err = FsError::NotADirectory;
            return nullptr;
        }
        // The slot lies in a node that is already private, so replacing its pointer here cannot
        // reach another tree.
        node = own(it->second);
    }
    err = FsError::None;
    return node;
}

FsError FileTree::write(const QString& path, const QByteArray& content, const QDateTime& when) {
    auto parts = split(path);
    // An empty list is the root, which has no name to write under.
    if (!parts || parts->isEmpty()) {
        return FsError::InvalidName;
    }
    const QString name = parts->takeLast();
    FsError err;
    FileNode* dir = mutableDir(*parts, true, when, err);
    if (!dir) {
        return err;
    }
    auto it = dir->children.find(name);
    if (it != dir->children.end() && it->second->isDir) {
        return FsError::IsADirectory;
    }
    // A new node replaces the old one instead of changing it. Snapshots keep the old content, and
    // the generated fields return to their defaults, so a stored file never inherits a generated
    // size.
    auto file = std::make_shared<FileNode>();
    file->content = content;
    // Overwriting keeps the first creation time. It must be read before the assignment below
    // replaces the node that holds it.
    file->created = it != dir->children.end() ? it->second->created : when;
    file->modified = when;
    dir->children[name] = std::move(file);
    dir->modified = when;
    return FsError::None;
}

FsError FileTree::addGenerated(const QString& path, qint64 size, const QByteArray& line,
                               bool binary, const QDateTime& when) {
    // Writing an empty file first brings the path checks and the parent folders with it; the
    // description is filled in afterwards.
    const FsError err = write(path, {}, when);
    if (err != FsError::None) {
        return err;
    }
    // `write` has just accepted this path, so neither the split nor the walk to its folder can
    // fail, and the file's entry exists.
    auto parts = *split(path);
    const QString name = parts.takeLast();
    FsError e;
    FileNode* dir = mutableDir(parts, false, when, e);
    FileNode* file = own(dir->children[name]);
    file->generatedSize = size;
    file->generatedLine = line;
    file->generatedBinary = binary;
    return FsError::None;
}

FsError FileTree::makeDir(const QString& root, const QString& name, const QDateTime& when) {
    const auto parts = split(root);
    const auto sub = split(name);
    // `name` may hold several levels: root "/x" with name "a/b" creates x, a and b where missing.
    // A name with no parts is refused.
    if (!parts || !sub || sub->isEmpty()) {
        return FsError::InvalidName;
    }
    FsError err;
    mutableDir(*parts + *sub, true, when, err);
    return err;
}

FsError FileTree::move(const QString& root, const QString& from, const QString& to,
                       const QDateTime& when) {
    const auto base = split(root);
    const auto src = split(from);
    const auto dst = split(to);
    if (!base || !src || !dst || src->isEmpty() || dst->isEmpty()) {
        return FsError::InvalidName;
    }
    QStringList srcParts = *base + *src;
    QStringList dstParts = *base + *dst;
    const auto joined = [](const QStringList& parts) {
        return QLatin1Char('/') + parts.join(QLatin1Char('/'));
    };
    // With the source known to exist, the later walk to its folder and the `at` lookup will find
    // it.
    if (!find(joined(srcParts))) {
        return FsError::NotFound;
    }
    if (find(joined(dstParts))) {
        return FsError::Exists;
    }
    // Whole names are compared, so "/a" cannot move to "/a/b", but it can move to "/ab/c". Equal
    // paths never get here, as they have already been answered with Exists.
    if (dstParts.size() > srcParts.size() && dstParts.mid(0, srcParts.size()) == srcParts) {
        return FsError::InvalidName;
    }
    const QString srcLeaf = srcParts.takeLast();
    const QString dstLeaf = dstParts.takeLast();
    FsError err;
    // The destination's folders first: a file in their way refuses the move before anything
    // has changed.
    if (!mutableDir(dstParts, true, when, err)) {
        return err;
    }
    FileNode* source = mutableDir(srcParts, false, when, err);
    if (!source) {
        return err;
    }
    // This pointer keeps the node alive once its entry is erased. Only the pointer moves, so a
    // whole folder is moved without copying its contents, and its own times stay the same.
    std::shared_ptr<const FileNode> moving = source->children.at(srcLeaf);
    source->children.erase(srcLeaf);
    source->modified = when;
    // This walk cannot fail: the folders were made above, and erasing the source took none of them
    // away, since the destination lies outside it.
    FileNode* target = mutableDir(dstParts, true, when, err);
    target->children.emplace(dstLeaf, std::move(moving));
    target->modified = when;
    return FsError::None;
}

FsError FileTree::remove(const QString& root, const QString& name) {
    auto parts = split(root);
    const auto sub = split(name);
    if (!parts || !sub || sub->isEmpty()) {
        return FsError::InvalidName;
    }
    QStringList full = *parts + *sub;
    const QString leaf = full.takeLast();
    // Looked up before anything is made private, so a missing name costs no copies. It also means
    // the walk below finds each folder.
    if (!find(QLatin1Char('/') + full.join(QLatin1Char('/')) + QLatin1Char('/') + leaf)) {
        return FsError::NotFound;
    }
    FsError err;
    // The time is not used here, since nothing is created when `create` is false.
    FileNode* dir = mutableDir(full, false, QDateTime::currentDateTimeUtc(), err);
    if (!dir) {
        return err;
    }
    dir->children.erase(leaf);
    return FsError::None;
}

void FileTree::overlay(const std::shared_ptr<const FileNode>& root) {
    std::function<void(std::shared_ptr<const FileNode>&, const std::shared_ptr<const FileNode>&)>
        merge = [&](std::shared_ptr<const FileNode>& into,
                    const std::shared_ptr<const FileNode>& from) {
            // Two folders merge; in any other pairing the snapshot's node takes the whole place. A
            // snapshot file named "logs" thus replaces a folder "logs" with all it holds.
            if (!into->isDir || !from->isDir) {
                into = from;
                return;
            }
            FileNode* dir = own(into);
            for (const auto& [name, child] : from->children) {
                auto it = dir->children.find(name);
                if (it == dir->children.end()) {
                    // The whole subtree is shared with the snapshot, and copied only if it changes
                    // later.
                    dir->children.emplace(name, child);
                } else {
                    merge(it->second, child);
                }
            }
        };
    merge(_root, root);
}

// Folders add nothing of their own here, unlike the 4096 in `list`. Generated files count with
// their described size, without being built.
qint64 FileTree::totalSize() const {
    std::function<qint64(const FileNode&)> sum = [&](const FileNode& n) -> qint64 {
        if (!n.isDir) {
            return n.size();
        }
        qint64 total = 0;
        for (const auto& [name, child] : n.children) {
            total += sum(*child);
        }
        return total;
    };
    return sum(*_root);
}

QString mimeFor(const QString& name, bool binary) {
    // Known endings decide first, in upper or lower case, so `binary` matters only for other
    // names.
    const QString lower = name.toLower();
    if (lower.endsWith(QLatin1String(".png"))) {
        return QStringLiteral("image/png");
    }
    if (lower.endsWith(QLatin1String(".json"))) {
        return QStringLiteral("application/json");
    }
    if (lower.endsWith(QLatin1String(".jar")) || lower.endsWith(QLatin1String(".zip"))) {
        return QStringLiteral("application/zip");
    }
    if (lower.endsWith(QLatin1String(".yml")) || lower.endsWith(QLatin1String(".yaml"))) {
        return QStringLiteral("application/x-yaml");
    }
    return binary ? QStringLiteral("application/octet-stream")
                  : QStringLiteral("text/plain; charset=utf-8");
}

} // namespace sim
