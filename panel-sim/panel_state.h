#pragma once

// The simulated panel's data and behaviour: accounts, servers and everything that happens to them
// over time (power, console output, backups, installs). No HTTP here: the router turns requests
// into calls of this class, so its rules can be tested and steered directly.

#include "file_tree.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace sim {

using Json = nlohmann::ordered_json;

// Every duration the simulator waits for, in milliseconds. Tests shorten them.
struct Timings {
    int startMs = 5000;       // starting → running; the boot lines are spread over it
    int stopMs = 3000;        // stopping → offline
    int consoleLineMs = 4000; // one line this often while running and watched
    int statsMs = 2000;       // a "stats" event this often to watched consoles
    int backupMs = 3000;      // a new backup completes after this
    int installLineMs = 400;  // one line of install output this often
    qint64 tokenLifetimeMs = 10 * 60 * 1000;
    qint64 tokenWarnMs = 60 * 1000; // "token expiring" when this much or less is left
    // End every output line with "\n" on the socket. The daemon sends bare lines; the demo
    // program turns this on so that the client's pane, which joins pieces as they come, reads
    // line by line.
    bool lineBreaks = false;
};

enum class PowerState { Offline, Starting, Running, Stopping };
QString stateName(PowerState s);

// A failed operation as the panel reports it: a status, an exception code and a detail, or for
// validation (422) the messages per field.
struct Failure {
    int status = 400;
    QString code;
    QString detail;
    Json fields; // object: field → [messages]; only for 422

    static Failure display(const QString& detail) {
        return {400, QStringLiteral("DisplayException"), detail, {}};
    }
    static Failure notFound(const QString& detail = {});
    static Failure conflict(const QString& detail) {
        return {409, QStringLiteral("ConflictHttpException"), detail, {}};
    }
    static Failure invalid(const QString& field, const QString& message);
};
using Result = std::optional<Failure>; // nothing = it worked

struct ApiKey {
    QString identifier;
    QString description;
    QStringList allowedIps;
    QDateTime created;
    std::optional<QDateTime> lastUsed;
};

struct Account {
    qint64 id = 0;
    QString uuid, username, email, firstName, lastName, language = QStringLiteral("en");
    QByteArray passwordSalt, passwordHash; // never the password itself
    QDateTime created, updated;
    std::vector<ApiKey> apiKeys;

    void setPassword(const QString& password);
    bool checkPassword(const QString& password) const;
    Json toJson() const;
};

struct NodeInfo {
    QString name, fqdn, ip, dbHost;
    int sftpPort = 2022;
};

struct ProfileCommand {
    QStringList lines;
    QString power; // a power signal the command also sends, or ""
};

struct VariableDef {
    QString name, description, env, defaultValue, rules;
    bool editable = true;
};

// How one kind of game server looks and talks: its console texts, variables and files.
struct Profile {
    QString name, dockerImage, startup, unknownCommand;
    QStringList players, boot, tick, stop, install;
    std::map<QString, ProfileCommand> commands;
    std::vector<VariableDef> variables;
    Json files; // the seed's entries, expanded per server
};

struct Variable {
    VariableDef def;
    std::optional<QString> serverValue;
    QString value() const { return serverValue ? *serverValue : def.defaultValue; }
};

struct Backup {
    QString uuid, name, checksum;
    qint64 bytes = 0;
    bool locked = false;
    bool successful = true;
    QDateTime created;
    std::optional<QDateTime> completed;
    std::shared_ptr<const FileNode> snapshot;
};

struct Database {
    QString id, name, username, password, remote = QStringLiteral("%");
    int maxConnections = 0;
};

struct Allocation {
    qint64 id = 0;
    QString ip, alias, notes;
    int port = 0;
    bool primary = false;
};

struct Server {
    qint64 internalId = 0;
    qint64 ownerId = 0;
    QString uuid, identifier, name, description, node;
    const Profile* profile = nullptr;
    qint64 memoryMb = 0, diskMb = 0, cpuPct = 0, swapMb = 0, io = 500;
    int databaseLimit = 0, allocationLimit = 0, backupLimit = 0;

    PowerState state = PowerState::Offline;
    bool installing = false;
    QDateTime stateSince;  // when the current state began
    quint64 epoch = 0;     // bumped on every transition; a stale timer sees a newer one and quits
    double loadBase = 0.5; // where memory and CPU hover while running, per server
    double phase = 0.0;

    FileTree files;
    std::shared_ptr<const FileNode> installedFiles; // what a reinstall puts back
    std::vector<Variable> variables;
    std::vector<Backup> backups;
    std::vector<Database> databases;
    std::vector<Allocation> allocations;

    std::deque<QString> log; // recent console lines, replayed on "send logs"
    QStringList installLog;
    QDateTime lastTick;

    const Allocation* primary() const;
    Variable* variable(const QString& env);
};

struct Resources {
    PowerState state;
    qint64 memoryBytes = 0, diskBytes = 0, rxBytes = 0, txBytes = 0, uptimeMs = 0;
    double cpu = 0.0;
};

class PanelState : public QObject {
    Q_OBJECT
public:
    explicit PanelState(QObject* parent = nullptr);
    ~PanelState() override;

