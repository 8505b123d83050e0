#include "live_servers.h"

#include "console_session.h"
#include "crash_reader.h"
#include "errors.h"
#include "task.h"

#include <QPointer>

namespace {

const QString kOffline = QStringLiteral("offline");
const QString kStarting = QStringLiteral("starting");
const QString kRunning = QStringLiteral("running");
const QString kStopping = QStringLiteral("stopping");

// The daemon has acted on the signal once it reports one of these states.
bool reflects(const QString& signal, const QString& state) {
    if (signal == u"start")
        return state == kStarting || state == kRunning;
    if (signal == u"stop")
        return state == kStopping || state == kOffline;
    if (signal == u"kill")
        return state == kOffline;
    if (signal == u"restart")
        return state == kStopping || state == kStarting;
    return true;
}

// The outcome the daemon works towards: the connection that follows it is let go there.
bool settled(const QString& signal, const QString& state) {
    if (signal == u"start" || signal == u"restart")
        return state == kRunning || state == kOffline;
    return state == kOffline;
}

} // namespace

LiveServers::LiveServers(VantorApi& api, QObject* parent)
    : QObject(parent), _api(api), _clock(steadyClock()) {
    qRegisterMetaType<ConsoleStats>();
    _followSweep.setInterval(5000);
    connect(&_followSweep, &QTimer::timeout, this, &LiveServers::sweepFollows);
}

LiveServers::~LiveServers() {
    _follows.clear();
}

std::shared_ptr<ConsoleSession> LiveServers::console(const QString& server) {
    if (std::shared_ptr<ConsoleSession> held = _consoles.value(server).lock())
        return held;
    // Closed at once when the last holder lets go (nothing more is emitted), deleted once the
    // signal that may have caused the release has returned.
    std::shared_ptr<ConsoleSession> session(new ConsoleSession(_api, server),
                                            [](ConsoleSession* s) {
                                                s->close();
                                                s->deleteLater();
                                            });
    ConsoleSession* raw = session.get();
    // How the server went offline, from the daemon's own word; it goes with the connection.
    auto* reader = new CrashReader(raw);
    connect(reader, &CrashReader::exited, this,
            [this, server](const ServerExit& exit) { Q_EMIT exited(server, exit); });
    // In order with the states: the replay seam may hold output back past the next state.
    connect(raw, &ConsoleSession::outputReceived, reader, &CrashReader::line);
    connect(raw, &ConsoleSession::connectionChanged, reader,
            [reader](const ConsoleConnection& connection) {
                if (connection.phase != ConsoleConnection::Phase::Connected)
                    reader->connectionLost();
            });
    connect(raw, &ConsoleSession::statusChanged, this,
            [this, server, reader](const QString& state) {
                reader->state(state);
                setState(server, state, true);
            });
    connect(raw, &ConsoleSession::statsReceived, this,
            [this, server, reader](const ConsoleStats& stats) {
                Known& k = _known[server];
                k.stats = stats;
                Q_EMIT statsChanged(server, stats);
                // The figures carry the state too: a connection opened mid-way hears it here.
                if (!stats.state.isEmpty()) {
                    reader->state(stats.state);
                    setState(server, stats.state, true);
                }
            });
    _consoles.insert(server, session);
    raw->start();
    return session;
}

bool LiveServers::connected(const QString& server) const {
    return !_consoles.value(server).expired();
}

int LiveServers::connectionCount() const {
    int n = 0;
    for (const std::weak_ptr<ConsoleSession>& w : _consoles)
        n += w.expired() ? 0 : 1;
    return n;
}

QString LiveServers::state(const QString& server) const {
    return _known.value(server).state;
}

QString LiveServers::daemonState(const QString& server) const {
    const Known k = _known.value(server);
    return k.fromConnection ? k.state : QString();
}

std::optional<ConsoleStats> LiveServers::stats(const QString& server) const {
    return _known.value(server).stats;
}

QString LiveServers::pending(const QString& server) const {
    return _known.value(server).pending;
}

