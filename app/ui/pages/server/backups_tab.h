#pragma once

// The Backups tab: "Create backup", then the server's backups as the panel lists them, each with
// its size in readable units, a lock toggle, "Restore" (ready backups only) and a bin. A locked
// backup carries a lock mark and cannot be deleted until unlocked. Restoring and deleting cannot
// be undone, so both ask first; a restore keeps the server's other files unless the user ticks
// "Delete all files before restoring". Every failed action says the panel's message. A ready
// backup can be downloaded to a file the user picks: the download joins the workspace's transfer
// list, shown here above the backups as in Files.
//
// While a backup runs and the tab is shown, the list is looked at again now and then (at most
// every 5 s), so the row turns "ready" or "failed" by itself; nothing is polled otherwise.

#include "app_export.h"
#include "core/client.h"
#include "core/models.h"
#include "ui/pages/server/permission_gate.h"

#include <QDateTime>
#include <QString>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

class QLabel;
class RowList;
class TransferList;
class TransferRow;
class TransfersView;

// The tab's memory and its texts, without widgets.
class VANTOR_APP_EXPORT BackupsState {
public:
    const std::vector<VantorBackup>& backups() const { return _backups; }
    void setBackups(std::vector<VantorBackup> backups) { _backups = std::move(backups); }
    bool anyRunning() const;

    // "Vantor " and the local time in ISO-8601 without a zone: milliseconds always, the
    // microseconds after them only when they are not zero.
    static QString backupName(const QDateTime& local, int microseconds);
    static QString backupName(std::chrono::system_clock::time_point at);
    // "ready", "running" or "failed".
    static QString status(const VantorBackup& backup);
    // The line under the name: "<size> · <status>", then " · locked" for a locked one.
    static QString detail(const VantorBackup& backup);
    // Only a finished, successful backup has an archive to download, or to restore: the panel
    // sends a failed one's restore to the node, which deletes the files before it fails.
    static bool downloadable(const VantorBackup& backup);
    static bool restorable(const VantorBackup& backup);
    // The panel refuses to delete a locked backup that completed well; a failed one may go.
    static bool deletable(const VantorBackup& backup);
    // Why the bin is off ("" when it is not).
    static QString deleteRefusal(const VantorBackup& backup);
    // The file name offered for the archive: the backup's name made safe for every system's file
    // names (backup names hold ":", which Windows refuses), then ".tar.gz". The uuid stands in
    // for a name with nothing usable left.
    static QString downloadName(const VantorBackup& backup);

private:
    std::vector<VantorBackup> _backups;
};

// When the next look at running backups is due. The tab asks for one look at a time; tests put
// in one they fire by hand.
class VANTOR_APP_EXPORT PollTimer {
public:
    virtual ~PollTimer() = default;
    virtual void start(std::chrono::milliseconds delay, std::function<void()> due) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
};

// Object names: "createBackup", "backupTransfers", "backupList", "backupsEmpty"; rows "backupRow"
// with "backupLockMark" (locked only), "backupDownload" and "backupRestore" (ready backups only),
// "backupLock" and "backupDelete".
class VANTOR_APP_EXPORT BackupsTab : public QWidget, public PermissionAware {
    Q_OBJECT
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;
    static constexpr std::chrono::milliseconds kPollInterval{5000};

    // Downloads go to `transfers`. `clock` names new backups (the system clock when empty);
    // `poll` schedules the looks at running backups (a QTimer when empty).
    BackupsTab(VantorServer server, VantorApi& api, TransferList& transfers,
               QWidget* parent = nullptr, Clock clock = {}, std::unique_ptr<PollTimer> poll = {});
    ~BackupsTab() override;

    const BackupsState& state() const { return _state; }
    RowList* list() const { return _list; }
    bool polling() const;

    void load();
    void create();
    void download(const VantorBackup& backup);
    // What the user may do here: controls for the rest are disabled and say why.
    void setPermissions(VantorPermissions held) override;
    // The transfers shown above the backups (running, ended, or failed).
    QList<TransferRow*> transferRows() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void present(std::vector<VantorBackup> backups, quint64 generation);
    void loaded();
    void schedulePoll();
    void restore(const VantorBackup& backup);
    QCoro::Task<bool> askAndRestore(VantorBackup backup);
    void remove(const VantorBackup& backup);
    void setLocked(const VantorBackup& backup, bool locked);

    VantorServer _server;
    VantorApi& _api;
    TransferList& _transfers;
    Clock _clock;
    std::unique_ptr<PollTimer> _poll;
    BackupsState _state;
    VantorPermissions _held = VantorPermissions::everything();
    QWidget* _create = nullptr;
    RowList* _list = nullptr;
    QLabel* _loadError = nullptr; // why the list shown is not fresh
    QLabel* _empty = nullptr;
    TransfersView* _transferView = nullptr;
    quint64 _requested = 0; // loads started
    quint64 _shown = 0;     // the newest load whose answer is on screen
    int _loading = 0;       // loads under way
};
