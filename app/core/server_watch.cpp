#include "server_watch.h"

#include "console_session.h"
#include "task.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSettings>
#include <QStandardPaths>

#include <algorithm>

namespace {

const QString kRunning = QStringLiteral("running");
const QString kOffline = QStringLiteral("offline");
const QString kStarting = QStringLiteral("starting");

qint64 steadyMs() {
    static QElapsedTimer since = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return since.elapsed();
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Settings

QString WatchSettings::file() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
           QStringLiteral("/settings.ini");
}

WatchSettings WatchSettings::load(QString* problem) {
    const QString path = file();
    {
        const QSettings damaged(path, QSettings::IniFormat);
        if (damaged.status() == QSettings::FormatError) {
            // Set aside, not deleted, as the server list's arrangement is: what the user chose
            // may still be read out of it by hand.
            const QString aside =
                path + QStringLiteral(".damaged-") +
                QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
            const bool moved = QFile::rename(path, aside);
            qWarning("The watch settings could not be read; %s", moved ? "set aside" : "ignored");
            if (problem)
                *problem = moved ? QStringLiteral("Your watch and tray settings could not be "
                                                  "read and were set aside as %1; the defaults "
                                                  "apply.")
                                       .arg(QFileInfo(aside).fileName())
                                 : QStringLiteral("Your watch and tray settings could not be "
                                                  "read; the defaults apply.");
            if (!moved)
                return {};
        }
    }
    const QSettings settings(path, QSettings::IniFormat);
    WatchSettings out;
    bool ok = false;
    const int limit = settings.value(QStringLiteral("watch/sessionLimit")).toInt(&ok);
    if (ok)
        out.sessionLimit = std::clamp(limit, 0, kMaxSessions);
    out.keepInTray = settings.value(QStringLiteral("tray/keepRunningOnClose"), true).toBool();
    return out;
}

QString WatchSettings::save() const {
    const QString path = file();
    const QString folder = QFileInfo(path).path();
    if (!QDir().mkpath(folder))
        return QStringLiteral("the profile folder %1 cannot be made").arg(folder);
    QSettings settings(path, QSettings::IniFormat);
    settings.setValue(QStringLiteral("watch/sessionLimit"), sessionLimit);
    settings.setValue(QStringLiteral("tray/keepRunningOnClose"), keepInTray);
    settings.sync();
    // A format error is about what was read before, which this write replaces.
    if (settings.status() == QSettings::AccessError)
        return QStringLiteral("%1 cannot be written").arg(path);
    return {};
}

// ---------------------------------------------------------------------------------------------
// Watch

ServerWatch::ServerWatch(VantorApi& api, QObject* parent)
    : QObject(parent), _api(api), _clock(steadyMs) {
    qRegisterMetaType<ServerWatch::Event>();
    _poll.setInterval(_timing.pollMs);
    connect(&_poll, &QTimer::timeout, this, &ServerWatch::pollNow);
    connect(&_api, &VantorApi::powerRequested, this, &ServerWatch::powerRequested);
    connect(&_api, &VantorApi::commandSent, this, &ServerWatch::commandSent);
}

ServerWatch::~ServerWatch() = default;

void ServerWatch::setTiming(const Timing& timing) {
    _timing = timing;
    _poll.setInterval(_timing.pollMs);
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
    _limit = std::clamp(limit, 0, WatchSettings::kMaxSessions);
    rebalance();
}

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
    for (auto it = _watched.begin(); it != _watched.end();)
        it = watching.contains(it.key()) || alsoPolled.contains(it.key()) ? std::next(it)
                                                                          : _watched.erase(it);
    for (auto it = _sessions.begin(); it != _sessions.end();)
        it = watching.contains(it->first) && !_lent.contains(it->first) ? std::next(it)
                                                                        : _sessions.erase(it);
    _live = watching;
    _gaveUp.intersect(QSet<QString>(_watchedIds));
    for (const QString& id : live)
        if (!_sessions.contains(id) && !_lent.contains(id))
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
    for (const QString& state : std::as_const(_states))
        running += state == kRunning ? 1 : 0;
    if (running != _running) {
        _running = running;
        Q_EMIT runningCountChanged(_running);
    }
}

void ServerWatch::openSession(const QString& server) {
    auto session = std::make_unique<ConsoleSession>(_api, server);
    ConsoleSession* raw = session.get();
    connect(raw, &ConsoleSession::statusChanged, this,
            [this, server](const QString& state) { observeState(server, state); });
    connect(raw, &ConsoleSession::statsReceived, this, [this, server](const ConsoleStats& stats) {
        observeMemory(server, stats.memoryBytes, stats.memoryLimitBytes);
    });
    connect(raw, &ConsoleSession::connectionChanged, this,
            [this, server](const ConsoleConnection& connection) {
                if (connection.phase != ConsoleConnection::Phase::Failed)
                    return;
                // Not from inside the session's own signal: rebalancing may destroy it.
                QTimer::singleShot(0, this, [this, server] {
                    if (!_sessions.contains(server))
                        return;
                    _gaveUp.insert(server);
                    rebalance();
                });
            });
    _sessions.emplace(server, std::move(session));
    raw->start();
}

