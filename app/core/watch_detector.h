#pragma once

// What is worth telling about a watched server, from the states and figures it goes through: a
// crash (running to offline with no stop, kill or restart asked for by this client), its end
// (running again after a crash), and memory above 95 % of a non-zero limit for a whole minute.
// Each is told once per change, never per sample.

#include "clock.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <functional>

class WatchDetector : public QObject {
    Q_OBJECT
public:
    enum class Event { Crashed, Back, MemoryHigh };
    struct Timing {
        qint64 memoryHighMs = 60000;
        // A stop asked for is expected for this long; a crash after that is a crash.
        qint64 requestHoldMs = 600000;
    };

    explicit WatchDetector(QObject* parent = nullptr);

    void setClock(Clock clock) { _clock = std::move(clock); }
    void setTiming(const Timing& timing) { _timing = timing; }

    void observeState(const QString& server, const QString& state);
    void observeMemory(const QString& server, qint64 bytes, qint64 limitBytes);
    // A power signal this client sent.
    void powerRequested(const QString& server, const QString& signal);
    // A console line this client sent; one the game takes as its stop counts as a stop asked for.
    void commandSent(const QString& server, const QString& line);
    static bool stopsTheGame(const QString& line);
    // Forgets a server no longer watched.
    void forget(const QString& server) { _watched.remove(server); }
    bool knows(const QString& server) const { return _watched.contains(server); }

Q_SIGNALS:
    void noticed(WatchDetector::Event event, const QString& server);

private:
    struct Watched {
        QString state;
        bool wasRunning = false; // since it was last offline
        bool crashed = false;    // offline after a crash, not yet back
        qint64 highSince = -1;   // memory above the mark since then, else -1
        bool highTold = false;
    };
    bool requestPending(const QString& server);

    Clock _clock;
    Timing _timing;
    QHash<QString, Watched> _watched;
    QHash<QString, qint64> _requests; // server → when a stop, kill or restart was sent
};
