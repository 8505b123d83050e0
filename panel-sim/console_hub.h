#pragma once

// The console daemon's side of a server's socket: signed tokens that expire, and per socket the
// rules the daemon follows (nothing before "auth", "token expiring" near the end, every event
// replaced by a "jwt error" once the token has expired, until a fresh "auth"). A session talks
// through a send function, so these rules run without any socket in tests.

#include "state/jwt.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <climits>

#include <functional>
#include <memory>
#include <optional>

namespace sim {

class PanelState;
class ConsoleHub;

class ConsoleTokens {
public:
    struct Claims {
        QString serverUuid;
        QString userUuid;
        qint64 expiresAtMs = 0; // wall clock, ms since the epoch
    };
    enum class Verdict { Ok, Malformed, BadSignature, Expired };

    // A JWT (HS256) carrying the server, the user and an "exp" with millisecond precision.
    QString issue(const QString& serverUuid, const QString& userUuid, qint64 lifetimeMs,
                  const QString& issuer) const;
    Verdict check(const QString& token, Claims* out, qint64 nowMs) const;
    // The last tokens handed out, oldest first (inspection, like the recorded requests).
    const QStringList& issued() const { return _issued; }

private:
    static constexpr int kIssuedKept = 64;
    JwtSigner _signer;
    mutable QStringList _issued;
};

class ConsoleSession : public QObject {
    Q_OBJECT
public:
    // How a message goes out: live output and events wait in the socket's small buffer, where a
    // reader that falls behind loses the oldest; answers to the client's own requests (the
    // replayed log, a stats answer) are written straight to the socket and never dropped.
    enum class Delivery { Buffered, Straight };
    using Sender = std::function<void(const QString& message, Delivery delivery)>;

    ConsoleSession(ConsoleHub& hub, QString serverUuid, Sender send);
    ~ConsoleSession() override;

    // One text message from the client.
    void receive(const QString& text);
    // An event the daemon sends to this socket, subject to the token rules.
    void deliver(const QString& event, const QStringList& args);

    bool authenticated() const { return _expiresAtMs.has_value(); }
    bool expired() const;
    const QString& serverUuid() const { return _uuid; }

private:
    // The daemon's per-socket limit on one kind of inbound message: `burst` at once, then one
    // more every `refillMs`.
    struct Limit {
        double tokens = -1;
        qint64 lastMs = 0;
        bool take(int burst, int refillMs, qint64 nowMs);
    };

    void send(const QString& event, const QStringList& args, bool withArgs = true,
              Delivery delivery = Delivery::Buffered);
    void jwtError(const QString& message);
    void nodeActivity(const QString& event, nlohmann::ordered_json properties);

    ConsoleHub& _hub;
    QString _uuid;
    QString _userUuid; // the token's
    Sender _send;
    std::optional<qint64> _expiresAtMs;
    bool _expiredFlag = false;
    bool _watching = false;
    QTimer _warn, _expire;
    Limit _authLimit, _commandLimit;
};

class ConsoleHub : public QObject {
    Q_OBJECT
public:
    explicit ConsoleHub(PanelState& state, QObject* parent = nullptr);
    ~ConsoleHub() override;

    PanelState& state() { return _state; }
    ConsoleTokens& tokens() { return _tokens; }

    // A new socket on the server's console. The session lives as long as the caller keeps it.
    std::unique_ptr<ConsoleSession> open(const QString& serverUuid, ConsoleSession::Sender send);
    int sessionCount(const QString& serverUuid) const { return int(_sessions.count(serverUuid)); }
    int sessionCount() const { return int(_sessions.size()); }

private:
    friend class ConsoleSession;
    void onEvent(const QString& uuid, const QString& event, const QStringList& args);
    void sendStats();
    // The "stats" text of a server that is up; empty when it is offline.
    QString statsText(const QString& uuid);

    PanelState& _state;
    ConsoleTokens _tokens;
    QMultiHash<QString, ConsoleSession*> _sessions;
    QTimer _stats;
};

// The JSON text of one socket message: {"event":…,"args":[…]} ("args" left out when asked).
QString socketMessage(const QString& event, const QStringList& args, bool withArgs = true);

} // namespace sim