    // Replaces everything with the seed's contents. Throws std::runtime_error on a seed that
    // cannot be read, naming what is wrong.
    void load(const Json& seed);
    static Json readSeedFile(const QString& path);
    // Adds `count` more servers to the first account, modelled on the seeded ones.
    void seedExtraServers(int count);
    // Gives an account `total` servers: drops its last ones, or adds copies of the seeded ones.
    void resizeServers(qint64 accountId, int total);

    Timings& timings() { return timings_; }
    int logLimit() const { return logLimit_; }
    void setLogLimit(int lines) { logLimit_ = lines; }
    qint64 maxEditBytes() const { return maxEditBytes_; }
    void setMaxEditBytes(qint64 bytes) { maxEditBytes_ = bytes; }

    // Accounts
    const std::vector<std::unique_ptr<Account>>& accounts() const { return accounts_; }
    Account* accountById(qint64 id);
    Account* findLogin(const QString& user, const QString& password);
    Account* demoAccount() { return accounts_.empty() ? nullptr : accounts_.front().get(); }
    Result registerAccount(const Json& body, Account** created);
    Result changePassword(Account& account, const Json& body);
    Result createApiKey(Account& account, const Json& body, ApiKey* created, QString* token);
    Result deleteApiKey(Account& account, const QString& identifier);

    // Servers
    const std::vector<std::unique_ptr<Server>>& servers() const { return servers_; }
    std::vector<Server*> serversOf(qint64 accountId) const;
    Server* server(const QString& identifierOrUuid) const;
    const NodeInfo& node(const QString& name) const;
    Resources resources(const Server& s) const;

    Result power(Server& s, const QString& signal);
    Result command(Server& s, const QString& line);
    Result rename(Server& s, const Json& body);
    Result reinstall(Server& s);
    Result setVariable(Server& s, const QString& key, const QString& value, Variable** changed);
    Result createBackup(Server& s, const QString& name, bool locked, Backup** created);
    Result deleteBackup(Server& s, const QString& uuid);
    Result restoreBackup(Server& s, const QString& uuid, bool truncate);
    Result createDatabase(Server& s, const QString& name, const QString& remote,
                          Database** created);
    Result deleteDatabase(Server& s, const QString& id);
    Result setPrimary(Server& s, qint64 allocationId, Allocation** changed);

    // Console
    // What "send logs" replays, as (event, text): the recent console log while the server is up,
    // the installer's output during an install, else nothing.
    std::vector<std::pair<QString, QString>> recentLog(Server& s);
    // Servers with an open authenticated console get a line every few seconds.
    void watch(const QString& uuid, int delta);
    // Emits `linesPerSecond` lines of about `bytes` bytes each on the server's console until
    // stopped with 0, or until `total` lines have gone out when total > 0.
    void flood(const QString& uuid, int linesPerSecond, int bytes = 100, qint64 total = -1);

    QString expand(const QString& text, const Server& s, const QDateTime& at,
                   const QString& args = {});
    QDateTime now() const { return QDateTime::currentDateTimeUtc(); }
    QString randomString(int length, const char* alphabet = nullptr);

Q_SIGNALS:
    // Something the server's console daemon would send to every authenticated socket.
    void consoleEvent(const QString& serverUuid, const QString& event, const QStringList& args);

private:
    void clear();
    Server& addServer(const Json& entry, const Profile& profile, qint64 ownerId);
    void buildFiles(Server& s);
    void transition(Server& s, PowerState to);
    void startSequence(Server& s);
    void stopSequence(Server& s, bool thenStart);
    void emitLine(Server& s, const QString& line, const QString& event = {});
    void daemonLine(Server& s, const QString& text);
    void tick();
    void installStep(const QString& uuid, quint64 epoch, int index);
    void backupDone(const QString& serverUuid, const QString& backupUuid);
    template <typename F> void later(int ms, const Server& s, F step);

    Timings timings_;
    int logLimit_ = 150;
    qint64 maxEditBytes_ = 4 * 1024 * 1024;
    std::vector<std::unique_ptr<Account>> accounts_;
    std::map<QString, NodeInfo> nodes_;
    std::map<QString, std::unique_ptr<Profile>> profiles_;
    std::vector<std::unique_ptr<Server>> servers_;
    QHash<QString, Server*> byIdentifier_, byUuid_;
    QHash<QString, int> watchers_;
    qint64 nextAccountId_ = 1, nextAllocationId_ = 1, nextInternalId_ = 1;
    quint64 epochCounter_ = 0;
    QDateTime startedAt_;
    QRandomGenerator rng_{20240115};
    QTimer tickTimer_;
    struct Flood {
        std::unique_ptr<QTimer> timer;
        int perSecond = 0, bytes = 100;
        qint64 left = -1, sent = 0;
        QElapsedTimer clock;
    };
    std::map<QString, Flood> floods_;
};

// Laravel-style validation of one value against a rule text such as "required|integer|max:10".
// Gives the first failing message, or nothing.
std::optional<QString> checkRules(const QString& label, const QString& value, const QString& rules);

QString isoTime(const QDateTime& t);

} // namespace sim