void ServerWatch::lend(const QString& server, ConsoleSession* session) {
    if (!session || _lent.value(server) == session)
        return;
    _lent.insert(server, session);
    connect(session, &ConsoleSession::statusChanged, this, [this, server](const QString& state) {
        if (_live.contains(server))
            observeState(server, state);
        else
            noteState(server, state);
    });
    connect(session, &ConsoleSession::statsReceived, this,
            [this, server](const ConsoleStats& stats) {
                if (_live.contains(server))
                    observeMemory(server, stats.memoryBytes, stats.memoryLimitBytes);
            });
    connect(session, &ConsoleSession::connectionChanged, this,
            [this, server, session](const ConsoleConnection& connection) {
                // A workspace whose console gave up leaves the server to the poll, as an own
                // session that gave up does.
                if (connection.phase != ConsoleConnection::Phase::Failed ||
                    _lent.value(server) != session || !_live.contains(server))
                    return;
                QTimer::singleShot(0, this, [this, server] {
                    _gaveUp.insert(server);
                    rebalance();
                });
            });
    connect(session, &QObject::destroyed, this, [this, server, session] {
        if (_lent.value(server) != session)
            return;
        _lent.remove(server);
        rebalance();
    });
    rebalance();
}

QStringList ServerWatch::liveServers() const {
    QStringList out;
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
    if (signal == QLatin1String("stop") || signal == QLatin1String("kill") ||
        signal == QLatin1String("restart"))
        _requests.insert(server, now());
}

void ServerWatch::commandSent(const QString& server, const QString& line) {
    if (stopsTheGame(line))
        powerRequested(server, QStringLiteral("stop"));
}

bool ServerWatch::stopsTheGame(const QString& line) {
    // The stop commands of the common games' consoles; several take a leading slash as well.
    QString word = line.trimmed();
    if (word.startsWith(QLatin1Char('/')))
        word.remove(0, 1);
    static const QStringList stops{QStringLiteral("stop"), QStringLiteral("end"),
                                   QStringLiteral("quit"), QStringLiteral("exit")};
    return stops.contains(word, Qt::CaseInsensitive);
}

bool ServerWatch::requestPending(const QString& server) {
    const auto it = _requests.constFind(server);
    if (it == _requests.constEnd())
        return false;
    return now() - it.value() <= _timing.requestHoldMs;
}

void ServerWatch::setKnownState(const QString& server, const QString& state) {
    if (_states.value(server) == state && _states.contains(server))
        return;
    const bool was = _states.value(server) == kRunning;
    _states.insert(server, state);
    const bool is = state == kRunning;
    if (was != is) {
        _running += is ? 1 : -1;
        Q_EMIT runningCountChanged(_running);
    }
}

void ServerWatch::noteState(const QString& server, const QString& state) {
    if (_watched.contains(server) || _live.contains(server) || _polled.contains(server))
        return;
    setKnownState(server, state);
}

void ServerWatch::observeState(const QString& server, const QString& state) {
    if (!_live.contains(server) && !_polled.contains(server))
        return;
    setKnownState(server, state);
    Watched& w = _watched[server];
    if (state == w.state)
        return;
    const bool first = w.state.isEmpty();
    w.state = state;
    if (state != kRunning) {
        w.highSince = -1;
        w.highTold = false;
    }
    if (state == kOffline) {
        const bool expected = requestPending(server);
        _requests.remove(server);
        if (w.wasRunning && !expected && !first) {
            w.crashed = true;
            Q_EMIT noticed(Event::Crashed, server, name(server));
        }
        w.wasRunning = false;
    } else if (state == kStarting) {
        // A fresh start: a stop asked for before it has been used up or was never needed.
        _requests.remove(server);
    } else if (state == kRunning) {
        w.wasRunning = true;
        if (w.crashed) {
            w.crashed = false;
            Q_EMIT noticed(Event::Back, server, name(server));
        }
    }
}

void ServerWatch::observeMemory(const QString& server, qint64 bytes, qint64 limitBytes) {
    if (!_live.contains(server) && !_polled.contains(server))
        return;
    Watched& w = _watched[server];
    const bool up = w.state.isEmpty() || w.state == kRunning;
    // A limit of 0 is no limit: nothing to be near.
    const bool high = up && limitBytes > 0 && bytes * 100 > limitBytes * 95;
    if (!high) {
        w.highSince = -1;
        w.highTold = false;
        return;
    }
    const qint64 t = now();
    if (w.highSince < 0)
        w.highSince = t;
    if (!w.highTold && t - w.highSince >= _timing.memoryHighMs) {
        w.highTold = true;
        Q_EMIT noticed(Event::MemoryHigh, server, name(server));
    }
}

void ServerWatch::pollNow() {
    if (_polling || _polled.isEmpty())
        return;
    _polling = true;
    runTask(
        this, pollRound(_polled), [this] { _polling = false; },
        [this](const std::exception_ptr& failure) {
            _polling = false;
            task::logFailure(failure);
        });
}

QCoro::Task<> ServerWatch::pollRound(QStringList servers) {
    QPointer<ServerWatch> self(this);
    // One at a time: a hundred watched servers should not arrive at the panel as one burst.
    for (const QString& id : servers) {
        std::optional<VantorResources> usage;
        try {
            usage.emplace(co_await _api.resources(id));
        } catch (...) {
            // A failed read tells nothing about the server; the next round asks again.
            if (!self)
                co_return;
            continue;
        }
        if (!self)
            co_return;
        if (!_polled.contains(id))
            continue;
        observeState(id, usage->state());
        qint64 limit = 0;
        for (const VantorServer& s : _servers)
            if (s.identifier() == id)
                limit = s.memory() * 1024 * 1024;
        observeMemory(id, usage->memoryBytes(), limit);
    }
}
