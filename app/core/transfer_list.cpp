/*
 * Runs downloads as one coroutine apiece and uploads as a single coroutine that drains _uploads
 * from the front, and mirrors their progress in items looked up by id. Files take the same path in
 * both directions: ask the panel for a signed address, make a Transfer as a child of the list,
 * register it with watch(), await it and hand the outcome to end(). _moving tells cancel() whether
 * bytes are on their way, in which case the awaiting coroutine ends the item. Code that resumes
 * from a panel request first checks that the list still exists.
 */
#include "core/transfer_list.h"

#include "core/errors.h"
#include "core/file_paths.h"
#include "core/task.h"
#include "core/transfer.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <algorithm>
#include <utility>

namespace {

// Nothing in it that an upload would carry: no file, no folder (links are not followed).
bool isEmptyFolder(const QString& path) {
    // Hidden entries count, so a folder with just a dotfile in it is not empty. Links do not
    // count, so a folder holding nothing but links is reported empty and gets created bare.
    return QDir(path)
        .entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot |
                   QDir::NoSymLinks)
        .isEmpty();
}

} // namespace

TransferList::TransferList(VantorApi& api, QString server, QObject* parent)
    : QObject(parent), _api(api), _server(std::move(server)) {}

TransferList::~TransferList() = default;

// The pointer leads into a vector, so add() and remove() can invalidate it: look the item up again
// after either, and after a co_await. Null for an unknown or dismissed id.
const TransferList::Item* TransferList::item(int id) const {
    const auto it = std::find_if(_items.begin(), _items.end(),
                                 [id](const Item& item) { return item.id == id; });
    return it == _items.end() ? nullptr : &*it;
}

TransferList::Item* TransferList::find(int id) {
    return const_cast<Item*>(std::as_const(*this).item(id));
}

int TransferList::running() const {
    return int(std::count_if(_items.begin(), _items.end(),
                             [](const Item& item) { return !item.ended(); }));
}

// Ids count up from 1 and are not reused, so a coroutine still holding the id of a removed item
// finds nothing rather than somebody else's item.
int TransferList::add(QString name) {
    Item item;
    item.id = ++_lastId;
    item.name = std::move(name);
    _items.push_back(std::move(item));
    Q_EMIT added(_lastId);
    return _lastId;
}

void TransferList::remove(int id) {
    const auto it = std::find_if(_items.begin(), _items.end(),
                                 [id](const Item& item) { return item.id == id; });
    if (it == _items.end())
        return;
    _items.erase(it);
    Q_EMIT removed(id);
}

// The first report turns Waiting into Running. Reports for an item that has ended are dropped, so
// a late signal cannot revive it.
void TransferList::setProgress(int id, qint64 done, qint64 total) {
    Item* item = find(id);
    if (item == nullptr || item->ended())
        return;
    item->phase = Phase::Running;
    item->done = done;
    item->total = total;
    Q_EMIT changed(id);
}

// The first outcome wins: a second call for the same item does nothing, which lets cancel() and a
// coroutine both report an end without emitting ended() twice.
void TransferList::end(int id, Phase phase, QString failure) {
    Item* item = find(id);
    if (item == nullptr || item->ended())
        return;
    item->phase = phase;
    item->failure = std::move(failure);
    // The last progress report may fall short of the size: with 480 of 500 bytes reported, Done
    // shows 500. With total at -1 the count stays as it is.
    if (phase == Phase::Done && item->total >= 0)
        item->done = item->total;
    Q_EMIT changed(id);
    Q_EMIT ended(id);
}

Transfer* TransferList::watch(int id, Transfer* transfer) {
    _moving[id] = transfer;
    connect(transfer, &Transfer::progressed, this,
            [this, id](qint64 done, qint64 total) { setProgress(id, done, total); });
    return transfer;
}

void TransferList::cancel(int id) {
    const Item* item = find(id);
    if (item == nullptr)
        return;
    if (item->ended()) {
        remove(id);
        return;
    }
    // The queue entry is flagged, not erased: pumpUploads() may be suspended on the front one and
    // will pop it itself, so erasing here would make it pop a different upload.
    for (Upload& upload : _uploads)
        if (upload.id == id)
            upload.cancelled = true;
    const auto moving = _moving.find(id);
    if (moving != _moving.end() && moving->second) {
        moving->second->cancel(); // ends through the coroutine that awaits it
        return;
    }
    // Still queued, or its address is being fetched: there is no transfer to abort, so the item
    // ends here and the coroutine finds that out when it gets to it.
    end(id, Phase::Cancelled);
}

void TransferList::stopAll() {
    // Ids are collected first because cancel() emits signals, and a slot that adds or removes
    // items would invalidate an iteration over _items.
    std::vector<int> ids;
    for (const Item& item : _items)
        if (!item.ended())
            ids.push_back(item.id);
    for (int id : ids)
        cancel(id);
}

// ---- downloads

int TransferList::download(const QString& target, SignedUrl signedUrl) {
    const int id = add(QFileInfo(target).fileName());
    runTask(this, runDownload(id, target, std::move(signedUrl)));
    return id;
}

// Nothing is requested until the returned function is called. It captures this, so it must not be
// called after the list is gone.
TransferList::SignedUrl TransferList::fileUrl(const QString& path) {
    return [this, path] { return _api.downloadUrl(_server, path); };
}

TransferList::SignedUrl TransferList::backupUrl(const QString& uuid) {
    return [this, uuid] { return _api.backupDownloadUrl(_server, uuid); };
}

