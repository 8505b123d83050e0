/*
 * Answers HTTP requests and console sockets from a table of routes that a test fills. The
 * constructor starts the loopback server and installs two handlers: one looks up a request by
 * method and path as it arrives, the other adds a Peer per accepted socket, which the socket's
 * signals then update. The serve methods only put ready-made routes into that table, and the
 * request queries filter what the server layer recorded.
 */
#include "fake_panel.h"

#include <QWebSocket>

FakePanel::FakePanel() {
    if (layer.listen() == 0)
        qFatal("The fake panel cannot listen on 127.0.0.1");
    layer.setHandler([this](const SimRequest& request) {
        const auto it = _routes.constFind(request.method + ' ' + request.rawPath);
        if (it != _routes.constEnd())
            return it.value()(request);
        if (_otherwise)
            return _otherwise(request);
        return SimResponse::json(404, {{"message", "No route"}});
    });
    layer.setSocketHandler([this](QWebSocket* socket, const SimHandshake&) {
        // The lambdas below keep a reference to this element. A deque leaves such references valid
        // when it grows at the end, which a vector would not; removing peers during a test would
        // break them.
        Peer& peer = peers.emplace_back();
        peer.socket = socket;
        QObject::connect(socket, &QWebSocket::textMessageReceived, socket,
                         [&peer](const QString& text) { peer.received.append(text); });
        QObject::connect(socket, &QWebSocket::disconnected, socket,
                         [&peer] { peer.closed = true; });
    });
}

FakePanel::~FakePanel() = default;

void FakePanel::on(const QByteArray& method, const QByteArray& rawPath, Route route) {
    // A second route for the same method and path replaces the first, so a test can override a
    // ready-made one.
    _routes.insert(method + ' ' + rawPath, std::move(route));
}

void FakePanel::on(const QByteArray& method, const QByteArray& rawPath, SimResponse response) {
    on(method, rawPath, [response](const SimRequest&) { return response; });
}

void FakePanel::serveSession(const QByteArray& sessionValue) {
    on("GET", "/sanctum/csrf-cookie", [sessionValue](const SimRequest&) {
        // Percent-decoding gives "abc=def+ghi"; a client that also read "+" as a space would get
        // "abc=def ghi".
        return SimResponse::empty(204)
            .withHeader("Set-Cookie", "XSRF-TOKEN=abc%3Ddef+ghi; Path=/; SameSite=Lax")
            .withHeader("Set-Cookie",
                        "vantor_session=" + sessionValue + "; Path=/; HttpOnly; SameSite=Lax");
    });
    on("GET", "/api/client/account", [sessionValue](const SimRequest& request) {
        if (request.cookies.value("vantor_session") != sessionValue)
            return SimResponse::json(401, {{"message", "Unauthenticated."}});
        return SimResponse::json(
            200, {{"object", "user"},
                  {"attributes", {{"email", "ada@example.com"}, {"username", "ada"}}}});
    });
}

void FakePanel::serveConsole(const QByteArray& server) {
    on("GET", "/api/client/servers/" + server + "/websocket", [this](const SimRequest&) {
        // One counter serves all servers, and failed requests use up a number too: with
        // credentialStatus {2: 500} the answers are tok-1, a 500, then tok-3.
        const int n = ++credentialRequests;
        const int status = credentialStatus.value(n, 200);
        if (status != 200)
            return SimResponse::json(status, {{"errors", Json::array()}})
                .withDelay(credentialDelayMs);
        const QString socket = layer.socketBaseUrl().toString() + QStringLiteral("/console");
        return SimResponse::json(200, {{"data",
                                        {{"token", QStringLiteral("tok-%1").arg(n).toStdString()},
                                         {"socket", socket.toStdString()}}}})
            .withDelay(credentialDelayMs);
    });
}

void FakePanel::say(Peer& peer, const QString& text) {
    peer.socket->sendTextMessage(text);
}

QList<SimRequest> FakePanel::requestsTo(const QByteArray& rawPath) const {
    QList<SimRequest> out;
    for (const SimRequest& request : layer.requests())
        if (request.rawPath == rawPath)
            out.append(request);
    return out;
}

QList<QByteArray> FakePanel::paths() const {
    QList<QByteArray> out;
    for (const SimRequest& request : layer.requests())
        out.append(request.method + ' ' + request.rawPath);
    return out;
}

namespace console_text {

const QString authSuccess = QStringLiteral(R"({"event":"auth success"})");
const QString sendLogs = QStringLiteral(R"({"event":"send logs","args":[null]})");

QString authFor(const QString& token) {
    // The token goes in as it is, without JSON escaping, so it must hold no quote or backslash.
    return QStringLiteral(R"({"event":"auth","args":["%1"]})").arg(token);
}

QString output(const QString& piece, const char* event) {
    // The ordered type keeps "event" before "args", and dump() escapes quotes and line breaks in
    // the piece.
    const nlohmann::ordered_json m = {
        {"event", event}, {"args", nlohmann::ordered_json::array({piece.toStdString()})}};
    return QString::fromStdString(m.dump());
}

} // namespace console_text
