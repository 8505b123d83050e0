#pragma once

// The servers resource: the server record with everything it holds, how its kind of game server
// looks and talks (its profile), and its power: the state machine start/stop/restart/kill runs
// through, console commands, and the resource figures it reports.

#include "backups_state.h"
#include "databases_state.h"
#include "failure.h"
#include "file_tree.h"
#include "network_state.h"
#include "schedules_state.h"
#include "startup_state.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <deque>
#include <map>
#include <memory>
#include <vector>

namespace sim {

class PanelState;

enum class PowerState { Offline, Starting, Running, Stopping };
QString stateName(PowerState s);

struct NodeInfo {
    QString name, fqdn, ip, dbHost;
    int sftpPort = 2022;
};

struct ProfileCommand {
    QStringList lines;
    QString power; // a power signal the command also sends, or ""
};

// How one kind of game server looks and talks: its console texts, variables and files.
struct Profile {
    QString name, dockerImage, startup, unknownCommand;
    // The images a server of this kind may run in: label → image, in the seed's order; the
    // first is dockerImage.
    QList<std::pair<QString, QString>> dockerImages;
    QStringList players, boot, tick, stop, install;
    std::map<QString, ProfileCommand> commands;
    std::vector<VariableDef> variables;
    Json files; // the seed's entries, expanded per server
};

// Another account given some of the server's permissions by its owner.
struct Subuser {
    qint64 accountId = 0;
    QStringList permissions; // "<group>.<key>", websocket.connect always among them
    // Where each stood in the list the panel stored: a duplicate sent leaves a gap, and the
    // panel then answers the list as an object keyed by these. Empty: 0, 1, 2, …
    QList<int> positions;
    QDateTime created;
};

struct Server {
    qint64 internalId = 0;
    qint64 ownerId = 0;
    std::vector<Subuser> subusers;
    QString uuid, identifier, name, description, node;
    const Profile* profile = nullptr;
    QString image; // the docker image it runs in; an admin may set one the profile does not offer
    qint64 memoryMb = 0, diskMb = 0, cpuPct = 0, swapMb = 0, io = 500;
    int databaseLimit = 0, allocationLimit = 0, backupLimit = 0;

    PowerState state = PowerState::Offline;
    bool installing = false;
    // A backup is being laid back; the panel says "restoring_backup".
    bool restoring = false;
    QDateTime stateSince;       // when the current state began
    QDateTime lastCrash;        // the last crash the node restarted the server after
    bool crashDetection = true; // the node restarts the server after a crash
    quint64 epoch = 0;     // bumped on every transition; a stale timer sees a newer one and quits
    double loadBase = 0.5; // where memory and CPU hover while running, per server
    double phase = 0.0;

    FileTree files;
    std::shared_ptr<const FileNode> installedFiles; // what a reinstall puts back
    std::vector<Variable> variables;
    std::vector<Backup> backups;
    std::vector<QDateTime> backupStarts; // every creation, deleted backups too (the throttle's)
    std::vector<Database> databases;
    std::vector<Allocation> allocations;
    std::vector<Schedule> schedules;

    std::deque<QString> log; // recent console lines, replayed on "send logs"
    Json usageAnswer;        // the usage answer the panel serves from its cache, and since when
    QDateTime usageAnsweredAt;
    QStringList installLog;
    QDateTime lastTick;

    const Allocation* primary() const;
    Variable* variable(const QString& env);
    const Subuser* subuser(qint64 accountId) const;
    // The owner's and a subuser's way in; no one else sees the server at all.
    bool reachableBy(qint64 accountId) const {
        return accountId == ownerId || subuser(accountId) != nullptr;
    }
    // "*" for the owner, a subuser's own list, nothing for anyone else.
    QStringList permissionsOf(qint64 accountId) const;
    bool allows(qint64 accountId, const QString& permission) const;
};

struct Resources {
    PowerState state;
    qint64 memoryBytes = 0, diskBytes = 0, rxBytes = 0, txBytes = 0, uptimeMs = 0;
    double cpu = 0.0;
};

// Moves the server to `to` at once and says so on its console.
void transition(PanelState& state, Server& s, PowerState to);
// starting → running over Timings::startMs, with the profile's boot lines on the way.
void startSequence(PanelState& state, Server& s);
// stopping → offline over Timings::stopMs; then starting again when `thenStart`.
void stopSequence(PanelState& state, Server& s, bool thenStart);

// The server's process dies on its own (a running or starting server; else nothing happens):
// offline without passing through "stopping", the daemon's crash lines, then the node starts it
// again unless the last crash it restarted after was less than a minute before, or the server's
// crash detection is off.
void crash(PanelState& state, Server& s, int exitCode, bool outOfMemory);

// "start", "stop", "restart" or "kill"; a signal that changes nothing is no error.
Result power(PanelState& state, Server& s, const QString& signal);
// A line typed into the console: the profile's answer, or its "unknown command" text.
Result sendCommand(PanelState& state, Server& s, const QString& line);
// Memory, CPU and network figures that move plausibly with the state and the time.
Resources resources(const PanelState& state, const Server& s);

} // namespace sim
