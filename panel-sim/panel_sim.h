#pragma once

// The panel simulator as one object: the HTTP API and the console sockets on loopback, over the
// seeded state. Tests start it in-process on port 0, look inside (recorded requests, the state)
// and steer it (timings, token lifetime, failures, floods, more servers); the panel-sim program
// is a thin command line around it.

#include "console_hub.h"
#include "http_layer.h"
#include "node_http.h"
#include "routes/router.h"
#include "state/panel_state.h"
#include "state/session_state.h"

#include <QObject>
#include <QUrl>

#include <map>
#include <memory>
#include <optional>

class QWebSocket;

class PanelSim : public QObject {
    Q_OBJECT
public:
    struct Options {
        QString seedFile = {}; // empty: the seed built into the library
        // Override the demo account's sign-in; unset keeps the seed's.
        std::optional<QString> username = {}, email = {}, password = {};
        // The demo account's number of servers (-1 keeps the seed's), as setServerCount.
        int servers = -1;
        bool checkOrigin = true;
        // The panel's defaults that the demo turns off: captcha on password sign-in, and no
        // registration.
        bool captcha = false;
        bool registration = true;
        // A second demo account with two-factor sign-in (fixed code), and a third with 60
        // servers (more than one page of the list).
        bool twoFactorAccount = false;
        bool fleetAccount = false;
        // A fourth with no servers of its own, a subuser of two of the demo account's: one with
        // console, power and reading files only, one with everything but the subusers.
        bool subuserAccount = false;
    };

    // The extra demo accounts share the demo password.
    static constexpr const char* kTwoFactorUser = "totp-demo";
    static constexpr const char* kTwoFactorCode = "246810";
    static constexpr const char* kRecoveryCode = "recover-demo-0001";
    static constexpr const char* kFleetUser = "fleet-demo";
    static constexpr int kFleetServers = 60;
    static constexpr const char* kSubuserUser = "crew-demo";

    // Loads the seed; throws std::runtime_error when it cannot be read.
    explicit PanelSim(QObject* parent = nullptr);
    explicit PanelSim(Options options, QObject* parent = nullptr);
    ~PanelSim() override;

    // Listens on 127.0.0.1; port 0 picks a free one. False when a port is taken.
    bool start(quint16 httpPort = 0, quint16 socketPort = 0);
    QUrl url() const { return _layer.url(); }
    QUrl socketUrl() const { return _layer.socketBaseUrl(); }
    // The servers' node, on a port of its own: signed uploads and downloads go there.
    QUrl nodeUrl() const { return _node.url(); }

    const QString& demoUser() const { return _demoUser; }
    const QString& demoEmail() const { return _demoEmail; }
    const QString& demoPassword() const { return _demoPassword; }
    // The demo account's client API key (identifier and secret), made at start.
    const QString& demoKey() const { return _demoKey; }
    static QString builtInSeed() { return QStringLiteral(":/panel-sim/seed.json"); }

    // --- inspection
    QList<SimRequest> requests() const { return _layer.requests(); }
    void clearRequests() { _layer.clearRequests(); }
    QList<SimHandshake> handshakes() const { return _layer.handshakes(); }
    sim::PanelState& state() { return _state; }
    sim::SessionStore& sessions() { return _sessions; }
    sim::ConsoleHub& consoles() { return _hub; }
    int openSockets() const { return int(_sockets.size()); }
    // The server of that identifier (or uuid), or nullptr.
    sim::Server* server(const QString& identifier) const { return _state.server(identifier); }

    // --- steering
    sim::Timings& timings() { return _state.timings(); }
    // Lets this much of the panel's time pass at once (caches age, throttles refill).
    void advanceClock(qint64 ms) { _state.advanceClock(ms); }
    // Console tokens live `ms`; "token expiring" comes `warnMs` before the end.
    void setTokenLifetime(qint64 ms, qint64 warnMs);
    // Every answer waits this long (a timer, nothing blocks).
    void setDelay(int ms) { _layer.setGlobalDelay(ms); }
    // Requests whose decoded path matches `pathPattern` (a regular expression) and whose method
    // is `method` (empty: any) answer `status` with `body`, or with the panel's error body when
    // no body is given; `times` answers, or for ever with -1.
    void failRoute(const QByteArray& method, const QString& pathPattern, int status,
                   std::optional<QByteArray> body = std::nullopt, int times = -1);
    // Answers JSON that does not parse.
    void malformRoute(const QByteArray& method, const QString& pathPattern, int status = 200,
                      int times = -1);
    // Closes the connection without an answer.
    void dropRoute(const QByteArray& method, const QString& pathPattern, int times = -1);
    void addFault(sim::RouteFault fault) { _router.addFault(std::move(fault)); }
    void clearFaults() { _router.clearFaults(); }

