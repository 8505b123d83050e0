/*
 * Creates, completes, locks, deletes and restores a server's backups. Creation stores an
 * unfinished record with a snapshot of the files and starts a timer, whose callback later fills in
 * the size, checksum and success. A restore works the same way, with the server's restoring flag
 * set until its timer fires. Callbacks carry uuids and look everything up again, because the
 * server or backup may be gone by then. Scheduled backups go through the same creation path after
 * making room.
 */
#include "backups_state.h"

#include "panel_state.h"
#include "servers_state.h"
#include "validation.h"

#include <QCryptographicHash>
#include <QTimer>
#include <QUuid>

#include <algorithm>

namespace sim {

namespace {

// The pointer refers into the server's list, so it must not be used after a backup has been added
// or erased.
Backup* findBackup(Server& s, const QString& uuid) {
    const auto it = std::find_if(s.backups.begin(), s.backups.end(),
                                 [&](const Backup& b) { return b.uuid == uuid; });
    return it == s.backups.end() ? nullptr : &*it;
}

void complete(PanelState& state, const QString& serverUuid, const QString& backupUuid) {
    Server* s = state.server(serverUuid);
    Backup* b = s ? findBackup(*s, backupUuid) : nullptr;
    // Covers a server or backup deleted while the timer ran, and keeps a finished backup from
    // being completed and logged twice.
    if (!b || b->completed) {
        return;
    }
    b->completed = state.now();
    b->successful = true;
    // A scratch tree, used only to measure the snapshot. Measuring the server's own files would
    // count changes made since the backup began.
    FileTree copy;
    copy.restore(b->snapshot);
    // A made-up archive size of 55 percent of the content plus a fixed 4096 bytes: 10000 bytes of
    // files give 5500 + 4096 = 9596, and an empty tree gives 4096.
    b->bytes = copy.totalSize() * 55 / 100 + 4096;
    b->checksum = backupChecksum(b->uuid);
    // mid(5) cuts off the "sha1:" prefix, since the message names the checksum type in a field of
    // its own.
    const Json info{{"uuid", s8(b->uuid)},
                    {"is_successful", true},
                    {"checksum", s8(b->checksum.mid(5))},
                    {"checksum_type", "sha1"},
                    {"file_size", b->bytes}};
    state.notify(s->uuid, QStringLiteral("backup completed"),
                 {QString::fromStdString(info.dump())});
    // The node reports it; nobody in particular did it.
    state.logActivity(QStringLiteral("server:backup.complete"), {{"name", s8(b->name)}}, nullptr,
                      false, s->uuid);
}

} // namespace

// Hashes the uuid, not the files, so the same backup always gets the same value and its content
// has no effect on it.
QString backupChecksum(const QString& uuid) {
    return QStringLiteral("sha1:") +
           QString::fromLatin1(
               QCryptographicHash::hash(uuid.toUtf8(), QCryptographicHash::Sha1).toHex());
}

// Gives the seconds to wait, or nothing when a backup may start now; a period of zero or less
// turns the throttle off. With a limit of 2 in 600 seconds and starts 500 and 100 seconds ago,
// both count and the wait is 600 - 100 = 500. The result is never below 1.
std::optional<qint64> backupThrottleWait(PanelState& state, const Server& s) {
    const PanelState::BackupThrottle& throttle = state.backupThrottle();
    if (throttle.periodSeconds <= 0) {
        return std::nullopt;
    }
    const QDateTime now = state.now();
    const QDateTime since = now.addSecs(-throttle.periodSeconds);
    int recent = 0;
    QDateTime newest;
    for (const QDateTime& at : s.backupStarts) {
        // A start exactly one period old still counts.
        if (at >= since) {
            ++recent;
            newest = std::max(newest, at);
        }
    }
    if (recent < throttle.limit) {
        return std::nullopt;
    }
    // Like the panel: the wait runs from the newest of them.
    return std::max<qint64>(1, now.secsTo(newest.addSecs(throttle.periodSeconds)));
}

// Checks run in the order installing, name, throttle, limit, and nothing is stored until all have
// passed. Success means the backup has started, not that it is complete.
Result createBackup(PanelState& state, Server& s, const QString& name, bool locked,
                    Backup** created) {
    if (s.installing) {
        return Failure::installing();
    }
    const QString clean = name.trimmed();
    if (auto msg = checkRules(QStringLiteral("name"), clean, QStringLiteral("nullable|max:191"))) {
        return Failure::invalid(QStringLiteral("name"), *msg);
    }
    // The throttle comes before the limit, and a failed backup counts for neither.
    if (backupThrottleWait(state, s)) {
        const PanelState::BackupThrottle& throttle = state.backupThrottle();
        return Failure{429,
                       QStringLiteral("TooManyRequestsHttpException"),
                       QStringLiteral("Only %1 backups may be generated within a %2 second span of "
                                      "time.")
                           .arg(throttle.limit)
                           .arg(throttle.periodSeconds),
                       {}};
    }
    // Running backups take a place as well as successful ones, otherwise several started together
    // could pass the limit. Failed ones take none.
    const auto live = std::count_if(s.backups.begin(), s.backups.end(),
                                    [](const Backup& b) { return b.successful || !b.completed; });
    if (live >= s.backupLimit) {
        return Failure::display(
            QStringLiteral("Cannot create a new backup, this server has reached its limit of %1 "
                           "backups.")
                .arg(s.backupLimit));
    }
    Backup b;
    b.uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    b.created = state.now();
    b.name = clean.isEmpty() ? QStringLiteral("Backup at ") +
                                   b.created.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                             : clean;
    b.locked = locked;
    // The panel marks a backup successful only when the node reports it done.
    b.successful = false;
    // Taken now rather than on completion, so files changed while the backup runs don't end up in
    // it.
    b.snapshot = s.files.snapshot();
    s.backups.push_back(b);
    // Kept apart from the backups themselves: deleting a backup frees a place under the limit but
    // doesn't shorten the throttle's wait.
    s.backupStarts.push_back(b.created);
    // Even a delay of 0 runs from the event loop after this function has returned, so the caller
    // can still finish the record first. With the state as context, the callback is dropped if the
    // state is destroyed.
    QTimer::singleShot(std::max(0, state.timings().backupMs), &state,
                       [&state, serverUuid = s.uuid, backupUuid = b.uuid]() {
                           complete(state, serverUuid, backupUuid);
                       });
    if (created) {
        *created = &s.backups.back();
    }
    return std::nullopt;
}

// At the limit, drops one old backup and then creates the new one with an empty name, which gives
// it the dated default.
Result createScheduledBackup(PanelState& state, Server& s, const QStringList& ignored) {
    const auto live = std::count_if(s.backups.begin(), s.backups.end(),
                                    [](const Backup& b) { return b.successful || !b.completed; });
    // While the throttle would refuse the new backup, no old one is given up for it.
    if (!backupThrottleWait(state, s) && live >= s.backupLimit) {
        // New backups are appended, so the first match is the oldest. Locked, running and failed
        // ones are passed over; if nothing else is left, none is erased and createBackup reports
        // the limit.
        const auto oldest = std::find_if(s.backups.begin(), s.backups.end(), [](const Backup& b) {
            return b.completed && b.successful && !b.locked;
        });
        if (oldest != s.backups.end()) {
            s.backups.erase(oldest);
        }
    }
    Backup* created = nullptr;
    if (Result f = createBackup(state, s, {}, false, &created)) {
        return f;
    }
    created->ignored = ignored;
    return std::nullopt;
}

Result deleteBackup(Server& s, const QString& uuid) {
    // The lock protects only a backup that finished successfully. A locked one that is running or
    // failed can be deleted, and a pending completion then finds nothing to do.
    if (const Backup* b = findBackup(s, uuid); b && b->locked && b->completed && b->successful) {
        return Failure::display(QStringLiteral("Cannot delete a backup that is marked as locked."));
    }
    return removeOne(s.backups, [&](const Backup& b) { return b.uuid == uuid; });
}

Result toggleBackupLock(Server& s, const QString& uuid, Backup** changed) {
    Backup* b = findBackup(s, uuid);
    if (!b) {
        return Failure::notFound();
    }
    b->locked = !b->locked;
    if (changed) {
        *changed = b;
    }
    return std::nullopt;
}

// Returning without a failure means the restore has begun; the files change when the timer fires.
// The installing and restoring checks keep two restores from overlapping.
Result restoreBackup(PanelState& state, Server& s, const QString& uuid, bool truncate) {
    if (s.installing) {
        return Failure::installing();
    }
    if (s.restoring) {
        return Failure::restoring();
    }
    const Backup* b = findBackup(s, uuid);
    if (!b) {
        return Failure::notFound();
    }
    // The panel stops only a backup still running; a failed one is sent on to the node.
    if (!b->completed) {
        return Failure::badRequest(QStringLiteral(
            "This backup cannot be restored at this time: not completed or failed."));
    }
    if (!b->successful || !b->snapshot) {
        // Truncation comes before the archive is read, so the server ends up with an empty root
        // directory even though the restore fails. The restoring flag isn't set on this path.
        if (truncate) {
            auto empty = std::make_shared<FileNode>();
            empty->isDir = true;
            empty->created = empty->modified = state.now();
            s.files.restore(std::move(empty));
        }
        return Failure::relayed(500, QStringLiteral("the backup archive could not be read"));
    }
    // The node lays the files back on its own time; until it reports, the panel holds the
    // server in "restoring_backup" and refuses its other routes.
    s.restoring = true;
    QTimer::singleShot(std::max(0, state.timings().restoreMs), &state,
                       [&state, serverUuid = s.uuid, backupUuid = b->uuid, truncate]() {
                           Server* live = state.server(serverUuid);
                           if (!live) {
                               return;
                           }
                           // Cleared before the backup is looked up, so a backup deleted in the
                           // meantime can't leave the server stuck in the restoring state.
                           live->restoring = false;
                           const Backup* done = findBackup(*live, backupUuid);
                           if (!done || !done->snapshot) {
                               return;
                           }
                           // Truncating replaces the whole tree with the snapshot; otherwise the
                           // snapshot is laid over the files present at this moment, not those
                           // from when the restore was requested.
                           if (truncate) {
                               live->files.restore(done->snapshot);
                           } else {
                               live->files.overlay(done->snapshot);
                           }
                           state.console().daemonLine(
                               *live, QStringLiteral("Restored the server's files from the backup "
                                                     "\"%1\".")
                                          .arg(done->name));
                           state.notify(live->uuid, QStringLiteral("backup restore completed"), {});
                           state.logActivity(QStringLiteral("server:backup.restore-complete"),
                                             {{"name", s8(done->name)}}, nullptr, false,
                                             live->uuid);
                       });
    return std::nullopt;
}

} // namespace sim
