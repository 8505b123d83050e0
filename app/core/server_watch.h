#pragma once

// Watching the servers the user marked, for notifications (what is told, and when, is the
// detector's business).
//
// The first N watched servers, in the order of the server list, are followed over their console
// connection (status, stats and the daemon's word on a crash as they happen); the others by asking
// for their usage every 30 s, as a card does. A connection that gives up leaves its server to the
// poll. Connections cost the node a socket and the panel a credential request per token lifetime,
// hence the bound. They are the live-servers owner's: a watched server open in its workspace has
// one socket, shared.

#include "client.h"
#include "clock.h"
#include "watch_detector.h"
#include "watch_settings.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <map>
#include <memory>
#include <vector>

class ConsoleSession;
class LiveServers;

// One thing worth telling about a watched server: the server's name is the panel's, raw.
struct WatchNotice {
    using Event = WatchDetector::Event;
    Event event = WatchDetector::Event::WentOffline;
    QString server; // identifier
    QString name;
    ServerExit exit; // Crashed, WentOffline over a connection: what the daemon said
};

class ServerWatch : public QObject {
    Q_OBJECT
public:
    using Event = WatchDetector::Event;
    struct Timing {
        int pollMs = 30000;
        qint64 memoryHighMs = 60000;
        // A stop asked for is expected for this long; a crash after that is a crash.
        qint64 requestHoldMs = 600000;
    };

    explicit ServerWatch(LiveServers& live, QObject* parent = nullptr);
    ~ServerWatch() override;

    void setClock(Clock clock) { _detector.setClock(std::move(clock)); }
    void setTiming(const Timing& timing);

    // The servers the client knows (names, memory limits, list order). Watched servers missing
    // from it are not followed.
    void setServers(const std::vector<VantorServer>& servers);
    void setWatched(const QSet<QString>& identifiers);
    void setSessionLimit(int limit);
    // What this client sent (the live-servers owner tells it; public so that tests feed it).
    void powerRequested(const QString& server, const QString& signal);
    void commandSent(const QString& server, const QString& line);
    static bool stopsTheGame(const QString& line) { return WatchDetector::stopsTheGame(line); }
    // A state seen of a server not watched (a card's poll, an open workspace): counted for the
    // tray only.
    void noteState(const QString& server, const QString& state);

    // What a connection or the poll hands on; public so that tests feed samples at chosen times.
    void observeState(const QString& server, const QString& state);
    void observeMemory(const QString& server, qint64 bytes, qint64 limitBytes);
    // One round of usage requests over the polled servers (skipped while one runs).
    void pollNow();

    QStringList liveServers() const;
    QStringList polledServers() const;
    int watchedCount() const;
    int sessionLimit() const { return _limit; }
    // A round of usage reads is under way.
    bool polling() const { return _polling; }
    int runningCount() const;
    // The last state seen of a server, from any source; "" when none was seen.
    QString knownState(const QString& server) const { return _states.value(server); }
    QString name(const QString& server) const;

Q_SIGNALS:
    void noticed(const WatchNotice& notice);
    void runningCountChanged(int running);

private:
    void rebalance();
    void openSession(const QString& server);
    void setKnownState(const QString& server, const QString& state);
    bool watching(const QString& server) const {
        return _live.contains(server) || _polled.contains(server);
    }
    QCoro::Task<> pollRound(QStringList servers);

    LiveServers& _owner;
    WatchDetector _detector;
    Timing _timing;
    int _limit = WatchSettings::kDefaultSessions;
    std::vector<VantorServer> _servers;
    QSet<QString> _watchedIds;
    std::map<QString, std::shared_ptr<ConsoleSession>> _sessions; // held, of live servers
    QSet<QString> _live;                                          // followed over a connection
    QSet<QString> _gaveUp; // connections that failed: polled instead
    QStringList _polled;
    QHash<QString, QString> _states; // every state known, for the count
    int _running = 0;
    bool _polling = false;
    QTimer _poll;
};

Q_DECLARE_METATYPE(WatchDetector::Event)
Q_DECLARE_METATYPE(WatchNotice)
