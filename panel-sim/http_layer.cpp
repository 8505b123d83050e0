/*
 * Serves HTTP/1.x and WebSockets on loopback and hands what arrives to handlers set from outside.
 * Bytes gather in a connection's buffer; process() cuts complete requests from it, records them
 * and calls the handler, respond() applies a hang or a delay, and writeResponse() puts the answer
 * on the wire. A connection answers one request at a time, which keeps answers in order. Handlers
 * and closing answers can remove a connection in the middle of these calls, so isOpen() must be
 * asked before it is used again.
 */
#include "http_layer.h"

#include <QHostAddress>
#include <QNetworkRequest>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketCorsAuthenticator>
#include <QWebSocketServer>

#include <algorithm>

namespace {

// HTTP gives 1xx, 204 and 304 answers no body; writeResponse() leaves out their Content-Length as
// well.
bool statusHasBody(int status) {
    return status >= 200 && status != 204 && status != 304;
}

QByteArray statusLine(int status) {
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
}

QUrl loopbackUrl(const QString& scheme, quint16 port) {
    QUrl url;
    url.setScheme(scheme);
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(port);
    return url;
}

} // namespace

// The layer owns the record through _connections but the socket as a QObject child, so the socket
// can outlive the record and finish sending.
struct SimHttpLayer::Connection {
    QTcpSocket* socket = nullptr; // child of the layer
    QByteArray buffer;
    bool busy = false;    // a request is being answered; later ones wait in the buffer
    bool stalled = false; // a request will never be answered
};

SimHttpLayer::SimHttpLayer(QObject* parent)
    : QObject(parent),
      _server(std::make_unique<QTcpServer>()),
      _sockets(std::make_unique<QWebSocketServer>(QStringLiteral("panel-sim"),
                                                  QWebSocketServer::NonSecureMode)) {
    connect(_server.get(), &QTcpServer::newConnection, this, &SimHttpLayer::onNewConnection);
    connect(_sockets.get(), &QWebSocketServer::newConnection, this, &SimHttpLayer::onNewSocket);
    connect(_sockets.get(), &QWebSocketServer::originAuthenticationRequired, this,
            [this](QWebSocketCorsAuthenticator* authenticator) {
                // Refused handshakes are recorded here because they do not reach onNewSocket(),
                // which records the accepted ones. With no check set, the origin is accepted.
                if (!_originCheck || _originCheck(authenticator->origin())) {
                    return;
                }
                authenticator->setAllowed(false);
                SimHandshake refused;
                refused.origin = authenticator->origin();
                refused.accepted = false;
                _handshakes.append(refused);
            });
}

SimHttpLayer::~SimHttpLayer() {
    // The sockets are children, deleted after the members are gone, while their slots hold
    // pointers to records in _connections; so they are cut off first.
    closeConnections();
}

// Port 0 lets the system choose, and the HTTP port actually in use is returned; 0 means failure.
// If the socket port cannot be opened, the HTTP server is closed again, so it is both or neither.
quint16 SimHttpLayer::listen(quint16 httpPort, quint16 socketPort) {
    if (!_server->isListening() && !_server->listen(QHostAddress::LocalHost, httpPort)) {
        return 0;
    }
    if (!_sockets->isListening() && !_sockets->listen(QHostAddress::LocalHost, socketPort)) {
        _server->close();
        return 0;
    }
    return _server->serverPort();
}

QUrl SimHttpLayer::url() const {
    return loopbackUrl(QStringLiteral("http"), _server->serverPort());
}

QUrl SimHttpLayer::socketBaseUrl() const {
    return loopbackUrl(QStringLiteral("ws"), _sockets->serverPort());
}

quint16 SimHttpLayer::socketPort() const {
    return _sockets->serverPort();
}

void SimHttpLayer::setHandler(Handler handler) {
    _handler = std::move(handler);
}

void SimHttpLayer::setGlobalDelay(int ms) {
    _globalDelayMs = ms;
}

void SimHttpLayer::setOriginCheck(OriginCheck check) {
    _originCheck = std::move(check);
}

