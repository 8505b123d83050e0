#pragma once

// A small HTTP/1.1 + WebSocket server on 127.0.0.1, shared by the scripted fake panel of the
// client tests and by the stateful simulator. It does no routing of its own: one handler sees
// every request and answers it, and every request and socket handshake is recorded so that
// tests can assert what went over the wire.
//
// HTTP: keep-alive, Content-Length bodies (chunked request bodies are refused with 501),
// repeatable response headers (several Set-Cookie), and fault knobs per response or for all of
// them: a delay (a timer, never blocking), dropping the connection without an answer, and
// accepting a request without ever answering it.
//
// WebSocket: a QWebSocketServer on its own loopback port. Handshakes can be refused by an
// origin check; accepted sockets are handed over with the handshake they came with.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QTcpServer;
class QTcpSocket;
class QWebSocket;
class QWebSocketServer;

using SimHeaders = QList<std::pair<QByteArray, QByteArray>>;

struct SimRequest {
    QByteArray method;
    QByteArray version;  // "HTTP/1.1" or "HTTP/1.0"
    QByteArray rawPath;  // the request target before "?", exactly as sent
    QString path;        // rawPath percent-decoded as UTF-8 (a %2F becomes "/")
    QByteArray rawQuery; // after "?", exactly as sent
    // Query items decoded the way forms encode them ("+" is a space, %XX are UTF-8 bytes).
    QList<std::pair<QString, QString>> query;
    SimHeaders headers; // in the order sent, names as sent
    QByteArray body;
    QMap<QByteArray, QByteArray> cookies; // from every Cookie header

    // First value of a header, name compared case-insensitively; empty when absent.
    QByteArray header(QByteArrayView name) const;
    bool hasHeader(QByteArrayView name) const;
    QList<QByteArray> headerValues(QByteArrayView name) const;
    // rawPath split at "/" with each segment decoded on its own, so that a %2F inside a
    // segment stays in that segment. The leading empty segment is dropped.
    QStringList segments() const;
    std::optional<QString> queryValue(const QString& name) const;
};

struct SimResponse {
    enum class Fault {
        None,
        Drop, // close the connection without answering
        Hang, // keep the connection open and never answer
    };

    int status = 200;
    SimHeaders headers; // repeatable; Content-Length and Connection are added by the layer
    QByteArray body;
    int delayMs = 0; // answer after this long (added to the layer's global delay)
    Fault fault = Fault::None;

    static SimResponse json(int status, const nlohmann::ordered_json& body);
    static SimResponse text(int status, QByteArray body,
                            QByteArray contentType = "text/plain; charset=utf-8");
    static SimResponse empty(int status);
    static SimResponse drop();
    static SimResponse hang();

    SimResponse& withHeader(QByteArray name, QByteArray value);
    SimResponse& withDelay(int ms);
};

struct SimHandshake {
    QString path;        // the socket URL's path
    QByteArray rawQuery; // as sent
    QString origin;      // the Origin header, empty when none
    SimHeaders headers;  // every handshake header (names lower-case); empty for refused ones
    bool accepted = true;

    QByteArray header(QByteArrayView name) const;
    bool hasHeader(QByteArrayView name) const;
};

class SimHttpLayer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<SimResponse(const SimRequest&)>;
    using OriginCheck = std::function<bool(const QString& origin)>;
    using SocketHandler = std::function<void(QWebSocket* socket, const SimHandshake& handshake)>;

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

    QList<SimRequest> requests() const { return requests_; }
    void clearRequests() { requests_.clear(); }

    // Refuses a handshake when it returns false. No check accepts every handshake.
    void setOriginCheck(OriginCheck check);
    // Called for each accepted socket; the layer owns the socket and deletes it after it closes.
    void setSocketHandler(SocketHandler handler);
    QList<SimHandshake> handshakes() const { return handshakes_; }
    void clearHandshakes() { handshakes_.clear(); }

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

    std::unique_ptr<QTcpServer> server_;
    std::unique_ptr<QWebSocketServer> sockets_;
    std::vector<std::unique_ptr<Connection>> connections_;
    Handler handler_;
    OriginCheck originCheck_;
    SocketHandler socketHandler_;
    QList<SimRequest> requests_;
    QList<SimHandshake> handshakes_;
    int globalDelayMs_ = 0;
};
