#pragma once

// The live state of one account's servers, in one place: one console connection per server,
// shared by whoever needs it (the workspace, the console tab, the watcher, a card following its
// power request); each server's latest state and figures; power and commands, announced to every
// listener. One per signed-in account: a second account has its own.
//
// Connections are handed out as shared handles; the socket closes when the last holder lets
// go. A state read through the panel's usage request may be up to 20 s old (the panel caches
// it), so it never overrides what a console connection said more recently, and after a power
// request the server is followed over a connection until the daemon reports the outcome.

#include "client.h"
#include "clock.h"
#include "console_protocol.h"
#include "crash_reader.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class ConsoleSession;

class LiveServers : public QObject {
    Q_OBJECT
public:
    // How long the panel may serve a cached usage answer, and how long a power request is
    // followed over a connection at most.
    static constexpr qint64 kUsageCacheMs = 20'000;
    static constexpr qint64 kFollowMs = 180'000;

    explicit LiveServers(VantorApi& api, QObject* parent = nullptr);
    ~LiveServers() override;

    VantorApi& api() const { return _api; }
    void setClock(Clock clock) { _clock = std::move(clock); }

    // The server's console connection, started on first use and shared by every holder.
    std::shared_ptr<ConsoleSession> console(const QString& server);
    // A connection is held for the server (by anyone).
    bool connected(const QString& server) const;
    int connectionCount() const;

    // The latest state known ("" when none), and the latest figures from a connection.
    QString state(const QString& server) const;
    // The latest state when it was the daemon's own word over a connection, else "".
    QString daemonState(const QString& server) const;
    std::optional<ConsoleStats> stats(const QString& server) const;
    // The power signal sent and not yet reflected by the daemon ("" when none).
    QString pending(const QString& server) const;

    // The usage through the panel; its state is taken unless fresher word exists.
    QCoro::Task<VantorResources> readUsage(QString server);
    // Sends a power signal: pending from now, followed over a connection once the panel took it.
    // Throws what the panel answered.
    QCoro::Task<> power(QString server, QString signal);
    QCoro::Task<> command(QString server, QString line);

    // Forgets every server (sign-out); connections held elsewhere stay until released.
    void clear();

    // Whether a power signal makes sense in a state; an unknown state allows all of them.
    static bool allows(const QString& state, const QString& signal);
    // What a screen says while a signal is pending: "Starting…", "Stopping…", …
    static QString pendingText(const QString& signal);

Q_SIGNALS:
    void stateChanged(const QString& server, const QString& state);
    void statsChanged(const QString& server, const ConsoleStats& stats);
    // A power signal was sent, before the panel answers; then the panel's answer ("" when the
    // panel took it).
    void powerSent(const QString& server, const QString& signal);
    void powerAnswered(const QString& server, const QString& signal, const QString& error);
    void pendingChanged(const QString& server, const QString& signal);
    // A console command line was sent, before the panel answers.
    void commandSent(const QString& server, const QString& line);
    // A server went offline without passing through "stopping", as read from its daemon over
    // a connection: a crash when the daemon said so (see CrashReader).
    void exited(const QString& server, const ServerExit& exit);

private:
    struct Known {
        QString state;
        qint64 stateAt = -1;      // clock time of the state
        qint64 usageAskedAt = -1; // when the usage answer taken last was asked for
        bool fromConnection = false;
        std::optional<ConsoleStats> stats;
        QString pending; // power signal awaiting the daemon's word
        qint64 pendingAt = -1;
    };

    // `askedAt`: for a usage answer, when it was asked for (an older question answered late
    // loses to a newer one); -1 for a connection's word.
    void setState(const QString& server, const QString& state, bool fromConnection,
                  qint64 askedAt = -1);
    void setPending(const QString& server, const QString& signal);
    void follow(const QString& server);
    void sweepFollows();
    qint64 now() const { return _clock(); }

    VantorApi& _api;
    Clock _clock;
    QHash<QString, std::weak_ptr<ConsoleSession>> _consoles;
    QHash<QString, Known> _known;
    QHash<QString, QString> _signals; // the last power signal sent to each server
    // Connections held while a power request's outcome is awaited, with when each started.
    QHash<QString, std::pair<std::shared_ptr<ConsoleSession>, qint64>> _follows;
    QTimer _followSweep;
};
