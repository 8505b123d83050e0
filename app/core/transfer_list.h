#pragma once

// One server's transfers, as its workspace shows them: downloads to files on this computer and
// uploads into the server's folders, each an item with its progress and how it ended.
//
// Downloads run side by side; uploads wait in one queue and go one file at a time, each through
// its own single-use address. A finished upload leaves the list (the listing shows the file); a
// download stays, saying "Done" or why it failed, until dismissed. Items end exactly once, and a
// failure carries the words of whoever refused: the panel, the node or this computer's system.
//
// The list owns its transfers: when it goes, whatever still runs is aborted and leaves nothing at
// the places chosen.

#include "core/client.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <deque>
#include <functional>
#include <map>
#include <vector>

class Transfer;

class TransferList : public QObject {
    Q_OBJECT
public:
    enum class Phase { Waiting, Running, Done, Failed, Cancelled };

    struct Item {
        int id = 0;
        QString name;
        Phase phase = Phase::Waiting;
        qint64 done = 0;
        qint64 total = -1; // -1: not known
        QString failure;
        bool ended() const { return phase != Phase::Waiting && phase != Phase::Running; }
    };

    // Asks the panel for a download's signed address; called once the item is in the list.
    using SignedUrl = std::function<QCoro::Task<QUrl>()>;

    TransferList(VantorApi& api, QString server, QObject* parent = nullptr);
    ~TransferList() override;

    // In the order they were added.
    const std::vector<Item>& items() const { return _items; }
    const Item* item(int id) const;
    // Waiting or under way.
    int running() const;

    // Where a file of the server, or a backup's archive, is served from.
    SignedUrl fileUrl(const QString& path);
    SignedUrl backupUrl(const QString& uuid);
    // Streams what `signedUrl` names into `target`; the item bears the target's file name.
    int download(const QString& target, SignedUrl signedUrl);
    // Queues local files, and folders with everything in them, for `directory` on the server.
    void upload(const QStringList& localPaths, const QString& directory);
    // The item's cross: stops one waiting or under way, and dismisses one that has ended.
    void cancel(int id);
    // Stops every item waiting or under way; nothing further starts.
    void stopAll();

Q_SIGNALS:
    void added(int id);
    void changed(int id);
    void removed(int id);
    // The item has ended (done, failed or cancelled); a finished upload is removed right after.
    void ended(int id);
    // The queue has emptied with at least one file or folder made: the listing is stale.
    void uploadsLanded();

private:
    struct Upload {
        int id = 0;
        QString local;     // file on this computer; empty for a folder to create
        QString directory; // folder on the server
        QString name;
        bool cancelled = false;
    };

    Item* find(int id);
    int add(QString name);
    void remove(int id);
    void setProgress(int id, qint64 done, qint64 total);
    void end(int id, Phase phase, QString failure = {});
    Transfer* watch(int id, Transfer* transfer);
    void queue(const QString& local, const QString& directory, const QString& name);
    QCoro::Task<> runDownload(int id, QString target, SignedUrl signedUrl);
    QCoro::Task<> pumpUploads();

    VantorApi& _api;
    QString _server;
    std::vector<Item> _items;
    std::map<int, QPointer<Transfer>> _moving; // items whose bytes are on their way
    std::deque<Upload> _uploads;
    bool _pumping = false;
    int _lastId = 0;
};
