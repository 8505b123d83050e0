#include "console_hub.h"

#include "panel_state.h"

#include <QDateTime>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QUuid>

#include <nlohmann/json.hpp>

namespace sim {

namespace {

constexpr auto kB64 = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

qint64 nowMs() {
    return QDateTime::currentMSecsSinceEpoch();
}

QString argText(const Json& args, std::size_t i) {
    if (!args.is_array() || args.size() <= i) {
        return {};
    }
    const Json& v = args[i];
    return v.is_string() ? QString::fromStdString(v.get<std::string>())
                         : QString::fromStdString(v.dump());
}

} // namespace

QString socketMessage(const QString& event, const QStringList& args, bool withArgs) {
    Json m{{"event", event.toStdString()}};
    if (withArgs) {
        Json a = Json::array();
        for (const QString& s : args) {
            a.push_back(s.toStdString());
        }
        m["args"] = std::move(a);
    }
    return QString::fromStdString(m.dump());
}

// --- tokens --------------------------------------------------------------------------------

ConsoleTokens::ConsoleTokens() {
    key_.resize(32);
    for (char& c : key_) {
        c = char(QRandomGenerator::system()->bounded(256));
    }
}

QString ConsoleTokens::issue(const QString& serverUuid, const QString& userUuid, qint64 lifetimeMs,
                             const QString& issuer) const {
    const qint64 now = nowMs();
    const QByteArray header = QByteArray(R"({"alg":"HS256","typ":"JWT"})").toBase64(kB64);
    const Json claims{{"iss", issuer.toStdString()},
                      {"aud", Json::array({issuer.toStdString()})},
                      {"jti", QUuid::createUuid().toString(QUuid::Id128).toStdString()},
                      {"iat", now / 1000},
                      {"nbf", now / 1000 - 300},
                      // A NumericDate may carry a fraction; the millisecond lets tests use short
                      // lifetimes.
                      {"exp", double(now + lifetimeMs) / 1000.0},
                      {"server_uuid", serverUuid.toStdString()},
                      {"user_uuid", userUuid.toStdString()},
                      {"permissions", Json::array({"*"})}};
    const QByteArray payload = QByteArray::fromStdString(claims.dump()).toBase64(kB64);
    const QByteArray signingInput = header + '.' + payload;
    const QByteArray sig =
        QMessageAuthenticationCode::hash(signingInput, key_, QCryptographicHash::Sha256)
            .toBase64(kB64);
    return QString::fromLatin1(signingInput + '.' + sig);
}

ConsoleTokens::Verdict ConsoleTokens::check(const QString& token, Claims* out, qint64 now) const {
    const QList<QByteArray> parts = token.toLatin1().split('.');
    if (parts.size() != 3 || parts[0].isEmpty() || parts[1].isEmpty()) {
        return Verdict::Malformed;
    }
    const QByteArray signingInput = parts[0] + '.' + parts[1];
    const QByteArray expected =
        QMessageAuthenticationCode::hash(signingInput, key_, QCryptographicHash::Sha256)
            .toBase64(kB64);
    if (expected != parts[2]) {
        return Verdict::BadSignature;
    }
    const Json claims =
        Json::parse(QByteArray::fromBase64(parts[1], kB64).toStdString(), nullptr, false);
    if (!claims.is_object() || !claims.contains("exp") || !claims["exp"].is_number()) {
        return Verdict::Malformed;
    }
    Claims c;
    c.expiresAtMs = qint64(claims["exp"].get<double>() * 1000.0 + 0.5);
    c.serverUuid = QString::fromStdString(claims.value("server_uuid", std::string()));
    c.userUuid = QString::fromStdString(claims.value("user_uuid", std::string()));
    if (out) {
        *out = c;
    }
    return now >= c.expiresAtMs ? Verdict::Expired : Verdict::Ok;
}

// --- one socket ----------------------------------------------------------------------------

ConsoleSession::ConsoleSession(ConsoleHub& hub, QString serverUuid, Sender send)
    : hub_(hub), uuid_(std::move(serverUuid)), send_(std::move(send)) {
    warn_.setSingleShot(true);
    expire_.setSingleShot(true);
    expire_.setTimerType(Qt::PreciseTimer);
    connect(&warn_, &QTimer::timeout, this,
            [this]() { deliver(QStringLiteral("token expiring"), {}); });
    connect(&expire_, &QTimer::timeout, this, [this]() {
        expiredFlag_ = true;
        deliver(QStringLiteral("token expired"), {});
    });
    hub_.sessions_.insert(uuid_, this);
}

ConsoleSession::~ConsoleSession() {
    hub_.sessions_.remove(uuid_, this);
    if (watching_) {
        hub_.state().watch(uuid_, -1);
    }
}

bool ConsoleSession::expired() const {
    return expiresAtMs_ && (expiredFlag_ || nowMs() >= *expiresAtMs_);
}

void ConsoleSession::send(const QString& event, const QStringList& args, bool withArgs) {
    if (send_) {
        send_(socketMessage(event, args, withArgs));
    }
}

void ConsoleSession::jwtError(const QString& message) {
    send(QStringLiteral("jwt error"), {message});
}

void ConsoleSession::deliver(const QString& event, const QStringList& args) {
    if (!expiresAtMs_) {
        return; // nothing goes out before a successful "auth"
    }
    if (expired()) {
        jwtError(QStringLiteral("jwt: exp claim is invalid"));
        return;
    }
    // The daemon leaves out an empty "args".
    send(event, withLineBreak(event, args), !args.isEmpty());
}

QStringList ConsoleSession::withLineBreak(const QString& event, QStringList args) const {
    if (hub_.state().timings().lineBreaks && !args.isEmpty() &&
        (event == QLatin1String("console output") || event == QLatin1String("install output"))) {
        args.first().append(QLatin1Char('\n'));
    }
    return args;
}

void ConsoleSession::receive(const QString& text) {
    const Json m = Json::parse(text.toStdString(), nullptr, false);
    if (!m.is_object() || !m.contains("event") || !m["event"].is_string()) {
        return;
    }
    const std::string event = m["event"].get<std::string>();
    const Json args = m.contains("args") ? m["args"] : Json::array();
    PanelState& state = hub_.state();

    if (event == "auth") {
        ConsoleTokens::Claims claims;
        switch (hub_.tokens().check(argText(args, 0), &claims, nowMs())) {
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
        if (claims.serverUuid != uuid_) {
            jwtError(QStringLiteral("jwt: server uuid mismatch"));
            return;
        }
        expiresAtMs_ = claims.expiresAtMs;
        expiredFlag_ = false;
        const qint64 left = claims.expiresAtMs - nowMs();
        const qint64 warnAt = left - state.timings().tokenWarnMs;
        warn_.start(int(std::clamp<qint64>(warnAt, 0, INT_MAX)));
        expire_.start(int(std::clamp<qint64>(left, 0, INT_MAX)));
        if (!watching_) {
            watching_ = true;
            state.watch(uuid_, +1);
        }
        send(QStringLiteral("auth success"), {}, false);
        if (Server* s = state.server(uuid_)) {
            send(QStringLiteral("status"), {stateName(s->state)});
        }
        return;
    }
    if (!expiresAtMs_) {
        jwtError(QStringLiteral("jwt: no jwt present"));
        return;
    }
    if (expired()) {
        jwtError(QStringLiteral("jwt: exp claim is invalid"));
        return;
    }
    Server* s = state.server(uuid_);
    if (!s) {
        return;
    }
    if (event == "send logs") {
        for (const auto& [ev, line] : state.recentLog(*s)) {
            send(ev, withLineBreak(ev, {line}));
        }
    } else if (event == "send stats") {
        if (const QString stats = hub_.statsText(uuid_); !stats.isEmpty()) {
            send(QStringLiteral("stats"), {stats});
        }
    } else if (event == "send command") {
        state.command(*s, argText(args, 0));
    } else if (event == "set state") {
        state.power(*s, argText(args, 0));
    }
}

// --- the hub -------------------------------------------------------------------------------

ConsoleHub::ConsoleHub(PanelState& state, QObject* parent) : QObject(parent), state_(state) {
    connect(&state_, &PanelState::consoleEvent, this, &ConsoleHub::onEvent);
    connect(&stats_, &QTimer::timeout, this, &ConsoleHub::sendStats);
    stats_.start(std::max(50, state_.timings().statsMs));
}

ConsoleHub::~ConsoleHub() = default;

std::unique_ptr<ConsoleSession> ConsoleHub::open(const QString& serverUuid,
                                                 ConsoleSession::Sender send) {
    return std::make_unique<ConsoleSession>(*this, serverUuid, std::move(send));
}

void ConsoleHub::onEvent(const QString& uuid, const QString& event, const QStringList& args) {
    // A copy: delivering may end a session (a client that closes on a message).
    const QList<ConsoleSession*> targets = sessions_.values(uuid);
    for (ConsoleSession* s : targets) {
        if (sessions_.contains(uuid, s)) {
            s->deliver(event, args);
        }
    }
}

QString ConsoleHub::statsText(const QString& uuid) {
    Server* s = state_.server(uuid);
    if (!s || s->state == PowerState::Offline) {
        return {};
    }
    const Resources r = state_.resources(*s);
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
    stats_.setInterval(std::max(50, state_.timings().statsMs));
    QHash<QString, QString> cache;
    QList<std::pair<QString, ConsoleSession*>> all;
    for (auto it = sessions_.cbegin(); it != sessions_.cend(); ++it) {
        all.append({it.key(), it.value()});
    }
    for (const auto& [uuid, session] : all) {
        if (!sessions_.contains(uuid, session) || !session->authenticated()) {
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