// signedUrl is taken by value so that the function and the path it captured live in the
// coroutine's frame for as long as the request runs.
QCoro::Task<> TransferList::runDownload(int id, QString target, SignedUrl signedUrl) {
    QPointer<TransferList> self(this);
    QUrl url;
    try {
        url = co_await signedUrl();
    } catch (...) {
        if (self)
            end(id, Phase::Failed, cleanErr(std::current_exception()));
        co_return;
    }
    if (!self)
        co_return;
    const Item* item = find(id);
    if (item == nullptr || item->ended())
        co_return; // stopped while the address was on its way
    Transfer* transfer = watch(id, Transfer::download(url, target, this));
    setProgress(id, 0, -1);
    // No check of self is needed after this await: the transfer is a child of the list, and when
    // it is deleted along with the list, wait() does not resume.
    const Transfer::State state = co_await transfer->wait();
    _moving.erase(id);
    if (state == Transfer::State::Done)
        end(id, Phase::Done);
    else if (state == Transfer::State::Cancelled)
        end(id, Phase::Cancelled);
    else
        end(id, Phase::Failed, transfer->error());
    transfer->deleteLater();
}

// ---- uploads

void TransferList::queue(const QString& local, const QString& directory, const QString& name) {
    _uploads.push_back({add(name), local, directory, name});
}

void TransferList::upload(const QStringList& localPaths, const QString& directory) {
    for (const QString& local : localPaths) {
        const QFileInfo info(local);
        if (info.isFile()) {
            queue(info.absoluteFilePath(), directory, info.fileName());
            continue;
        }
        // A path that is neither a file nor a folder, such as one that no longer exists, is
        // skipped without an item.
        if (!info.isDir())
            continue;
        // The folder arrives under its own name, with everything inside it.
        const QDir base = info.absoluteDir();
        QDirIterator it(info.absoluteFilePath(), QDir::Files | QDir::Hidden | QDir::NoSymLinks,
                        QDirIterator::Subdirectories);
        QStringList entries;
        while (it.hasNext())
            entries.append(it.next());
        // A file brings its folders along on the node; a folder holding no file would be lost,
        // so each one without files or folders in it is made on its own.
        QDirIterator folders(info.absoluteFilePath(),
                             QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks,
                             QDirIterator::Subdirectories);
        // The iterator visits what lies inside the folder but not the folder itself, so that one
        // is checked separately.
        if (isEmptyFolder(info.absoluteFilePath()))
            entries.append(info.absoluteFilePath());
        while (folders.hasNext()) {
            const QString folder = folders.next();
            if (isEmptyFolder(folder))
                entries.append(folder);
        }
        entries.sort();
        for (const QString& entry : entries) {
            const QFileInfo found(entry);
            // Dropping /home/me/world makes base /home/me. For /home/me/world/region/a.dat the
            // relative path is "world/region", so remote goes two levels below directory and the
            // name is a.dat.
            const QString relative = base.relativeFilePath(found.absolutePath());
            QString remote = directory;
            // The dropped folder's own parent is "." from itself.
            for (const QString& part : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts))
                if (part != QLatin1String("."))
                    remote = file_paths::child(remote, part);
            queue(found.isDir() ? QString() : entry, remote, found.fileName());
        }
    }
    // A running pump tests the queue again on each round and picks up the new entries. A second
    // one would pop entries the first is still working on.
    if (!_pumping && !_uploads.empty())
        runTask(this, pumpUploads());
}

QCoro::Task<> TransferList::pumpUploads() {
    QPointer<TransferList> self(this);
    _pumping = true;
    bool anyLanded = false;
    // Made on the server: the item has done its work and leaves the list.
    const auto landed = [this, &anyLanded](int id) {
        anyLanded = true;
        end(id, Phase::Done);
        remove(id);
    };
    while (!_uploads.empty()) {
        // A copy, so its cancelled flag is frozen at this moment. The entry itself stays at the
        // front during the awaits, where cancel() can still flag it.
        const Upload u = _uploads.front();
        if (u.cancelled) {
            _uploads.pop_front();
            continue;
        }
        if (u.local.isEmpty()) {
            // An empty folder: made, not sent.
            try {
                co_await _api.mkdir(_server, u.directory, u.name);
            } catch (...) {
                if (!self)
                    co_return;
                end(u.id, Phase::Failed,
                    QStringLiteral("The folder was not created: ") +
                        cleanErr(std::current_exception()));
                _uploads.pop_front();
                continue;
            }
            if (!self)
                co_return;
            // Cancelling during mkdir ends the item but does not recall the request. If the folder
            // was made all the same, end() changes nothing, the item is removed and the listing
            // still gets refreshed.
            landed(u.id);
            _uploads.pop_front();
            continue;
        }
        QUrl url;
        try {
            url = co_await _api.uploadUrl(_server, u.directory);
        } catch (...) {
            if (!self)
                co_return;
            end(u.id, Phase::Failed, cleanErr(std::current_exception()));
            _uploads.pop_front();
            continue;
        }
        if (!self)
            co_return;
        // Read from the queue, not from u, to see a cancel made while the address was on its way.
        // cancel() has already ended the item, so just the entry is dropped.
        if (_uploads.front().cancelled) {
            _uploads.pop_front();
            continue;
        }
        Transfer* transfer = watch(u.id, Transfer::upload(url, u.local, u.name, this));
        setProgress(u.id, 0, transfer->total());
        const Transfer::State state = co_await transfer->wait();
        _moving.erase(u.id);
        if (state == Transfer::State::Done)
            landed(u.id);
        else if (state == Transfer::State::Cancelled)
            end(u.id, Phase::Cancelled);
        else
            end(u.id, Phase::Failed, transfer->error());
        transfer->deleteLater();
        _uploads.pop_front();
    }
    // Cleared before the signal, so a slot that queues more uploads starts a new pump.
    _pumping = false;
    if (anyLanded)
        Q_EMIT uploadsLanded();
}