void LiveServers::setState(const QString& server, const QString& state, bool fromConnection,
                           qint64 askedAt) {
    if (state.isEmpty())
        return;
    Known& k = _known[server];
    const qint64 t = now();
    if (!fromConnection) {
        if (askedAt < k.usageAskedAt)
            return;
        k.usageAskedAt = askedAt;
        // A usage answer may be the panel's cached copy: what a connection said since, or a
        // power request made since, is fresher.
        if (k.fromConnection && (connected(server) || t - k.stateAt < kUsageCacheMs))
            return;
        if (k.pendingAt >= 0 && t - k.pendingAt < kUsageCacheMs)
            return;
        // Past the cache, the panel's word is current again: a request the daemon never
        // reported on (no console access, a node out of reach) stops waiting for it.
        setPending(server, {});
    }
    k.stateAt = t;
    k.fromConnection = fromConnection;
    if (fromConnection && !k.pending.isEmpty() && reflects(k.pending, state))
        setPending(server, {});
    if (k.state != state) {
        k.state = state;
        Q_EMIT stateChanged(server, state);
    }
    if (fromConnection) {
        const auto f = _follows.constFind(server);
        if (f != _follows.constEnd() && k.pending.isEmpty() &&
            settled(_signals.value(server), state))
            _follows.remove(server);
    }
}

void LiveServers::setPending(const QString& server, const QString& signal) {
    Known& k = _known[server];
    if (k.pending == signal)
        return;
    k.pending = signal;
    Q_EMIT pendingChanged(server, signal);
}

QCoro::Task<VantorResources> LiveServers::readUsage(QString server) {
    QPointer<LiveServers> self(this);
    const qint64 asked = now();
    VantorResources usage = co_await _api.resources(server);
    if (self)
        setState(server, usage.state(), false, asked);
    co_return usage;
}

QCoro::Task<> LiveServers::power(QString server, QString signal) {
    QPointer<LiveServers> self(this);
    Known& k = _known[server];
    k.pendingAt = now();
    _signals.insert(server, signal);
    setPending(server, signal);
    Q_EMIT powerSent(server, signal);
    try {
        co_await _api.power(server, signal);
    } catch (...) {
        if (self) {
            setPending(server, {});
            Q_EMIT powerAnswered(server, signal, cleanErr(std::current_exception()));
        }
        throw;
    }
    if (!self)
        co_return;
    Q_EMIT powerAnswered(server, signal, QString());
    follow(server);
}

QCoro::Task<> LiveServers::command(QString server, QString line) {
    Q_EMIT commandSent(server, line);
    co_await _api.command(std::move(server), std::move(line));
}

void LiveServers::follow(const QString& server) {
    // The daemon says at once what it does; the panel's usage answer may lag by 20 s.
    _follows.insert(server, {console(server), now()});
    if (!_followSweep.isActive())
        _followSweep.start();
}

void LiveServers::sweepFollows() {
    const qint64 t = now();
    for (auto it = _follows.begin(); it != _follows.end();) {
        if (t - it->second < kFollowMs) {
            ++it;
            continue;
        }
        // The daemon never said: the panel's word is taken again.
        setPending(it.key(), {});
        it = _follows.erase(it);
    }
    if (_follows.isEmpty())
        _followSweep.stop();
}

void LiveServers::clear() {
    _follows.clear();
    _followSweep.stop();
    _known.clear();
    _signals.clear();
}

bool LiveServers::allows(const QString& state, const QString& signal) {
    const bool known =
        state == kOffline || state == kStarting || state == kRunning || state == kStopping;
    if (!known)
        return true;
    const bool offline = state == kOffline;
    if (signal == u"start")
        return offline;
    if (signal == u"restart" || signal == u"stop")
        return state == kRunning || state == kStarting;
    // A server that hangs while starting or stopping can only be killed.
    if (signal == u"kill")
        return !offline;
    return true;
}

QString LiveServers::pendingText(const QString& signal) {
    if (signal == u"start")
        return QStringLiteral("Starting\u2026");
    if (signal == u"restart")
        return QStringLiteral("Restarting\u2026");
    if (signal == u"stop")
        return QStringLiteral("Stopping\u2026");
    if (signal == u"kill")
        return QStringLiteral("Killing\u2026");
    return {};
}
