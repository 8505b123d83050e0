/*
 * Issues and checks the signed console tokens and applies the message rules of each console
 * socket. Client text enters at ConsoleSession::receive(), which answers through send(); console
 * events and the stats timer pass through ConsoleHub to deliver(), which applies the token rules
 * first. Both ways end in socketMessage() and the session's Sender. Sessions enter themselves in
 * the hub's _sessions table when built and leave it when destroyed, so the hub has to outlive
 * them. Hub events are held back until an "auth" has set _expiresAtMs.
 */
#include "console_hub.h"

#include "state/panel_state.h"

#include <QDateTime>
#include <QUuid>

#include <nlohmann/json.hpp>

namespace sim {

namespace {

qint64 nowMs() {
    return QDateTime::currentMSecsSinceEpoch();
}

// Gives an empty string when args is no array or is too short, so callers need no check of their
// own. A value that is not a string comes back as its JSON text: [5] gives "5".
QString argText(const Json& args, std::size_t i) {
    if (!args.is_array() || args.size() <= i) {
        return {};
    }
    const Json& v = args[i];
    return v.is_string() ? QString::fromStdString(v.get<std::string>())
                         : QString::fromStdString(v.dump());
}

// A JSON string as the daemon's encoder writes it: quote, backslash and control characters
// escaped, everything else as it is. False for text with a broken surrogate, which the general
// writer handles.
bool appendJsonString(QString& out, QStringView s) {
    static constexpr char16_t hex[] = u"0123456789abcdef";
    out += u'"';
    // run marks the start of text not yet copied, so plain stretches go out in one append. For a"b
    // the quote at index 1 copies "a", moves run to 2 and writes the escape; the append after the
    // loop adds "b".
    qsizetype run = 0;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        if (QChar::isSurrogate(c)) {
            if (QChar::isHighSurrogate(c) && i + 1 < s.size() &&
                QChar::isLowSurrogate(s[i + 1].unicode())) {
                // A valid pair stays in the current run; stepping over its low half keeps the next
                // turn from taking that half for a broken one.
                ++i;
                continue;
            }
            return false;
        }
        if (c >= 0x20 && c != u'"' && c != u'\\')
            continue;
        out += s.sliced(run, i - run);
        run = i + 1;
        switch (c) {
        case u'"':
            out += u"\\\"";
            break;
        case u'\\':
            out += u"\\\\";
            break;
        case u'\b':
            out += u"\\b";
            break;
        case u'\f':
            out += u"\\f";
            break;
        case u'\n':
            out += u"\\n";
            break;
        case u'\r':
            out += u"\\r";
            break;
        case u'\t':
            out += u"\\t";
            break;
        default:
            out += u"\\u00";
            out += QChar(hex[c >> 4]);
            out += QChar(hex[c & 0xF]);
            break;
        }
    }
    out += s.sliced(run);
    out += u'"';
    return true;
}

} // namespace

QString socketMessage(const QString& event, const QStringList& args, bool withArgs) {
    // Written by hand: every output line of a flood goes through here.
    qsizetype size = event.size() + 32;
    for (const QString& a : args)
        size += a.size() + 8;
    QString out;
    out.reserve(size);
    out += u"{\"event\":";
    bool ok = appendJsonString(out, event);
    if (withArgs) {
        out += u",\"args\":[";
        for (qsizetype k = 0; ok && k < args.size(); ++k) {
            if (k > 0)
                out += u',';
            ok = appendJsonString(out, args[k]);
        }
        out += u']';
    }
    out += u"}\n"; // as the daemon's encoder ends every message
    if (ok)
        return out;
    // The hand-written text is dropped here, as it is cut short at the broken surrogate.
    // Converting to UTF-8 replaces that character, so dump() gets the valid UTF-8 it insists on.
    Json m{{"event", event.toStdString()}};
    if (withArgs) {
        Json a = Json::array();
        for (const QString& s : args) {
            a.push_back(s.toStdString());
        }
        m["args"] = std::move(a);
    }
    return QString::fromStdString(m.dump()) + u'\n';
}

// --- tokens --------------------------------------------------------------------------------

