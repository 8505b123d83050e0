#pragma once

// The backups resource: snapshots of a server's files that complete a while after they are asked
// for, can be locked, and can be laid back over the files.

#include "failure.h"
#include "file_tree.h"

#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>

namespace sim {

class PanelState;
struct Server;

struct Backup {
    QString uuid, name, checksum;
    qint64 bytes = 0;
    bool locked = false;
    bool successful = true;
    QStringList ignored; // paths left out, as a backup task lists them
    QDateTime created;
    std::optional<QDateTime> completed;
    std::shared_ptr<const FileNode> snapshot;
};

// Completes after Timings::backupMs with a "backup completed" event on the console.
// Seconds until the panel's throttle lets this server make another backup; nothing when it
// would now.
std::optional<qint64> backupThrottleWait(PanelState& state, const Server& s);
// 429 while the throttle holds (backupThrottleWait says for how long).
Result createBackup(PanelState& state, Server& s, const QString& name, bool locked,
                    Backup** created);
// A schedule's backup task: at the limit it makes room by deleting the oldest unlocked
// successful backup, and it counts towards the throttle like any other.
Result createScheduledBackup(PanelState& state, Server& s, const QStringList& ignored);
// Refused for a locked backup that completed well; a locked failed one goes.
Result deleteBackup(Server& s, const QString& uuid);
// The panel's lock route: flips the lock, whatever it was.
Result toggleBackupLock(Server& s, const QString& uuid, Backup** changed);
// `truncate` replaces the files; without it the backup's files are laid over them. A backup
// that failed goes to the node all the same, which deletes the files first (with `truncate`)
// and then fails.
Result restoreBackup(PanelState& state, Server& s, const QString& uuid, bool truncate);

// The checksum a completed backup reports, "sha1:<hex>".
QString backupChecksum(const QString& uuid);

} // namespace sim