void SimHttpLayer::setSocketHandler(SocketHandler handler) {
    _socketHandler = std::move(handler);
}

void SimHttpLayer::closeConnections() {
    // The list is emptied first and the slots are cut before abort(), which emits disconnected at
    // once and would call forget(). deleteLater() is needed because a handler may call this from
    // inside a socket's own readyRead.
    auto open = std::move(_connections);
    _connections.clear();
    for (auto& connection : open) {
        connection->socket->disconnect(this);
        connection->socket->abort();
        connection->socket->deleteLater();
    }
    // WebSockets are not in _connections; they are found as direct children, which onNewSocket()
    // makes them.
    const auto children = findChildren<QWebSocket*>(Qt::FindDirectChildrenOnly);
    for (QWebSocket* socket : children) {
        socket->abort();
        socket->deleteLater();
    }
}

// Compares addresses without following the pointer, so it may be asked about a record that is
// already gone.
bool SimHttpLayer::isOpen(const Connection* connection) const {
    return std::any_of(_connections.begin(), _connections.end(),
                       [&](const auto& c) { return c.get() == connection; });
}

void SimHttpLayer::onNewConnection() {
    while (QTcpSocket* socket = _server->nextPendingConnection()) {
        socket->setParent(this);
        auto connection = std::make_unique<Connection>();
        connection->socket = socket;
        Connection* raw = connection.get();
        _connections.push_back(std::move(connection));
        connect(socket, &QTcpSocket::readyRead, this, [this, raw] {
            const QByteArray incoming = raw->socket->readAll();
            // Nothing on a stalled connection is ever read, so nothing of it is kept.
            if (!raw->stalled) {
                raw->buffer += incoming;
                process(raw);
            }
        });
        connect(socket, &QTcpSocket::disconnected, this, [this, raw] { forget(raw); });
    }
}

