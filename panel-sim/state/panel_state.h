#pragma once

// The simulated panel's records and clock: accounts, nodes, profiles and servers, looked up by
// id, plus what every resource shares (time, chance, timers that a later power change cancels,
// the console feed and its events). The rules of each resource live in its own *_state file; no
// HTTP here, so the rules can be tested and steered directly.

#include "account_state.h"
#include "activity_state.h"
#include "console_state.h"
#include "downloads_state.h"
#include "servers_state.h"
#include "transfer_tokens.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace sim {

// Every duration the simulator waits for, in milliseconds. Tests shorten them.
struct Timings {
    int startMs = 5000;       // starting → running; the boot lines are spread over it
    int stopMs = 3000;        // stopping → offline
    int consoleLineMs = 4000; // one line this often while running and watched
    int statsMs = 1000;       // a "stats" event this often to watched consoles
    int backupMs = 3000;      // a new backup completes after this
    qint64 downloadLinkMs = 15 * 60 * 1000; // a signed download link works this long
    int restoreMs = 2000;                   // a restore holds the server this long
    int installLineMs = 400;                // one line of install output this often
    qint64 tokenLifetimeMs = 10 * 60 * 1000;
    qint64 tokenWarnMs = 60 * 1000; // "token expiring" when this much or less is left
    // The daemon's limits on what a socket sends it: "auth" and "send logs" 2 at once then one
    // per 5 s, "send command" 10 at once then one per second. 0 turns a limit off.
    int authBurst = 2, authRefillMs = 5000;
    int commandBurst = 10, commandRefillMs = 1000;
    // The panel answers a server's usage from a cache this young (shared by all its users).
    qint64 usageCacheMs = 20'000;
};

// Ids that a seed may fix and that new records otherwise take in turn.
struct IdSequence {
    qint64 next = 1;
    qint64 claim(qint64 id) {
        next = std::max(next, id + 1);
        return id;
    }
    qint64 take() { return claim(next); }
};

class PanelState : public QObject {
    Q_OBJECT
public:
    struct Ids {
        IdSequence accounts, allocations, servers, schedules, tasks;
    };

    explicit PanelState(QObject* parent = nullptr);
    ~PanelState() override;

    // Forgets every record (seed.h fills them).
    void clear();

    Timings& timings() { return _timings; }
    const Timings& timings() const { return _timings; }
    qint64 maxEditBytes() const { return _maxEditBytes; }
    void setMaxEditBytes(qint64 bytes) { _maxEditBytes = bytes; }
    // The node's signed transfer tokens, and its upload limit per file (the daemon's default).
    TransferTokens& transfers() { return _transfers; }
    qint64 uploadLimitMb() const { return _uploadLimitMb; }
    void setUploadLimitMb(qint64 mb) { _uploadLimitMb = mb; }
    ConsoleFeed& console() { return _console; }
    Ids& ids() { return _ids; }
    DownloadTokens& downloads() { return _downloads; }
    // The panel's throttle on new backups: at most `limit` per server within `periodSeconds`
    // (0 turns it off), counting deleted ones too.
    struct BackupThrottle {
        int limit = 2;
        int periodSeconds = 600;
    };
    BackupThrottle& backupThrottle() { return _backupThrottle; }
    AutoAllocation& autoAllocation() { return _autoAllocation; }
    // Tasks a schedule may hold: the panel's default, which its host may change.
    int taskLimit() const { return _taskLimit; }
    void setTaskLimit(int n) { _taskLimit = std::max(0, n); }
    ActivityLog& activity() { return _activity; }
    // Writes an entry about a server (`accountId` unset) or about an account (`serverUuid` empty).
    ActivityEntry& logActivity(const QString& event, Json properties, const Account* actor,
                               bool viaKey, const QString& serverUuid,
                               std::optional<qint64> accountId = std::nullopt);

    // Accounts
    const std::vector<std::unique_ptr<Account>>& accounts() const { return _accounts; }
    Account& addAccount(std::unique_ptr<Account> account);
    Account* accountById(qint64 id);
    Account* demoAccount() { return _accounts.empty() ? nullptr : _accounts.front().get(); }

