#pragma once

// Watching the servers the user marked, for notifications: a crash (running to offline with no
// stop, kill or restart asked for by this client), its end (running again after a crash), and
// memory above 95 % of a non-zero limit for a whole minute. Each is told once per change, never
// per sample.
//
// The first N watched servers, in the order of the server list, are followed over a console
// session each (status and stats as they happen); the others by asking for their usage every
// 30 s, as a card does. A session that gives up leaves its server to the poll. Sessions cost the
// node a socket and the panel a credential request per token lifetime, hence the bound.

#include "client.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class ConsoleSession;

// What the user chose about watching, kept in the profile (settings.ini beside the cookie store).
struct WatchSettings {
    static constexpr int kDefaultSessions = 10;
    static constexpr int kMaxSessions = 50;
    int sessionLimit = kDefaultSessions; // watched servers followed live
    bool keepInTray = true;              // closing the window with servers watched keeps the tray

    // A file that cannot be read is set aside (renamed) and the defaults apply; `problem` then
    // says so, for the user.
    static WatchSettings load(QString* problem = nullptr);
    // Writes them; on failure, says why in words for the user ("" when saved).
    [[nodiscard]] QString save() const;
    static QString file();
};

class ServerWatch : public QObject {
    Q_OBJECT
public:
    enum class Event { Crashed, Back, MemoryHigh };
    struct Timing {
        int pollMs = 30000;
        qint64 memoryHighMs = 60000;
        // A stop asked for is expected for this long; a crash after that is a crash.
        qint64 requestHoldMs = 600000;
    };
    // Milliseconds on a clock that only moves forward.
    using Clock = std::function<qint64()>;

    explicit ServerWatch(VantorApi& api, QObject* parent = nullptr);
    ~ServerWatch() override;

    void setClock(Clock clock) { _clock = std::move(clock); }
    void setTiming(const Timing& timing);

    // The servers the client knows (names, memory limits, list order). Watched servers missing
    // from it are not followed.
    void setServers(const std::vector<VantorServer>& servers);
    void setWatched(const QSet<QString>& identifiers);
    void setSessionLimit(int limit);
    // Every power signal this client sends, wherever it comes from (the client tells it).
    void powerRequested(const QString& server, const QString& signal);
    // A console line this client sends; one the game takes as its stop counts as a stop asked for.
    void commandSent(const QString& server, const QString& line);
    static bool stopsTheGame(const QString& line);
    // A state seen elsewhere (a card's poll, an open workspace): counted for the tray; for a
    // watched server the watch keeps to its own sources.
    void noteState(const QString& server, const QString& state);

    // The console session of an open workspace: while it lives, a watched server is followed
    // through it and the watch closes its own socket to that server, so the node sees one; the
    // watch's own comes back when the lent one goes. A server not watched only has its states
    // counted.
    void lend(const QString& server, ConsoleSession* session);

    // What a session or the poll hands on; public so that tests feed samples at chosen times.
    void observeState(const QString& server, const QString& state);
    void observeMemory(const QString& server, qint64 bytes, qint64 limitBytes);
    // One round of usage requests over the polled servers (skipped while one runs).
    void pollNow();

    QStringList liveServers() const;
    QStringList polledServers() const;
    int watchedCount() const;
    int sessionLimit() const { return _limit; }
    int runningCount() const;
    // The last state seen of a server, from any source; "" when none was seen.
    QString knownState(const QString& server) const { return _states.value(server); }
    QString name(const QString& server) const;

Q_SIGNALS:
    void noticed(ServerWatch::Event event, const QString& server, const QString& name);
    void runningCountChanged(int running);

private:
    struct Watched {
        QString state;
        bool wasRunning = false; // since it was last offline
        bool crashed = false;    // offline after a crash, not yet back
        qint64 highSince = -1;   // memory above the mark since then, else -1
        bool highTold = false;
    };

    void rebalance();
    void openSession(const QString& server);
    void setKnownState(const QString& server, const QString& state);
    bool requestPending(const QString& server);
    QCoro::Task<> pollRound(QStringList servers);
    qint64 now() const { return _clock(); }

    VantorApi& _api;
    Clock _clock;
    Timing _timing;
    int _limit = WatchSettings::kDefaultSessions;
    std::vector<VantorServer> _servers;
    QSet<QString> _watchedIds;
    QHash<QString, Watched> _watched;
    std::map<QString, std::unique_ptr<ConsoleSession>> _sessions; // own, of live servers
    QHash<QString, ConsoleSession*> _lent;                        // till they are destroyed
    QSet<QString> _live;   // followed over a session, own or lent
    QSet<QString> _gaveUp; // sessions that failed: polled instead
    QStringList _polled;
    QHash<QString, qint64> _requests; // server → when a stop, kill or restart was sent
    QHash<QString, QString> _states;  // every state known, for the count
    int _running = 0;
    bool _polling = false;
    QTimer _poll;
};

Q_DECLARE_METATYPE(ServerWatch::Event)