QString ConsoleTokens::issue(const QString& serverUuid, const QString& userUuid, qint64 lifetimeMs,
                             const QString& issuer) const {
    const qint64 now = nowMs();
    // iat drops the milliseconds while exp keeps them: now = 1700000000250 with a lifetime of 1500
    // gives exp 1700000001.75. nbf lies 300 seconds back, so a reader whose clock runs slightly
    // behind still takes the token.
    QString token =
        _signer.sign(Json{{"iss", issuer.toStdString()},
                          {"aud", Json::array({issuer.toStdString()})},
                          {"jti", QUuid::createUuid().toString(QUuid::Id128).toStdString()},
                          {"iat", now / 1000},
                          {"nbf", now / 1000 - 300},
                          // A NumericDate may carry a fraction; the millisecond lets tests use
                          // short lifetimes.
                          {"exp", double(now + lifetimeMs) / 1000.0},
                          {"server_uuid", serverUuid.toStdString()},
                          {"user_uuid", userUuid.toStdString()},
                          {"permissions", Json::array({"*"})}});
    _issued << token;
    if (_issued.size() > kIssuedKept)
        _issued.removeFirst();
    return token;
}

// Leaves out untouched for a malformed or badly signed token, but fills it for an expired one. The
// expiry instant itself counts as expired: with expiresAtMs 5000, now = 4999 is Ok and 5000 is
// Expired.
ConsoleTokens::Verdict ConsoleTokens::check(const QString& token, Claims* out, qint64 now) const {
    Json claims;
    switch (_signer.read(token, &claims)) {
    case JwtSigner::Verdict::Malformed:
        return Verdict::Malformed;
    case JwtSigner::Verdict::BadSignature:
        return Verdict::BadSignature;
    case JwtSigner::Verdict::Ok:
        break;
    }
    Claims c;
    c.expiresAtMs = JwtSigner::expiresAtMs(claims);
    c.serverUuid = QString::fromStdString(claims.value("server_uuid", std::string()));
    c.userUuid = QString::fromStdString(claims.value("user_uuid", std::string()));
    if (out) {
        *out = c;
    }
    return now >= c.expiresAtMs ? Verdict::Expired : Verdict::Ok;
}

// --- one socket ----------------------------------------------------------------------------

ConsoleSession::ConsoleSession(ConsoleHub& hub, QString serverUuid, Sender send)
    : _hub(hub), _uuid(std::move(serverUuid)), _send(std::move(send)) {
    _warn.setSingleShot(true);
    _expire.setSingleShot(true);
    _expire.setTimerType(Qt::PreciseTimer);
    connect(&_warn, &QTimer::timeout, this,
            [this]() { deliver(QStringLiteral("token expiring"), {}); });
    connect(&_expire, &QTimer::timeout, this, [this]() {
        // The flag goes up before deliver(), which then finds the token expired and sends the "jwt
        // error" in place of this event.
        _expiredFlag = true;
        deliver(QStringLiteral("token expired"), {});
    });
    _hub._sessions.insert(_uuid, this);
}

ConsoleSession::~ConsoleSession() {
    _hub._sessions.remove(_uuid, this);
    // Takes back the watch that a successful "auth" added; without the test, a socket that never
    // signed in would lower the count for others.
    if (_watching) {
        _hub.state().console().watch(_uuid, -1);
    }
}

// False before "auth". After it either sign is enough: the clock covers a timer that has not run
// yet, the flag a timer that fired slightly early.
bool ConsoleSession::expired() const {
    return _expiresAtMs && (_expiredFlag || nowMs() >= *_expiresAtMs);
}

void ConsoleSession::send(const QString& event, const QStringList& args, bool withArgs,
                          Delivery delivery) {
    if (_send) {
        _send(socketMessage(event, args, withArgs), delivery);
    }
}

void ConsoleSession::nodeActivity(const QString& event, Json properties) {
    // The node records what arrives on its sockets, as the token's user. Real nodes hand these
    // to the panel in batches up to a minute late; here they are written at once.
    PanelState& state = _hub.state();
    const Account* actor = nullptr;
    for (const auto& a : state.accounts()) {
        if (a->uuid == _userUuid) {
            actor = a.get();
        }
    }
    state.logActivity(event, std::move(properties), actor, false, _uuid);
}

void ConsoleSession::jwtError(const QString& message) {
    send(QStringLiteral("jwt error"), {message});
}

