#include "watch_detector.h"

#include <QStringList>

namespace {

const QString kRunning = QStringLiteral("running");
const QString kOffline = QStringLiteral("offline");
const QString kStarting = QStringLiteral("starting");

} // namespace

WatchDetector::WatchDetector(QObject* parent) : QObject(parent), _clock(steadyClock()) {}

void WatchDetector::powerRequested(const QString& server, const QString& signal) {
    if (signal == QLatin1String("stop") || signal == QLatin1String("kill") ||
        signal == QLatin1String("restart"))
        _requests.insert(server, _clock());
}

void WatchDetector::commandSent(const QString& server, const QString& line) {
    if (stopsTheGame(line))
        powerRequested(server, QStringLiteral("stop"));
}

bool WatchDetector::stopsTheGame(const QString& line) {
    // The stop commands of the common games' consoles; several take a leading slash as well.
    QString word = line.trimmed();
    if (word.startsWith(QLatin1Char('/')))
        word.remove(0, 1);
    static const QStringList stops{QStringLiteral("stop"), QStringLiteral("end"),
                                   QStringLiteral("quit"), QStringLiteral("exit")};
    return stops.contains(word, Qt::CaseInsensitive);
}

bool WatchDetector::requestPending(const QString& server) {
    const auto it = _requests.constFind(server);
    if (it == _requests.constEnd())
        return false;
    return _clock() - it.value() <= _timing.requestHoldMs;
}

void WatchDetector::observeState(const QString& server, const QString& state) {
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
        if (w.wasRunning && !expected && !first && !_daemonRead.contains(server)) {
            w.crashed = true;
            Q_EMIT noticed(Event::WentOffline, server, {});
        }
        w.wasRunning = false;
    } else if (state == kStarting) {
        // A fresh start: a stop asked for before it has been used up or was never needed.
        _requests.remove(server);
    } else if (state == kRunning) {
        w.wasRunning = true;
        if (w.crashed) {
            w.crashed = false;
            Q_EMIT noticed(Event::Back, server, {});
        }
    }
}

void WatchDetector::observeMemory(const QString& server, qint64 bytes, qint64 limitBytes) {
    Watched& w = _watched[server];
    const bool up = w.state.isEmpty() || w.state == kRunning;
    // A limit of 0 is no limit: nothing to be near.
    const bool high = up && limitBytes > 0 && bytes * 100 > limitBytes * 95;
    if (!high) {
        w.highSince = -1;
        w.highTold = false;
        return;
    }
    const qint64 t = _clock();
    if (w.highSince < 0)
        w.highSince = t;
    if (!w.highTold && t - w.highSince >= _timing.memoryHighMs) {
        w.highTold = true;
        Q_EMIT noticed(Event::MemoryHigh, server, {});
    }
}

void WatchDetector::setDaemonRead(const QString& server, bool read) {
    if (read)
        _daemonRead.insert(server);
    else
        _daemonRead.remove(server);
}

void WatchDetector::observeExit(const QString& server, const ServerExit& exit) {
    if (!_daemonRead.contains(server))
        return;
    Watched& w = _watched[server];
    const bool asked = requestPending(server);
    _requests.remove(server);
    // A connection opened just after this client's stop may see the last "running" and then
    // "offline": with no crash in the daemon's word, that offline is the stop asked for.
    if (asked && !exit.crash)
        return;
    w.crashed = true;
    Q_EMIT noticed(exit.crash ? Event::Crashed : Event::WentOffline, server, exit);
    // Already up again by the time the daemon's last word came: back at once.
    if (w.state == kRunning) {
        w.crashed = false;
        Q_EMIT noticed(Event::Back, server, {});
    }
}
