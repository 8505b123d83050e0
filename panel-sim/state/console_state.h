#pragma once

// What a server's console prints, independent of any socket: the recent lines kept for "send
// logs", the daemon's own notices, a line every few seconds while somebody watches, and floods
// for load tests. Every line goes out as a PanelState::consoleEvent.

#include <QElapsedTimer>
#include <QHash>
#include <QString>
#include <QTimer>

#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace sim {

class PanelState;
struct Server;

class ConsoleFeed {
public:
    explicit ConsoleFeed(PanelState& state);
    ~ConsoleFeed();

    int logLimit() const { return _logLimit; }
    void setLogLimit(int lines) { _logLimit = lines; }

    // One output line (or, with `event`, another event carrying it), kept in the recent log.
    void emitLine(Server& s, const QString& line, const QString& event = {});
    // A notice from the node daemon itself.
    void daemonLine(Server& s, const QString& text);
    // A log line with its level header coloured, as a terminal logger writes it.
    static QString coloured(const QString& line);
    // What "send logs" replays, as (event, text): the recent console log while the server is up,
    // the installer's output during an install, else nothing.
    std::vector<std::pair<QString, QString>> recentLog(Server& s);
    // Servers with an open authenticated console get a line every few seconds.
    void watch(const QString& uuid, int delta);
    // Emits `linesPerSecond` lines of about `bytes` bytes each on the server's console until
    // stopped with 0, or until `total` lines have gone out when total > 0.
    void flood(const QString& uuid, int linesPerSecond, int bytes = 100, qint64 total = -1);
    // Stops whatever runs for a server that is gone.
    void forget(const QString& uuid);
    void clear();

private:
    struct Flood {
        std::unique_ptr<QTimer> timer;
        int perSecond = 0, bytes = 100;
        qint64 left = -1, sent = 0;
        QElapsedTimer clock;
    };
    void tick();
    void floodStep(const QString& uuid);
    void trim(Server& s) const;

    PanelState& _state;
    int _logLimit = 150;
    QHash<QString, int> _watchers;
    QTimer _tickTimer;
    std::map<QString, Flood> _floods;
};

} // namespace sim