// The gate for what the hub sends. receive() answers through send() instead, because "throttled"
// or a "jwt error" must get out before sign-in too.
void ConsoleSession::deliver(const QString& event, const QStringList& args) {
    if (!_expiresAtMs) {
        return; // nothing goes out before a successful "auth"
    }
    if (expired()) {
        jwtError(QStringLiteral("jwt: exp claim is invalid"));
        return;
    }
    // The daemon leaves out an empty "args".
    send(event, args, !args.isEmpty());
}

// A token bucket with fractions. With burst 2 and refillMs 500, two calls at 0 ms pass and leave
// 0; a call at 250 ms finds 0.5 and is refused at no cost; one at 500 ms finds 1.0 and passes.
// Zero or less for either setting turns the limit off.
bool ConsoleSession::Limit::take(int burst, int refillMs, qint64 now) {
    if (burst <= 0 || refillMs <= 0) {
        return true;
    }
    if (tokens < 0) {
        tokens = burst;
        lastMs = now;
    }
    tokens = std::min<double>(burst, tokens + double(now - lastMs) / refillMs);
    lastMs = now;
    if (tokens < 1.0) {
        return false;
    }
    tokens -= 1.0;
    return true;
}

void ConsoleSession::receive(const QString& text) {
    // With exceptions off, broken JSON gives a discarded value, which is no object, so such text
    // is ignored without a reply.
    const Json m = Json::parse(text.toStdString(), nullptr, false);
    if (!m.is_object() || !m.contains("event") || !m["event"].is_string()) {
        return;
    }
    const std::string event = m["event"].get<std::string>();
    const Json args = m.contains("args") ? m["args"] : Json::array();
    PanelState& state = _hub.state();
    const Timings& t = state.timings();
    // Newer daemons drop what goes over their rate limits, and say so.
    const bool limited = event == "auth" || event == "send logs";
    if ((limited && !_authLimit.take(t.authBurst, t.authRefillMs, nowMs())) ||
        (event == "send command" &&
         !_commandLimit.take(t.commandBurst, t.commandRefillMs, nowMs()))) {
        send(QStringLiteral("throttled"), {QString::fromStdString(event)});
        return;
    }

    if (event == "auth") {
        ConsoleTokens::Claims claims;
        switch (_hub.tokens().check(argText(args, 0), &claims, nowMs())) {
        case ConsoleTokens::Verdict::Malformed:
            jwtError(QStringLiteral("jwt: malformed token"));
            return;
        case ConsoleTokens::Verdict::BadSignature:
            jwtError(QStringLiteral("jwt: HMAC verification failed"));
            return;
        case ConsoleTokens::Verdict::Expired:
            jwtError(QStringLiteral("jwt: exp claim is invalid"));
            return;
        case ConsoleTokens::Verdict::Ok:
            break;
        }
        // A token for another server can carry a good signature, so the server is compared too.
        // The session's token fields change below this point: a failed "auth" leaves an earlier
        // token in force.
        if (claims.serverUuid != _uuid) {
            jwtError(QStringLiteral("jwt: server uuid mismatch"));
            return;
        }
        _expiresAtMs = claims.expiresAtMs;
        _userUuid = claims.userUuid;
        _expiredFlag = false;
        const qint64 left = claims.expiresAtMs - nowMs();
        // With 600000 ms left and tokenWarnMs 60000 the warning comes after 540000 ms; a token
        // with less left than tokenWarnMs gets 0 and warns almost at once. Starting a running
        // timer restarts it, so a fresh "auth" replaces the old deadlines.
        const qint64 warnAt = left - state.timings().tokenWarnMs;
        _warn.start(int(std::clamp<qint64>(warnAt, 0, INT_MAX)));
        _expire.start(int(std::clamp<qint64>(left, 0, INT_MAX)));
        // A repeated "auth" must not count again, since the destructor takes back one watch.
        if (!_watching) {
            _watching = true;
            state.console().watch(_uuid, +1);
        }
        send(QStringLiteral("auth success"), {}, false);
        if (Server* s = state.server(_uuid)) {
            send(QStringLiteral("status"), {stateName(s->state)});
        }
        return;
    }
    if (!_expiresAtMs) {
        jwtError(QStringLiteral("jwt: no jwt present"));
        return;
    }
    if (expired()) {
        jwtError(QStringLiteral("jwt: exp claim is invalid"));
        return;
    }
    Server* s = state.server(_uuid);
    if (!s) {
        return;
    }
    if (event == "send logs") {
        for (const auto& [ev, line] : state.console().recentLog(*s)) {
            send(ev, {line}, true, Delivery::Straight);
        }
    } else if (event == "send stats") {
        if (const QString stats = _hub.statsText(_uuid); !stats.isEmpty()) {
            send(QStringLiteral("stats"), {stats}, true, Delivery::Straight);
        }
    } else if (event == "send command") {
        // An entry is logged when the result tests false; a result that tests true is not reported
        // to the client.
        if (!sendCommand(state, *s, argText(args, 0))) {
            nodeActivity(QStringLiteral("server:console.command"),
                         {{"command", argText(args, 0).trimmed().toStdString()}});
        }
    } else if (event == "set state") {
        if (!power(state, *s, argText(args, 0))) {
            nodeActivity(QStringLiteral("server:power.") + argText(args, 0), Json::object());
        }
    }
}

