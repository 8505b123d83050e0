#pragma once

// A small HTTP/1.1 + WebSocket server on 127.0.0.1, shared by the scripted fake panel of the
// client tests and by the stateful simulator. It does no routing of its own: one handler sees
// every request and answers it, and every request and socket handshake is recorded so that
// tests can assert what went over the wire.
//
// HTTP: keep-alive and pipelining (answers in request order), Content-Length bodies (a transfer
// coding, chunked included, is refused with 501 and the connection closed), repeatable response
// headers (several Set-Cookie), any status with its reason phrase, and fault knobs per response
// or for all of them: a delay (a timer, never blocking), dropping the connection without an
// answer, and accepting a request without ever answering it. Heads over 64 KiB get 431 and
// bodies over 64 MiB 413, each with the connection closed.
//
// WebSocket: a QWebSocketServer on its own loopback port. Handshakes can be refused by an
// origin check; accepted sockets are handed over with the handshake they came with.
//
// Why not QHttpServer: Qt 6.4 (what Debian 12 ships) was tried against what the tests steer and
// falls short. It answers pipelined requests in the order the handler finishes them, not the
// order they came in; a head over its limit gets no error: unfinished, the connection just
// waits, finished, the handler sees the request with no headers at all; it waits for a body of
// any declared length (999999999999 bytes) instead of refusing it; it keeps neither the raw
// request target nor the HTTP version and turns unknown methods into "Unknown"; and it cannot
// check a WebSocket's Origin before the upgrade. Working around all that would take more code
// than this layer is.

#include "http_message.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <vector>

class QTcpServer;
class QTcpSocket;
class QWebSocket;
class QWebSocketServer;

class SimHttpLayer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<SimResponse(const SimRequest&)>;
    using OriginCheck = std::function<bool(const QString& origin)>;
    using SocketHandler = std::function<void(QWebSocket* socket, const SimHandshake& handshake)>;

    // Large enough for any panel request, small enough that a runaway client cannot exhaust
    // memory.
    static constexpr qsizetype kMaxHeaderBytes = 64 * 1024;
    static constexpr qsizetype kMaxBodyBytes = 64 * 1024 * 1024;

    explicit SimHttpLayer(QObject* parent = nullptr);
    ~SimHttpLayer() override;

    // Listens on 127.0.0.1 for HTTP and for WebSockets. Port 0 picks free ports.
    // Returns the HTTP port, 0 on failure.
    quint16 listen(quint16 httpPort = 0, quint16 socketPort = 0);
    QUrl url() const;           // http://127.0.0.1:<port>
    QUrl socketBaseUrl() const; // ws://127.0.0.1:<port>
    quint16 socketPort() const;

    // Without a handler every request is answered 404.
    void setHandler(Handler handler);
    // Added to every response's own delay.
    void setGlobalDelay(int ms);

    QList<SimRequest> requests() const { return _requests; }
    void clearRequests() { _requests.clear(); }

    // Refuses a handshake when it returns false. No check accepts every handshake.
    void setOriginCheck(OriginCheck check);
    // Called for each accepted socket; the layer owns the socket and deletes it after it closes.
    void setSocketHandler(SocketHandler handler);
    QList<SimHandshake> handshakes() const { return _handshakes; }
    void clearHandshakes() { _handshakes.clear(); }

    // Drops every open HTTP connection and WebSocket (keeps listening).
    void closeConnections();

Q_SIGNALS:
    void requestReceived(const SimRequest& request);
    void socketConnected(QWebSocket* socket, const SimHandshake& handshake);

private:
    struct Connection;
    void onNewConnection();
    void onNewSocket();
    void process(Connection* connection);
    void respond(Connection* connection, const SimRequest& request, SimResponse response);
    void writeResponse(Connection* connection, const SimRequest& request,
                       const SimResponse& response);
    void failAndClose(Connection* connection, int status);
    void forget(Connection* connection);
    bool isOpen(const Connection* connection) const;

    std::unique_ptr<QTcpServer> _server;
    std::unique_ptr<QWebSocketServer> _sockets;
    std::vector<std::unique_ptr<Connection>> _connections;
    Handler _handler;
    OriginCheck _originCheck;
    SocketHandler _socketHandler;
    QList<SimRequest> _requests;
    QList<SimHandshake> _handshakes;
    int _globalDelayMs = 0;
};
