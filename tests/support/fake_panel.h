#pragma once

// The one scripted fake panel of the tests: routes by method and exact request path to what a
// test says, records everything (through the simulator's server layer), and can hand out console
// sockets whose daemon side the test speaks for, message by message.

#include "http_layer.h"

#include <QHash>
#include <QPointer>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <deque>
#include <functional>

class QWebSocket;

class FakePanel {
public:
    using Json = nlohmann::ordered_json;
    using Route = std::function<SimResponse(const SimRequest&)>;

    // One console socket as the daemon sees it.
    struct Peer {
        QPointer<QWebSocket> socket;
        QStringList received; // text messages from the client, in order
        bool closed = false;
    };

    FakePanel();
    ~FakePanel();

    QUrl url() const { return layer.url(); }

    void on(const QByteArray& method, const QByteArray& rawPath, Route route);
    void on(const QByteArray& method, const QByteArray& rawPath, SimResponse response);
    // What answers a request no route names (by default a 404).
    void otherwise(Route route) { _otherwise = std::move(route); }

    // The usual session routes: the anti-forgery cookie (with a %3D and a "+" in its value)
    // and a session cookie; an account answer only for that session.
    void serveSession(const QByteArray& sessionValue = "s1");

    // Console credentials for `server`: tokens "tok-1", "tok-2", ... in request order, with this
    // panel's own socket address. Statuses other than 200 can be given per request (1-based).
    void serveConsole(const QByteArray& server);
    int credentialDelayMs = 0;
    QHash<int, int> credentialStatus;
    int credentialRequests = 0;
    std::deque<Peer> peers; // stable addresses; one per accepted socket

    void say(Peer& peer, const QString& text);

    QList<SimRequest> requests() const { return layer.requests(); }
    QList<SimRequest> requestsTo(const QByteArray& rawPath) const;
    // "METHOD /raw/path" of every request, in order.
    QList<QByteArray> paths() const;

    SimHttpLayer layer;

private:
    QHash<QByteArray, Route> _routes;
    Route _otherwise;
};

// Console messages as the daemon and the client write them.
namespace console_text {
QString authFor(const QString& token);
QString output(const QString& piece, const char* event = "console output");
extern const QString authSuccess;
extern const QString sendLogs;
} // namespace console_text