    // Nodes and profiles
    void addNode(const NodeInfo& node) { _nodes[node.name] = node; }
    const NodeInfo& node(const QString& name) const;
    QStringList nodeNames() const;
    const Profile& addProfile(std::unique_ptr<Profile> profile);
    const Profile* profile(const QString& name) const;

    // Servers
    const std::vector<std::unique_ptr<Server>>& servers() const { return _servers; }
    // Throws std::runtime_error when the identifier (the uuid's first 8 characters) is taken.
    Server& addServer(std::unique_ptr<Server> server);
    bool hasIdentifier(const QString& identifier) const;
    // Every server the account may use: its own and those it is a subuser of.
    std::vector<Server*> serversOf(qint64 accountId) const;
    std::vector<Server*> ownedBy(qint64 accountId) const;
    Server* server(const QString& identifierOrUuid) const;
    // Gives an account `total` servers: drops its last ones, or adds copies of the seeded ones.
    void resizeServers(qint64 accountId, int total);

    // The panel's time: the wall clock, moved on by what tests let pass at once.
    QDateTime now() const { return QDateTime::currentDateTimeUtc().addMSecs(_clockAheadMs); }
    // Runs what has come due on the panel's clock (atClock) at once.
    void advanceClock(qint64 ms);
    // Runs `step` when the panel's clock reaches `due`: with the time that passes, or sooner
    // when tests move the clock on.
    void atClock(const QDateTime& due, std::function<void()> step);
    const QDateTime& startedAt() const { return _startedAt; }
    // The panel's scheduler looks for due schedules at every whole minute while any exist; this
    // says whether its next look is already on the clock.
    bool schedulerArmed() const { return _schedulerArmed; }
    void setSchedulerArmed(bool on) { _schedulerArmed = on; }
    QRandomGenerator& random() { return _random; }
    QString randomString(int length, const char* alphabet = nullptr);
    // Fills {time}, {name}, {ip}, {port}, {player}, {n} and {args} into a profile's text.
    QString expand(const QString& text, const Server& s, const QDateTime& at,
                   const QString& args = {});

    // Runs `step` after `ms` unless the server has changed state (or gone) meanwhile.
    template <typename F> void later(int ms, const Server& s, F step);
    quint64 nextEpoch() { return ++_epochCounter; }

    // Sends an event to the server's console sockets.
    void notify(const QString& serverUuid, const QString& event, const QStringList& args) {
        Q_EMIT consoleEvent(serverUuid, event, args);
    }

Q_SIGNALS:
    // Something the server's console daemon would send to every authenticated socket.
    void consoleEvent(const QString& serverUuid, const QString& event, const QStringList& args);

private:
    Timings _timings;
    qint64 _clockAheadMs = 0;
    bool _schedulerArmed = false;
    qint64 _maxEditBytes = 4 * 1024 * 1024;
    TransferTokens _transfers;
    qint64 _uploadLimitMb = 100;
    ConsoleFeed _console{*this};
    Ids _ids;
    DownloadTokens _downloads;
    BackupThrottle _backupThrottle;
    AutoAllocation _autoAllocation;
    int _taskLimit = 10;
    ActivityLog _activity;
    void runDue();
    std::multimap<qint64, std::function<void()>> _due; // by the panel's ms since the epoch
    QTimer _dueTimer;
    std::vector<std::unique_ptr<Account>> _accounts;
    std::map<QString, NodeInfo> _nodes;
    std::map<QString, std::unique_ptr<Profile>> _profiles;
    std::vector<std::unique_ptr<Server>> _servers;
    QHash<QString, Server*> _byIdentifier, _byUuid;
    quint64 _epochCounter = 0;
    QDateTime _startedAt;
    QRandomGenerator _random{20240115};
};

template <typename F> void PanelState::later(int ms, const Server& s, F step) {
    QTimer::singleShot(std::max(0, ms), this, [this, uuid = s.uuid, epoch = s.epoch, step]() {
        Server* live = server(uuid);
        if (live && live->epoch == epoch) {
            step(*live);
        }
    });
}

} // namespace sim