// --- the hub -------------------------------------------------------------------------------

ConsoleHub::ConsoleHub(PanelState& state, QObject* parent) : QObject(parent), _state(state) {
    connect(&_state, &PanelState::consoleEvent, this, &ConsoleHub::onEvent);
    connect(&_stats, &QTimer::timeout, this, &ConsoleHub::sendStats);
    _stats.start(std::max(50, _state.timings().statsMs));
}

ConsoleHub::~ConsoleHub() = default;

std::unique_ptr<ConsoleSession> ConsoleHub::open(const QString& serverUuid,
                                                 ConsoleSession::Sender send) {
    return std::make_unique<ConsoleSession>(*this, serverUuid, std::move(send));
}

void ConsoleHub::onEvent(const QString& uuid, const QString& event, const QStringList& args) {
    // A copy: delivering may end a session (a client that closes on a message).
    const QList<ConsoleSession*> targets = _sessions.values(uuid);
    for (ConsoleSession* s : targets) {
        // An earlier delivery in this loop may have destroyed a later target. The test compares
        // pointers without following them, so a stale one is skipped.
        if (_sessions.contains(uuid, s)) {
            s->deliver(event, args);
        }
    }
}

QString ConsoleHub::statsText(const QString& uuid) {
    Server* s = _state.server(uuid);
    if (!s || s->state == PowerState::Offline) {
        return {};
    }
    const Resources r = resources(_state, *s);
    const Json stats{{"memory_bytes", r.memoryBytes},
                     {"memory_limit_bytes", s->memoryMb * 1024 * 1024},
                     {"cpu_absolute", r.cpu},
                     {"network", {{"rx_bytes", r.rxBytes}, {"tx_bytes", r.txBytes}}},
                     {"state", stateName(r.state).toStdString()},
                     {"disk_bytes", r.diskBytes},
                     {"uptime", r.uptimeMs}};
    return QString::fromStdString(stats.dump());
}

void ConsoleHub::sendStats() {
    // Read again on each tick, so a changed statsMs takes effect without a new hub. The floor of
    // 50 ms keeps a zero from making the timer fire nonstop.
    _stats.setInterval(std::max(50, _state.timings().statsMs));
    // Sockets on the same server share one text per round. An empty text is kept too, so an
    // offline server is looked up once.
    QHash<QString, QString> cache;
    QList<std::pair<QString, ConsoleSession*>> all;
    for (auto it = _sessions.cbegin(); it != _sessions.cend(); ++it) {
        all.append({it.key(), it.value()});
    }
    for (const auto& [uuid, session] : all) {
        // authenticated() stays true after expiry; deliver() then sends a "jwt error" in place of
        // the stats.
        if (!_sessions.contains(uuid, session) || !session->authenticated()) {
            continue;
        }
        if (!cache.contains(uuid)) {
            cache.insert(uuid, statsText(uuid));
        }
        if (const QString text = cache.value(uuid); !text.isEmpty()) {
            session->deliver(QStringLiteral("stats"), {text});
        }
    }
}

} // namespace sim
