#pragma once

// What is worth telling about a watched server, from the states and figures it goes through.
// A server followed over a console connection is told as the daemon reads it (see CrashReader):
// a crash when the daemon reports one, "went offline" when it went offline without a stop and
// without the daemon calling it a crash, nothing for a stop by anyone. A server only polled is a
// guess from two readings: running, then offline with no stop, kill or restart asked for by this
// client, is "went offline", never a crash. Then its end (running again), and memory above 95 % of
// a non-zero limit for a whole minute. Each is told once per change, never per sample.

#include "clock.h"
#include "crash_reader.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>

class WatchDetector : public QObject {
    Q_OBJECT
public:
    enum class Event { Crashed, WentOffline, Back, MemoryHigh };
    struct Timing {
        qint64 memoryHighMs = 60000;
        // A stop asked for is expected for this long; a crash after that is a crash.
        qint64 requestHoldMs = 600000;
    };

    explicit WatchDetector(QObject* parent = nullptr);

    void setClock(Clock clock) { _clock = std::move(clock); }
    void setTiming(const Timing& timing) { _timing = timing; }

    void observeState(const QString& server, const QString& state);
    // Servers whose offline the daemon tells (over a connection): the state alone tells nothing
    // for them, observeExit does.
    void setDaemonRead(const QString& server, bool read);
    void observeExit(const QString& server, const ServerExit& exit);
    void observeMemory(const QString& server, qint64 bytes, qint64 limitBytes);
    // A power signal this client sent.
    void powerRequested(const QString& server, const QString& signal);
    // A console line this client sent; one the game takes as its stop counts as a stop asked for.
    void commandSent(const QString& server, const QString& line);
    static bool stopsTheGame(const QString& line);
    // Forgets a server no longer watched.
    void forget(const QString& server) {
        _watched.remove(server);
        _daemonRead.remove(server);
    }
    bool knows(const QString& server) const { return _watched.contains(server); }

Q_SIGNALS:
    // `exit`: what the daemon said of a crash or an offline (empty otherwise).
    void noticed(WatchDetector::Event event, const QString& server, const ServerExit& exit);

private:
    struct Watched {
        QString state;
        bool wasRunning = false; // since it was last offline
        bool crashed = false;    // offline unasked, not yet back
        qint64 highSince = -1;   // memory above the mark since then, else -1
        bool highTold = false;
    };
    bool requestPending(const QString& server);

    Clock _clock;
    Timing _timing;
    QHash<QString, Watched> _watched;
    QHash<QString, qint64> _requests; // server → when a stop, kill or restart was sent
    QSet<QString> _daemonRead;
};
