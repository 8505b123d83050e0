#pragma once

// Cookie sessions as the panel's web framework keeps them: a session id cookie (HttpOnly) and an
// anti-forgery token that the page reads from the readable "XSRF-TOKEN" cookie and sends back in
// the "X-XSRF-TOKEN" header on every state-changing request.

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace sim {

struct Session {
    QByteArray id;
    QByteArray csrf; // the token itself; the cookie carries it percent-encoded
    std::optional<qint64> accountId;
    QDateTime lastSeen;
};

class SessionStore {
public:
    static constexpr const char* kSessionCookie = "vantor_session";
    static constexpr const char* kXsrfCookie = "XSRF-TOKEN";

    explicit SessionStore(int lifetimeMinutes = 120) : lifetimeMinutes_(lifetimeMinutes) {}

    int lifetimeMinutes() const { return lifetimeMinutes_; }
    void setLifetimeMinutes(int minutes) { lifetimeMinutes_ = minutes; }

    // The live session of this id, touched; nullptr when unknown or expired.
    Session* find(const QByteArray& id);
    Session& create();
    // Signing in moves the session to a new id (no fixation); its token stays.
    Session& regenerate(const QByteArray& id);
    // Signing out empties the session and gives it a new id and a new token.
    Session& invalidate(const QByteArray& id);
    // Ends every session of an account (tests: "the panel forgot me").
    void forgetAccount(qint64 accountId);
    void clear() { sessions_.clear(); }
    int size() const { return int(sessions_.size()); }

    // The two Set-Cookie values that keep the browser's copy of this session fresh.
    QList<QByteArray> cookies(const Session& s) const;
    // The token as the XSRF-TOKEN cookie carries it: percent-encoded like the framework does, so
    // the padding of the token shows as "%3D".
    static QByteArray cookieValue(const QByteArray& token);

private:
    void prune();
    QHash<QByteArray, Session> sessions_;
    int lifetimeMinutes_;
    int created_ = 0;
};

} // namespace sim
