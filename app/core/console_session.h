#pragma once

// One server's live console: the socket and everything said on it. Screens show what it emits.
//
// start() asks the panel for credentials and opens the socket, whose first message is "auth".
// Each "auth success" that does not answer a renewed token asks for the recent log ("send logs").
//
// The connection is kept up. A socket that ends (network change, node restart) is replaced after
// a back-off that doubles from one second to thirty, with jitter so that many clients dropped at
// once do not return at once; every attempt fetches fresh credentials. The log replayed on the
// new socket is joined to what was shown at the seam, without the lines seen twice.
//
// Tokens expire while a console is open: on the daemon's warning, or when it rejects the token,
// the session fetches fresh credentials and authenticates the same socket again. Renewal is
// bounded: one at a time, backing off between attempts, and after three rejected tokens in a row
// the session stops and says why (a clock skew between panel and node would otherwise spend the
// account's request budget in a loop). A message the daemon throttles is sent again after a wait.
// After close() (or destruction) nothing more is emitted and no socket is kept.
//
// Messages are taken off the socket as they come and read later, in order, a few milliseconds'
// worth per turn of the event loop, so that a flood of output never holds the window still. A
// reader that falls far behind reads only a trickle from the socket until it has caught up.

#include "client.h"
#include "console_protocol.h"
#include "log_seam.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <deque>
#include <memory>

// What the screens say about the connection.
struct ConsoleConnection {
    enum class Phase { Idle, Connecting, Connected, Reconnecting, Failed };
    Phase phase = Phase::Idle;
    int retryInMs = 0; // Reconnecting: the next attempt starts this long after the change
    QString reason;    // Reconnecting: why the last attempt ended; Failed: why it stopped
};

class ConsoleSession : public QObject {
    Q_OBJECT
public:
    // Waits, in milliseconds. Tests shorten them.
    struct Timing {
        int firstRetryMs = 1000;
        int maxRetryMs = 30000;
        double jitter = 0.2; // each wait is off by up to this fraction, either way
        int throttleWaitMs = 5000;
        int seamQuietMs = 500; // a replay is over when nothing has come for this long
        int stableMs = 10000;  // a connection this old resets the back-off when it ends
        int sliceMs = 3;       // the longest stretch of reading queued messages in one turn
    };
    static constexpr int kMaxRejections = 3;
    // Queued messages past which the socket is read only a trickle, and below which fully again.
    static constexpr qsizetype kQueueHigh = 4096;
    static constexpr qsizetype kQueueLow = 1024;

    ConsoleSession(VantorApi& api, QString server, QObject* parent = nullptr);
    ~ConsoleSession() override;

    void start();
    // Asks for the recent log again, for a view that starts empty on a session already up; the
    // replay is shown whole.
    void replayLog();
    // After a failure: starts again from the beginning, counters cleared.
    void retry();
    void close();

    bool hasSocket() const { return bool(_socket); }
    bool isClosed() const { return _closed; }
    const QString& server() const { return _server; }
    const ConsoleConnection& connection() const { return _connection; }
    void setTiming(const Timing& timing) { _timing = timing; }
    // Messages taken off the socket and not read yet.
    qsizetype queued() const { return qsizetype(_incoming.size()); }
    // The socket is read only a trickle until the queue has shrunk.
    bool readsHeld() const { return _readsHeld; }

Q_SIGNALS:
    // A piece of "console output" or "install output", as sent.
    void output(const QString& piece);
    // The same piece as it came off the socket, before the replay is placed: in order with the
    // status events, for readers of what the daemon says (output() may hold it back a moment).
    void outputReceived(const QString& piece);
    void statusChanged(const QString& state);
    void statsReceived(const ConsoleStats& stats);
    void connectionChanged(const ConsoleConnection& connection);
    // A failure the daemon reports on the socket ("daemon error").
    void notice(const QString& message);

private:
    // A message as it came off the socket, or the socket's end.
    struct Incoming {
        enum class Kind : quint8 { Text, Bytes, Ended };
        Kind kind = Kind::Text;
        bool refused = false; // Ended: the node refused the upgrade
        QString text;         // Text: the message; Ended: the reason
        QByteArray bytes;
    };

    void connectNow();
    void enqueue(Incoming incoming);
    void drain();
    void listen(std::unique_ptr<ConsoleChannel> socket);
    void onMessage(const console_protocol::Decoded& message);
    void onEnded(const QString& reason, bool refused);
    void reconnectLater(const QString& reason);
    void fail(const QString& reason);
    void dropSocket();
    void renew();
    void fetchRenewal();
    void send(const QString& message);
    void piece(const QString& piece);
    void endReplay();
    int backoff(int step) const;
    void setConnection(ConsoleConnection::Phase phase, QString reason = {}, int retryInMs = 0);

    VantorApi& _api;
    QString _server;
    Timing _timing;
    ConsoleConnection _connection;
    std::unique_ptr<ConsoleChannel> _socket;
    quint64 _generation = 0; // one per socket asked for; late answers of older ones are dropped
    bool _started = false;
    bool _closed = false;
    bool _authenticated = false; // an "auth success" has come on this socket
    QElapsedTimer _authenticatedFor;
    int _attempt = 0;        // reconnections since the last stable connection
    bool _renewing = false;  // fresh credentials are on their way
    int _reauthPending = 0;  // renewed tokens sent whose "auth success" has not come
    int _tokensInFlight = 0; // tokens sent and not yet answered either way
    int _rejections = 0;     // tokens rejected in a row
    int _renewFailures = 0;  // credential requests for a renewal failed in a row
    QString _lastAuth;       // the last "auth" message, sent again when throttled
    QStringList _throttled;  // messages to send again once the daemon's limit allows
    LogSeam _seam;
    std::deque<Incoming> _incoming;
    bool _readsHeld = false;
    QTimer _retryTimer, _renewTimer, _throttleTimer, _seamTimer, _drainTimer;
};

Q_DECLARE_METATYPE(ConsoleConnection)
