/*
 * Keeps each server's recent console lines and passes new ones to PanelState::notify. Live lines,
 * daemon notices and floods go through emitLine, which colours, stores, trims and then notifies.
 * One shared timer prints for the watched servers, while each flood has a timer of its own. The
 * tick, the first watcher and the replay in recentLog all move the server's lastTick, so that time
 * already covered by live lines is not filled in again.
 */
#include "console_state.h"

#include "panel_state.h"
#include "servers_state.h"

#include <algorithm>

namespace sim {

ConsoleFeed::ConsoleFeed(PanelState& state) : _state(state) {
    // The state is the context object, so the connection ends when the state is destroyed.
    QObject::connect(&_tickTimer, &QTimer::timeout, &_state, [this]() { tick(); });
}

ConsoleFeed::~ConsoleFeed() = default;

void ConsoleFeed::clear() {
    for (auto& [uuid, f] : _floods) {
        f.timer->stop();
    }
    _floods.clear();
    _watchers.clear();
}

void ConsoleFeed::forget(const QString& uuid) {
    _floods.erase(uuid);
    _watchers.remove(uuid);
}

// Drops lines from the front, the oldest first. A lowered limit therefore takes effect at the next
// emitted line, not when it is set.
void ConsoleFeed::trim(Server& s) const {
    while (int(s.log.size()) > _logLimit) {
        s.log.pop_front();
    }
}

// The coloured text is what gets stored, so a replay looks the same as the live line. A line sent
// under another event is stored too, but recentLog replays it as "console output".
void ConsoleFeed::emitLine(Server& s, const QString& text, const QString& event) {
    const QString line = coloured(text);
    s.log.push_back(line);
    trim(s);
    _state.notify(s.uuid, event.isEmpty() ? QStringLiteral("console output") : event, {line});
}

void ConsoleFeed::daemonLine(Server& s, const QString& text) {
    // The daemon's own notices, coloured as it colours them.
    emitLine(s, QStringLiteral("\x1b[33m\x1b[1m[Vantor Daemon]:\x1b[39m ") + text +
                    QStringLiteral("\x1b[0m"));
}

QString ConsoleFeed::coloured(const QString& line) {
    // A game server's log header in the colours its terminal logger uses.
    static const struct {
        const char* level;
        const char* sgr;
    } levels[] = {{" INFO]", "\x1b[36m"}, {" WARN]", "\x1b[33;1m"}, {" ERROR]", "\x1b[31;1m"}};
    // Text that already holds an escape is left as it is, so a line can pass through here twice
    // without being coloured twice.
    if (!line.startsWith(QLatin1Char('[')) || line.contains(QChar(0x1b)))
        return line;
    for (const auto& l : levels) {
        const qsizetype at = line.indexOf(QLatin1String(l.level));
        // The level has to sit near the start, or a message that merely mentions it would be taken
        // for a header. In "[12:34:56 INFO]: Done" it is found at 9 and ends at 15, so just the
        // bracketed part is coloured.
        if (at > 0 && at < 24) {
            const qsizetype end = at + qsizetype(qstrlen(l.level));
            return QLatin1String(l.sgr) + line.left(end) + QStringLiteral("\x1b[0m") +
                   line.mid(end);
        }
    }
    return line;
}

std::vector<std::pair<QString, QString>> ConsoleFeed::recentLog(Server& s) {
    std::vector<std::pair<QString, QString>> out;
    // An install takes precedence over the power state, so its output is replayed even while the
    // server is offline.
    if (s.installing) {
        for (const QString& l : s.installLog) {
            out.emplace_back(QStringLiteral("install output"), l);
        }
        return out;
    }
    if (s.state == PowerState::Offline) {
        return out;
    }
    if (s.log.empty() && s.state == PowerState::Running) {
        // A server that was already up when the simulator started has booted before.
        for (const QString& l : s.profile->boot) {
            s.log.push_back(coloured(_state.expand(l, s, s.stateSince)));
        }
    }
    const int lineMs = _state.timings().consoleLineMs;
    // With a watcher present tick() prints these lines itself, so they are made up only when
    // nobody watches.
    if (s.state == PowerState::Running && _watchers.value(s.uuid) == 0 && lineMs > 0 &&
        !s.profile->tick.isEmpty()) {
        // Nobody watched: write the lines the server printed meanwhile, with their times.
        const QDateTime t = _state.now();
        // With a line every 5000 ms and 23 s since lastTick, four lines are written, stamped 20,
        // 15, 10 and 5 s ago. A long absence yields just the latest 12.
        const qint64 missed = std::min<qint64>(s.lastTick.msecsTo(t) / lineMs, 12);
        for (qint64 k = missed; k > 0; --k) {
            const QDateTime at = t.addMSecs(-k * lineMs);
            const QStringList& lines = s.profile->tick;
            const QString& l = lines.at(int(_state.random().bounded(quint32(lines.size()))));
            s.log.push_back(coloured(_state.expand(l, s, at)));
        }
        // Moving lastTick keeps a second call from adding the same lines again. When no full
        // interval has passed it stays put, so short waits add up.
        if (missed > 0) {
            s.lastTick = t;
        }
        trim(s);
    }
    for (const QString& l : s.log) {
        out.emplace_back(QStringLiteral("console output"), l);
    }
    return out;
}

void ConsoleFeed::watch(const QString& uuid, int delta) {
    const int n = _watchers.value(uuid) + delta;
    // Entries at zero are removed, so an empty map means that nobody watches and the timer can
    // stop.
    if (n <= 0) {
        _watchers.remove(uuid);
    } else {
        _watchers.insert(uuid, n);
        // n equals delta only when the count was zero before. From here on recentLog no longer
        // fills in missed lines, so a caller who wants them has to ask for the log before it
        // starts watching.
        if (Server* s = _state.server(uuid); s && delta > 0 && n == delta) {
            s->lastTick = _state.now();
        }
    }
    if (_watchers.isEmpty()) {
        _tickTimer.stop();
    } else if (!_tickTimer.isActive() && _state.timings().consoleLineMs > 0) {
        _tickTimer.start(_state.timings().consoleLineMs);
    }
}

void ConsoleFeed::tick() {
    // Read again at each tick, so changed timings apply without a restart. An interval of 0 would
    // fire on every pass of the event loop.
    _tickTimer.setInterval(std::max(1, _state.timings().consoleLineMs));
    const auto watched = _watchers.keys();
    for (const QString& uuid : watched) {
        Server* s = _state.server(uuid);
        if (!s || s->state != PowerState::Running || s->installing || s->profile->tick.isEmpty()) {
            continue;
        }
        const QStringList& lines = s->profile->tick;
        const QString& line = lines.at(int(_state.random().bounded(quint32(lines.size()))));
        emitLine(*s, _state.expand(line, *s, _state.now()));
        s->lastTick = _state.now();
    }
}

void ConsoleFeed::flood(const QString& uuid, int linesPerSecond, int bytes, qint64 total) {
    auto it = _floods.find(uuid);
    if (linesPerSecond <= 0) {
        if (it != _floods.end()) {
            _floods.erase(it);
        }
        return;
    }
    if (it == _floods.end()) {
        it = _floods.emplace(uuid, Flood{}).first;
        it->second.timer = std::make_unique<QTimer>();
    }
    Flood& f = it->second;
    f.perSecond = linesPerSecond;
    f.bytes = std::max(16, bytes);
    f.left = total;
    f.sent = 0;
    f.clock.start();
    // A repeated call reuses the timer; without this the old connection would remain and each
    // timeout would run floodStep twice.
    f.timer->disconnect();
    QObject::connect(f.timer.get(), &QTimer::timeout, &_state, [this, uuid]() { floodStep(uuid); });
    f.timer->start(5);
}

void ConsoleFeed::floodStep(const QString& uuid) {
    auto it = _floods.find(uuid);
    Server* s = _state.server(uuid);
    if (it == _floods.end() || !s) {
        return;
    }
    Flood& f = it->second;
    // Catch up to the rate by the clock, so a slow event loop gets bigger batches.
    qint64 due = f.clock.elapsed() * f.perSecond / 1000 - f.sent;
    // At 500 lines a second, 40 ms after the start, 20 lines are due less those already sent. A
    // negative `left` means there is no total to reach.
    if (f.left >= 0) {
        due = std::min(due, f.left);
    }
    // Bounded, so that the sockets get written between batches when the rate cannot be kept.
    due = std::min<qint64>(due, 2000);
    const QString pad(f.bytes, QLatin1Char('x'));
    for (qint64 k = 0; k < due; ++k) {
        QString line = QStringLiteral("\x1b[36m[flood %1 INFO]:\x1b[0m ")
                           .arg(f.sent + k, 8, 10, QLatin1Char('0'));
        // The header alone is 32 characters, so 100 bytes leave room for 68 of padding, and a
        // smaller size than 32 still gives 32.
        line += QStringView(pad).left(std::max<qsizetype>(0, f.bytes - line.size()));
        emitLine(*s, line);
    }
    // Counts what really went out, so lines held back by the cap are due again at the next step.
    f.sent += due;
    if (f.left >= 0) {
        f.left -= due;
        if (f.left <= 0) {
            _floods.erase(it);
        }
    }
}

} // namespace sim
