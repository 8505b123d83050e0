/*
 * Splits the watched servers between shared console connections and a usage poll, and feeds both
 * into one WatchDetector, whose events leave through noticed() with the server's name added. A
 * change to the server list, the watched set or the session limit, like a failed connection, ends
 * in rebalance(), which works out the split afresh. States and memory samples reach the detector
 * through observeState() and observeMemory(), which ignore servers in neither group. The last
 * known states, of unwatched servers too, sit in _states, and _running counts the running ones.
 */
#include "server_watch.h"

#include "console_session.h"
#include "live_servers.h"
#include "task.h"

#include <QPointer>

#include <algorithm>

namespace {

const QString kRunning = QStringLiteral("running");

} // namespace

ServerWatch::ServerWatch(LiveServers& owner, QObject* parent) : QObject(parent), _owner(owner) {
    qRegisterMetaType<WatchDetector::Event>();
    qRegisterMetaType<WatchNotice>();
    _poll.setInterval(_timing.pollMs);
    connect(&_poll, &QTimer::timeout, this, &ServerWatch::pollNow);
    connect(&_owner, &LiveServers::powerSent, this, &ServerWatch::powerRequested);
    connect(&_owner, &LiveServers::commandSent, this, &ServerWatch::commandSent);
    // Whatever the owner learns, from a connection or a usage read it trusts.
    connect(&_owner, &LiveServers::stateChanged, this,
            [this](const QString& server, const QString& state) {
                if (watching(server))
                    observeState(server, state);
                else
                    noteState(server, state);
            });
    connect(&_owner, &LiveServers::statsChanged, this,
            [this](const QString& server, const ConsoleStats& stats) {
                // Live servers only: a polled server's memory comes from pollRound(), and taking
                // both would feed the detector from two sources.
                if (_live.contains(server))
                    observeMemory(server, stats.memoryBytes, stats.memoryLimitBytes);
            });
    connect(&_owner, &LiveServers::exited, this,
            [this](const QString& server, const ServerExit& exit) {
                if (_live.contains(server))
                    _detector.observeExit(server, exit);
            });
    connect(&_detector, &WatchDetector::noticed, this,
            [this](WatchDetector::Event event, const QString& server, const ServerExit& exit) {
                Q_EMIT noticed(WatchNotice{event, server, name(server), exit});
            });
}

ServerWatch::~ServerWatch() = default;

void ServerWatch::setTiming(const Timing& timing) {
    _timing = timing;
    _poll.setInterval(_timing.pollMs);
    _detector.setTiming({timing.memoryHighMs, timing.requestHoldMs});
}

void ServerWatch::setServers(const std::vector<VantorServer>& servers) {
    _servers = servers;
    QSet<QString> known;
    for (const VantorServer& s : _servers)
        known.insert(s.identifier());
    // A server gone from the list (deleted, or another account's) is no longer counted.
    for (auto it = _states.begin(); it != _states.end();)
        it = known.contains(it.key()) ? std::next(it) : _states.erase(it);
    rebalance();
}

void ServerWatch::setWatched(const QSet<QString>& identifiers) {
    _watchedIds = identifiers;
    rebalance();
}

void ServerWatch::setSessionLimit(int limit) {
    // A limit of 0 is allowed and sends every watched server to the poll.
    _limit = std::clamp(limit, 0, WatchSettings::kMaxSessions);
    rebalance();
}

// Walks the server list in order and gives the first _limit watched servers that have not given up
// a connection; the rest are polled. With a limit of 2 and A, B, C watched, A and B are live and C
// is polled; if B's connection fails, A and C are live and B is polled.
void ServerWatch::rebalance() {
    QStringList live, polled;
    for (const VantorServer& s : _servers) {
        const QString& id = s.identifier();
        if (!_watchedIds.contains(id))
            continue;
        if (!_gaveUp.contains(id) && live.size() < _limit)
            live.append(id);
        else
            polled.append(id);
    }
    const QSet<QString> watching(live.begin(), live.end());
    const QSet<QString> alsoPolled(polled.begin(), polled.end());
    // A server leaving its connection is forgotten even if it moves to the poll, while one going
    // from the poll to a connection keeps what the detector knows of it.
    for (const QString& id : std::as_const(_live))
        if (!watching.contains(id))
            _detector.forget(id);
    for (const QString& id : std::as_const(_polled))
        if (!alsoPolled.contains(id) && !watching.contains(id))
            _detector.forget(id);
    // A released connection closes unless another holder (a workspace) keeps it.
    for (auto it = _sessions.begin(); it != _sessions.end();)
        it = watching.contains(it->first) ? std::next(it) : _sessions.erase(it);
    for (const QString& id : std::as_const(_live))
        if (!watching.contains(id))
            _detector.setDaemonRead(id, false);
    for (const QString& id : watching)
        _detector.setDaemonRead(id, true);
    // Set before the sessions open, because openSession() may call observeState(), which drops
    // servers not yet in _live or _polled.
    _live = watching;
    // Unwatching a server clears its failure, so marking it again gives its connection another
    // try.
    _gaveUp.intersect(QSet<QString>(_watchedIds));
    for (const QString& id : live)
        if (!_sessions.contains(id))
            openSession(id);

    bool added = false;
    for (const QString& id : polled)
        added = added || !_polled.contains(id);
    _polled = polled;
    if (_polled.isEmpty()) {
        _poll.stop();
    } else if (!_poll.isActive()) {
        _poll.start();
    }
    // A newly polled server is read at once rather than after a whole period.
    if (added)
        QTimer::singleShot(0, this, &ServerWatch::pollNow);

    // What the tray counts follows the list.
    int running = 0;
    // Counted from scratch, since setServers() may have erased states; setKnownState() adjusts the
    // count step by step between these passes.
    for (const QString& state : std::as_const(_states))
        running += state == kRunning ? 1 : 0;
    if (running != _running) {
        _running = running;
        Q_EMIT runningCountChanged(_running);
    }
}

