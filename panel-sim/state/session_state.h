#pragma once

// The session resource: cookie sessions as the panel's web framework keeps them (a session id
// cookie, HttpOnly, and an anti-forgery token that the page reads from the readable "XSRF-TOKEN"
// cookie and sends back in the "X-XSRF-TOKEN" header on every state-changing request), and the
// limit on failed sign-ins.

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace sim {

// A password that was right for an account with two-factor sign-in: the code must follow on the
// same session within five minutes.
struct PendingCheckpoint {
    qint64 accountId = 0;
    QByteArray token;
    qint64 expiresMs = 0;
};

struct Session {
    QByteArray id;
    QByteArray csrf; // the token itself; the cookie carries it percent-encoded
    std::optional<qint64> accountId;
    QDateTime lastSeen;
    std::optional<PendingCheckpoint> checkpoint;
};

// The panel's two limits on signing in: a lockout after 5 failures a minute (by address on the
// panel; by user name here, where every client comes from this computer), and a limit of 10
// sign-in requests a minute on the route, whatever their outcome.
class LoginThrottle {
public:
    // Requests a minute on the route before 429; 0 turns the limit off.
    void setLimit(int attempts) { _limit = attempts; }
    // Failures a minute before the lockout; 0 turns it off.
    void setLockout(int failures) { _lockout = failures; }
    // Seconds until the route takes requests again, counting this one; 0 when it does now.
    int routeWait(qint64 nowMs);
    // Seconds until `user` may try again; 0 when not locked out.
    int lockoutWait(const QString& user, qint64 nowMs);
    void failed(const QString& user, qint64 nowMs) { _failures[user.toLower()].append(nowMs); }
    void passed(const QString& user) { _failures.remove(user.toLower()); }

private:
    int _limit = 10;
    int _lockout = 5;
    QList<qint64> _requests;
    QHash<QString, QList<qint64>> _failures;
};

class SessionStore {
public:
    static constexpr const char* kSessionCookie = "vantor_session";
    static constexpr const char* kXsrfCookie = "XSRF-TOKEN";

    explicit SessionStore(int lifetimeMinutes = 120) : _lifetimeMinutes(lifetimeMinutes) {}

    int lifetimeMinutes() const { return _lifetimeMinutes; }
    void setLifetimeMinutes(int minutes) { _lifetimeMinutes = minutes; }

    // The live session of this id, touched; nullptr when unknown or expired.
    Session* find(const QByteArray& id);
    Session& create();
    // Signing in moves the session to a new id (no fixation); its token stays.
    Session& regenerate(const QByteArray& id);
    // Signing out empties the session and gives it a new id and a new token.
    Session& invalidate(const QByteArray& id);
    // Ends every session of an account (tests: "the panel forgot me").
    void forgetAccount(qint64 accountId);
    // Ends every signed-in session, as a panel reset does.
    void endAll();
    void clear() { _sessions.clear(); }
    int size() const { return int(_sessions.size()); }
    LoginThrottle& loginThrottle() { return _loginThrottle; }

    // The two Set-Cookie values that keep the browser's copy of this session fresh.
    QList<QByteArray> cookies(const Session& s) const;
    // The token as the XSRF-TOKEN cookie carries it: percent-encoded like the framework does, so
    // the padding of the token shows as "%3D".
    static QByteArray cookieValue(const QByteArray& token);

private:
    void prune();
    QHash<QByteArray, Session> _sessions;
    int _lifetimeMinutes;
    int _created = 0;
    LoginThrottle _loginThrottle;
};

} // namespace sim