void SimHttpLayer::forget(Connection* connection) {
    const auto it = std::find_if(_connections.begin(), _connections.end(),
                                 [&](const auto& c) { return c.get() == connection; });
    if (it == _connections.end()) {
        return;
    }
    QTcpSocket* socket = connection->socket;
    socket->disconnect(this);
    _connections.erase(it);
    // Written data still goes out: the socket goes away once it has closed.
    if (socket->state() == QAbstractSocket::UnconnectedState) {
        socket->deleteLater();
    } else {
        connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void SimHttpLayer::failAndClose(Connection* connection, int status) {
    // Saved first, since forget() frees the record. disconnectFromHost() closes after the written
    // bytes have gone out.
    QTcpSocket* socket = connection->socket;
    forget(connection);
    socket->write(statusLine(status) + "Content-Length: 0\r\nConnection: close\r\n\r\n");
    socket->disconnectFromHost();
}

void SimHttpLayer::process(Connection* connection) {
    while (!connection->busy && !connection->stalled) {
        const qsizetype end = connection->buffer.indexOf("\r\n\r\n");
        if (end < 0) {
            // Without this limit a header that never ends would grow the buffer for ever; the test
            // below catches an end that did arrive, but too late.
            if (connection->buffer.size() > kMaxHeaderBytes) {
                failAndClose(connection, 431);
            }
            return;
        }
        if (end > kMaxHeaderBytes) {
            failAndClose(connection, 431);
            return;
        }
        RequestHead head = parseRequestHead(QByteArrayView(connection->buffer).first(end));
        if (head.refusal != 0) {
            failAndClose(connection, head.refusal);
            return;
        }
        if (head.contentLength > kMaxBodyBytes) {
            failAndClose(connection, 413);
            return;
        }
        const qsizetype bodyStart = end + 4;
        // With the blank line at 100 and a length of 20, 124 bytes are needed and then removed;
        // what follows is the next request and stays. Until they are there, the head is parsed
        // anew on each arrival.
        if (connection->buffer.size() - bodyStart < head.contentLength) {
            return; // wait for the rest of the body
        }
        SimRequest& request = head.request;
        request.body = connection->buffer.mid(bodyStart, head.contentLength);
        connection->buffer.remove(0, bodyStart + head.contentLength);

        // Recorded and signalled before the handler runs, so a request that hangs or is dropped
        // still shows up.
        _requests.append(request);
        Q_EMIT requestReceived(request);
        SimResponse response = _handler ? _handler(request) : SimResponse::empty(404);
        // The handler may have closed every connection.
        if (!isOpen(connection)) {
            return;
        }
        respond(connection, request, std::move(response));
        // A dropped or closing answer has forgotten the connection.
        if (!isOpen(connection)) {
            return;
        }
    }
}

void SimHttpLayer::respond(Connection* connection, const SimRequest& request,
                           SimResponse response) {
    if (response.fault == SimResponse::Fault::Hang) {
        connection->stalled = true;
        connection->buffer.clear();
        return;
    }
    // A negative delayMs can cancel the global delay: 200 and -200 give 0, which answers at once
    // without a timer.
    const int delay = std::max(0, _globalDelayMs + response.delayMs);
    if (delay == 0) {
        writeResponse(connection, request, response);
        return;
    }
    connection->busy = true;
    QPointer<QTcpSocket> socket = connection->socket;
    QTimer::singleShot(delay, this, [this, socket, request, response = std::move(response)] {
        if (!socket) {
            return;
        }
        // The socket may still exist after forget() has dropped its record, for instance while it
        // is closing, so a live QPointer alone is not enough.
        const auto it = std::find_if(_connections.begin(), _connections.end(),
                                     [&](const auto& c) { return c->socket == socket; });
        if (it == _connections.end()) {
            return;
        }
        Connection* still = it->get(); // the one named by the outer parameter may be gone
        still->busy = false;
        writeResponse(still, request, response);
        if (isOpen(still)) {
            // Requests already buffered during the delay cause no further readyRead, so they are
            // taken up here.
            process(still);
        }
    });
}

void SimHttpLayer::writeResponse(Connection* connection, const SimRequest& request,
                                 const SimResponse& response) {
    QTcpSocket* socket = connection->socket;
    if (response.fault == SimResponse::Fault::Drop) {
        forget(connection);
        socket->abort();
        return;
    }
    const QByteArray connectionHeader = request.header("Connection").toLower();
    const bool http10 = request.version == "HTTP/1.0";
    // HTTP/1.1 stays open unless asked to close; HTTP/1.0 closes unless asked to stay.
    const bool close =
        connectionHeader.contains("close") || (http10 && !connectionHeader.contains("keep-alive"));

    QByteArray out = statusLine(response.status);
    for (const auto& [name, value] : response.headers) {
        // Both are worked out below; a second copy from the handler could contradict them.
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0 ||
            name.compare("Connection", Qt::CaseInsensitive) == 0) {
            continue;
        }
        out += name + ": " + value + "\r\n";
    }
    const bool withBody = statusHasBody(response.status);
    if (withBody) {
        out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    }
    out += close ? "Connection: close\r\n\r\n" : "Connection: keep-alive\r\n\r\n";
    // HEAD gets the length the body would have, but not the body.
    if (withBody && request.method != "HEAD") {
        out += response.body;
    }
    socket->write(out);
    if (close) {
        forget(connection);
        socket->disconnectFromHost();
    }
}

void SimHttpLayer::onNewSocket() {
    while (QWebSocket* socket = _sockets->nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);

        SimHandshake handshake;
        const QUrl requestUrl = socket->requestUrl();
        handshake.path = requestUrl.path();
        handshake.rawQuery = requestUrl.query(QUrl::FullyEncoded).toUtf8();
        handshake.origin = socket->origin();
        const QNetworkRequest request = socket->request();
        for (const QByteArray& name : request.rawHeaderList()) {
            handshake.headers.append({name.toLower(), request.rawHeader(name)});
        }
        // Recorded before the handler runs, as the handler may close the socket.
        _handshakes.append(handshake);
        if (_socketHandler) {
            _socketHandler(socket, handshake);
        }
        Q_EMIT socketConnected(socket, handshake);
    }
}