    enum class SocketFault { None, Refuse, Drop };
    // Refuse: every handshake is refused. Drop: sockets are accepted, then cut at once.
    void setSocketFault(SocketFault fault) { _socketFault = fault; }
    void setOriginCheck(bool on) { _checkOrigin = on; }
    // Cuts every open console socket.
    void dropSockets();
    // Cuts each console socket this long after it opened (0: never), as a node restart or a
    // network change does.
    void setSocketLifetime(int ms) { _socketLifetimeMs = ms; }
    // Messages a console socket holds for a reader that does not keep up; the oldest goes first.
    static constexpr int kSocketBuffer = 8;
    // The live messages lost that way, oldest first (the newest kDroppedKept): what a slow
    // reader missed through no fault of its own.
    const QStringList& droppedLive() const { return _droppedLive; }
    static constexpr int kDroppedKept = 10000;
    // The server crashes (see sim::crash); false for an unknown server.
    bool crash(const QString& identifier, int exitCode = 1, bool outOfMemory = false);
    // A power signal sent from elsewhere (the web interface, another user, a schedule), through
    // the same state changes as one of the client's; false for an unknown server.
    bool powerFromOutside(const QString& identifier, const QString& signal);
    // Floods a server's console; 0 lines per second stops it.
    void flood(const QString& identifier, int linesPerSecond, int bytes = 100, qint64 total = -1);
    // Gives the demo account `total` servers: the seeded ones first, then copies of them. The
    // server list's page grows to hold them all (this is the benchmarks' switch); a page size
    // set afterwards wins.
    void setServerCount(int total);
    void setServerPageSize(int n) { _router.settings().serverPageSize = std::max(1, n); }
    void setBackupPageSize(int n) { _router.settings().backupPageSize = std::max(1, n); }
    void setLoginThrottle(int attempts) { _sessions.loginThrottle().setLimit(attempts); }
    void setLoginLockout(int failures) { _sessions.loginThrottle().setLockout(failures); }
    void setCaptcha(bool on) { _router.settings().captcha = on; }
    void setRegistration(bool on) { _router.settings().registration = on; }
    // The panel forgets every signed-in session (reset, sessions expired).
    void endSessions() { _sessions.endAll(); }
    void setSessionLifetime(int minutes) { _sessions.setLifetimeMinutes(std::max(1, minutes)); }
    // Adds a client API key to the account of that user name; the whole Bearer value.
    QString addApiKey(const QString& username, const QString& description);
    // Makes the account of that user name a subuser of the server with these permissions (and
    // websocket.connect, which the panel always adds), or changes the ones it has; false for an
    // unknown account or server, or the server's owner.
    bool setSubuser(const QString& identifier, const QString& username, QStringList permissions);
    // Off: requests and handshakes are not kept (a long-running program).
    void setRecording(bool on) { _recording = on; }

Q_SIGNALS:
    void requestReceived(const SimRequest& request);

private:
    void onSocket(QWebSocket* socket, const SimHandshake& handshake);

    sim::PanelState _state;
    sim::SessionStore _sessions;
    sim::ConsoleHub _hub;
    sim::Router _router;
    SimHttpLayer _layer;
    sim::NodeHttp _node{_state};
    QString _demoUser, _demoEmail, _demoPassword, _demoKey;
    bool _checkOrigin = true;
    bool _recording = true;
    SocketFault _socketFault = SocketFault::None;
    int _socketLifetimeMs = 0;
    QStringList _droppedLive;
    std::map<QWebSocket*, std::unique_ptr<sim::ConsoleSession>> _sockets;
};
