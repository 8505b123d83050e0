/*
 * Keeps cookie sessions in a hash keyed by session id, and counts sign-in requests and failures in
 * lists of millisecond times. A request's session comes from find(), which slides its expiry
 * forward, or from create(). Signing in or out swaps the id through regenerate() or invalidate(),
 * so cookies() must then be built from the session they return. Pointers and references returned
 * here point into the hash and do not outlive its next change.
 */
#include "session_state.h"

#include <QLocale>
#include <QRandomGenerator>

namespace sim {

namespace {

QByteArray randomBytes(int n) {
    QByteArray out(n, '\0');
    QRandomGenerator* rng = QRandomGenerator::system();
    for (int i = 0; i < n; ++i) {
        out[i] = char(rng->bounded(256));
    }
    return out;
}

QByteArray newId() {
    static const char alnum[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QByteArray id(40, '\0');
    QRandomGenerator* rng = QRandomGenerator::system();
    for (char& c : id) {
        // The array's closing NUL is not a valid character, so the bound is 62 and the index runs
        // from 0 to 61.
        c = alnum[rng->bounded(int(sizeof(alnum) - 1))];
    }
    return id;
}

// 40 random bytes in base64 always end in "==", which the cookie carries as "%3D%3D".
QByteArray newToken() {
    return randomBytes(40).toBase64();
}

} // namespace

namespace {

// Whole seconds until the oldest time in `times` leaves the minute, at least 1.
int secondsLeft(const QList<qint64>& times, qint64 nowMs) {
    // The list must not be empty and must be in time order. Rounds up: with the oldest at 10000
    // and now 55500, 14500 ms remain, giving 15 seconds.
    const qint64 ms = 60'000 - (nowMs - times.first());
    return int(std::max<qint64>(1, (ms + 999) / 1000));
}

} // namespace

int LoginThrottle::routeWait(qint64 nowMs) {
    _requests.removeIf([nowMs](qint64 t) { return nowMs - t >= 60'000; });
    if (_limit > 0 && _requests.size() >= _limit) {
        return secondsLeft(_requests, nowMs);
    }
    // Only admitted requests are recorded, so retrying while refused does not lengthen the wait.
    _requests.append(nowMs);
    return 0;
}

int LoginThrottle::lockoutWait(const QString& user, qint64 nowMs) {
    // Lower-cased as in failed() and passed(), so changing the case of a name does not start a
    // fresh count.
    QList<qint64>& failures = _failures[user.toLower()];
    failures.removeIf([nowMs](qint64 t) { return nowMs - t >= 60'000; });
    if (_lockout > 0 && failures.size() >= _lockout) {
        return secondsLeft(failures, nowMs);
    }
    return 0;
}

Session* SessionStore::find(const QByteArray& id) {
    auto it = _sessions.find(id);
    if (it == _sessions.end()) {
        return nullptr;
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (it->lastSeen.addSecs(qint64(_lifetimeMinutes) * 60) < now) {
        _sessions.erase(it);
        return nullptr;
    }
    it->lastSeen = now;
    return &*it;
}

Session& SessionStore::create() {
    // Expired sessions that nobody asks for again are swept on every 256th creation, before the
    // insert.
    if (++_created % 256 == 0) {
        prune();
    }
    Session s;
    s.id = newId();
    s.csrf = newToken();
    s.lastSeen = QDateTime::currentDateTimeUtc();
    return *_sessions.insert(s.id, s);
}

Session& SessionStore::regenerate(const QByteArray& id) {
    // The id must be in the store: take() returns a default Session otherwise, with an empty
    // token.
    Session s = _sessions.take(id);
    s.id = newId();
    s.lastSeen = QDateTime::currentDateTimeUtc();
    return *_sessions.insert(s.id, s);
}

Session& SessionStore::invalidate(const QByteArray& id) {
    _sessions.remove(id);
    Session s;
    s.id = newId();
    s.csrf = newToken();
    s.lastSeen = QDateTime::currentDateTimeUtc();
    return *_sessions.insert(s.id, s);
}

void SessionStore::forgetAccount(qint64 accountId) {
    for (auto it = _sessions.begin(); it != _sessions.end();) {
        // An empty optional equals no number, so sessions without an account stay.
        it = it->accountId == accountId ? _sessions.erase(it) : std::next(it);
    }
}

void SessionStore::endAll() {
    for (auto it = _sessions.begin(); it != _sessions.end();) {
        it = it->accountId ? _sessions.erase(it) : std::next(it);
    }
}

void SessionStore::prune() {
    const QDateTime limit = QDateTime::currentDateTimeUtc().addSecs(-qint64(_lifetimeMinutes) * 60);
    for (auto it = _sessions.begin(); it != _sessions.end();) {
        it = it->lastSeen < limit ? _sessions.erase(it) : std::next(it);
    }
}

QByteArray SessionStore::cookieValue(const QByteArray& token) {
    return token.toPercentEncoding();
}

QList<QByteArray> SessionStore::cookies(const Session& s) const {
    const qint64 maxAge = qint64(_lifetimeMinutes) * 60;
    // The C locale keeps day and month names English, and the time is UTC, as the literal GMT
    // requires.
    const QByteArray expires = QLocale::c()
                                   .toString(QDateTime::currentDateTimeUtc().addSecs(maxAge),
                                             QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"))
                                   .toLatin1();
    const QByteArray tail =
        "; expires=" + expires + "; Max-Age=" + QByteArray::number(maxAge) + "; path=/";
    return {QByteArray(kXsrfCookie) + '=' + cookieValue(s.csrf) + tail + "; samesite=lax",
            QByteArray(kSessionCookie) + '=' + s.id + tail + "; httponly; samesite=lax"};
}

} // namespace sim