void ServerWatch::openSession(const QString& server) {
    std::shared_ptr<ConsoleSession> session = _owner.console(server);
    connect(session.get(), &ConsoleSession::connectionChanged, this,
            [this, server](const ConsoleConnection& connection) {
                if (connection.phase != ConsoleConnection::Phase::Failed)
                    return;
                // Not from inside the session's own signal: rebalancing may release it.
                QTimer::singleShot(0, this, [this, server] {
                    // Another rebalance may have released the session before this deferred call
                    // runs; the server is then not marked as failed.
                    if (!_sessions.contains(server))
                        return;
                    _gaveUp.insert(server);
                    rebalance();
                });
            });
    // A state the connection already knows (a workspace's, opened earlier) counts at once.
    if (const QString state = _owner.state(server); !state.isEmpty())
        observeState(server, state);
    _sessions.emplace(server, std::move(session));
}

QStringList ServerWatch::liveServers() const {
    QStringList out;
    // _live is an unordered set, so walking _servers is what gives the result its list order.
    for (const VantorServer& s : _servers)
        if (_live.contains(s.identifier()))
            out.append(s.identifier());
    return out;
}

QStringList ServerWatch::polledServers() const {
    return _polled;
}

int ServerWatch::watchedCount() const {
    return int(_live.size()) + int(_polled.size());
}

int ServerWatch::runningCount() const {
    return _running;
}

QString ServerWatch::name(const QString& server) const {
    for (const VantorServer& s : _servers)
        if (s.identifier() == server)
            return s.name();
    return server;
}

void ServerWatch::powerRequested(const QString& server, const QString& signal) {
    _detector.powerRequested(server, signal);
}

void ServerWatch::commandSent(const QString& server, const QString& line) {
    _detector.commandSent(server, line);
}

void ServerWatch::setKnownState(const QString& server, const QString& state) {
    // value() also returns a default string for an unknown server, so contains() is needed to tell
    // a first report from a repeat.
    if (_states.value(server) == state && _states.contains(server))
        return;
    const bool was = _states.value(server) == kRunning;
    _states.insert(server, state);
    const bool is = state == kRunning;
    // Only crossing into or out of "running" moves the count: "starting" to "running" adds one,
    // "starting" to "offline" changes nothing.
    if (was != is) {
        _running += is ? 1 : -1;
        Q_EMIT runningCountChanged(_running);
    }
}

void ServerWatch::noteState(const QString& server, const QString& state) {
    if (watching(server))
        return;
    setKnownState(server, state);
}

void ServerWatch::observeState(const QString& server, const QString& state) {
    if (!watching(server))
        return;
    setKnownState(server, state);
    _detector.observeState(server, state);
}

void ServerWatch::observeMemory(const QString& server, qint64 bytes, qint64 limitBytes) {
    if (watching(server))
        _detector.observeMemory(server, bytes, limitBytes);
}

void ServerWatch::pollNow() {
    if (_polling || _polled.isEmpty())
        return;
    _polling = true;
    // Both endings clear _polling; left set, it would turn away every later round. The round walks
    // a copy of _polled, which may change meanwhile.
    runTask(
        this, pollRound(_polled), [this] { _polling = false; },
        [this](const std::exception_ptr& failure) {
            _polling = false;
            task::logFailure(failure);
        });
}

QCoro::Task<> ServerWatch::pollRound(QStringList servers) {
    // The watch can be destroyed while a read is awaited, so self is tested after each resumption,
    // on success and on failure, before any member is touched.
    QPointer<ServerWatch> self(this);
    // One at a time: a hundred watched servers should not arrive at the panel as one burst.
    for (const QString& id : servers) {
        std::optional<VantorResources> usage;
        try {
            usage.emplace(co_await _owner.readUsage(id));
        } catch (...) {
            // A failed read tells nothing about the server; the next round asks again.
            if (!self)
                co_return;
            continue;
        }
        if (!self)
            co_return;
        // During the wait the server may have been unwatched or moved to a connection; its answer
        // is then dropped.
        if (!_polled.contains(id))
            continue;
        // The owner's word, which may be fresher than this answer (the panel caches it).
        observeState(id, _owner.state(id));
        // Scaled to bytes to match the usage figure: a memory() of 1024 becomes 1073741824. It
        // stays 0 if the server is not in the list.
        qint64 limit = 0;
        for (const VantorServer& s : _servers)
            if (s.identifier() == id)
                limit = s.memory() * 1024 * 1024;
        observeMemory(id, usage->memoryBytes(), limit);
    }
}
