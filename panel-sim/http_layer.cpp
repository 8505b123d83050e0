#include "http_layer.h"

#include <QHostAddress>
#include <QNetworkRequest>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketCorsAuthenticator>
#include <QWebSocketServer>

#include <algorithm>

namespace {

// Large enough for any panel request, small enough that a runaway client cannot exhaust memory.
constexpr qsizetype kMaxHeaderBytes = 64 * 1024;
constexpr qsizetype kMaxBodyBytes = 64 * 1024 * 1024;

bool sameName(QByteArrayView a, QByteArrayView b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

QByteArray findHeader(const SimHeaders& headers, QByteArrayView name) {
    for (const auto& [key, value] : headers) {
        if (sameName(key, name)) {
            return value;
        }
    }
    return {};
}

bool containsHeader(const SimHeaders& headers, QByteArrayView name) {
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto& header) { return sameName(header.first, name); });
}

QString formDecode(QByteArray part) {
    part.replace('+', ' ');
    return QString::fromUtf8(QByteArray::fromPercentEncoding(part));
}

QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 202:
        return "Accepted";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 304:
        return "Not Modified";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 409:
        return "Conflict";
    case 413:
        return "Payload Too Large";
    case 419:
        return "Page Expired";
    case 422:
        return "Unprocessable Content";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    default:
        return "Status";
    }
}

bool statusHasBody(int status) {
    return status >= 200 && status != 204 && status != 304;
}

} // namespace

// ---- SimRequest, SimResponse, SimHandshake ----

QByteArray SimRequest::header(QByteArrayView name) const {
    return findHeader(headers, name);
}

bool SimRequest::hasHeader(QByteArrayView name) const {
    return containsHeader(headers, name);
}

QList<QByteArray> SimRequest::headerValues(QByteArrayView name) const {
    QList<QByteArray> values;
    for (const auto& [key, value] : headers) {
        if (sameName(key, name)) {
            values.append(value);
        }
    }
    return values;
}

QStringList SimRequest::segments() const {
    QStringList out;
    const QList<QByteArray> parts = rawPath.split('/');
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (i == 0 && parts[i].isEmpty()) {
            continue;
        }
        out.append(QString::fromUtf8(QByteArray::fromPercentEncoding(parts[i])));
    }
    return out;
}

std::optional<QString> SimRequest::queryValue(const QString& name) const {
    for (const auto& [key, value] : query) {
        if (key == name) {
            return value;
        }
    }
    return std::nullopt;
}

SimResponse SimResponse::json(int status, const nlohmann::ordered_json& body) {
    SimResponse response;
    response.status = status;
    response.body = QByteArray::fromStdString(body.dump());
    response.headers.append({QByteArray("Content-Type"), QByteArray("application/json")});
    return response;
}

SimResponse SimResponse::text(int status, QByteArray body, QByteArray contentType) {
    SimResponse response;
    response.status = status;
    response.body = std::move(body);
    if (!contentType.isEmpty()) {
        response.headers.append({QByteArray("Content-Type"), std::move(contentType)});
    }
    return response;
}

SimResponse SimResponse::empty(int status) {
    SimResponse response;
    response.status = status;
    return response;
}

SimResponse SimResponse::drop() {
    SimResponse response;
    response.fault = Fault::Drop;
    return response;
}

SimResponse SimResponse::hang() {
    SimResponse response;
    response.fault = Fault::Hang;
    return response;
}

SimResponse& SimResponse::withHeader(QByteArray name, QByteArray value) {
    headers.append({std::move(name), std::move(value)});
    return *this;
}

SimResponse& SimResponse::withDelay(int ms) {
    delayMs = ms;
    return *this;
}

QByteArray SimHandshake::header(QByteArrayView name) const {
    return findHeader(headers, name);
}

bool SimHandshake::hasHeader(QByteArrayView name) const {
    return containsHeader(headers, name);
}

// ---- SimHttpLayer ----

struct SimHttpLayer::Connection {
    QTcpSocket* socket = nullptr; // child of the layer
    QByteArray buffer;
    bool busy = false;    // a request is being answered; later ones wait in the buffer
    bool stalled = false; // a request will never be answered
};

SimHttpLayer::SimHttpLayer(QObject* parent)
    : QObject(parent),
      server_(std::make_unique<QTcpServer>()),
      sockets_(std::make_unique<QWebSocketServer>(QStringLiteral("panel-sim"),
                                                  QWebSocketServer::NonSecureMode)) {
    connect(server_.get(), &QTcpServer::newConnection, this, &SimHttpLayer::onNewConnection);
    connect(sockets_.get(), &QWebSocketServer::newConnection, this, &SimHttpLayer::onNewSocket);
    connect(sockets_.get(), &QWebSocketServer::originAuthenticationRequired, this,
            [this](QWebSocketCorsAuthenticator* authenticator) {
                if (!originCheck_ || originCheck_(authenticator->origin())) {
                    return;
                }
                authenticator->setAllowed(false);
                SimHandshake refused;
                refused.origin = authenticator->origin();
                refused.accepted = false;
                handshakes_.append(refused);
            });
}

SimHttpLayer::~SimHttpLayer() {
    closeConnections();
}

quint16 SimHttpLayer::listen(quint16 httpPort, quint16 socketPort) {
    if (!server_->isListening() && !server_->listen(QHostAddress::LocalHost, httpPort)) {
        return 0;
    }
    if (!sockets_->isListening() && !sockets_->listen(QHostAddress::LocalHost, socketPort)) {
        server_->close();
        return 0;
    }
    return server_->serverPort();
}

QUrl SimHttpLayer::url() const {
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(server_->serverPort());
    return url;
}

QUrl SimHttpLayer::socketBaseUrl() const {
    QUrl url;
    url.setScheme(QStringLiteral("ws"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(sockets_->serverPort());
    return url;
}

quint16 SimHttpLayer::socketPort() const {
    return sockets_->serverPort();
}

void SimHttpLayer::setHandler(Handler handler) {
    handler_ = std::move(handler);
}

void SimHttpLayer::setGlobalDelay(int ms) {
    globalDelayMs_ = ms;
}

void SimHttpLayer::setOriginCheck(OriginCheck check) {
    originCheck_ = std::move(check);
}

void SimHttpLayer::setSocketHandler(SocketHandler handler) {
    socketHandler_ = std::move(handler);
}

void SimHttpLayer::closeConnections() {
    auto open = std::move(connections_);
    connections_.clear();
    for (auto& connection : open) {
        connection->socket->disconnect(this);
        connection->socket->abort();
        connection->socket->deleteLater();
    }
    const auto children = findChildren<QWebSocket*>(Qt::FindDirectChildrenOnly);
    for (QWebSocket* socket : children) {
        socket->abort();
        socket->deleteLater();
    }
}

void SimHttpLayer::onNewConnection() {
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
        socket->setParent(this);
        auto connection = std::make_unique<Connection>();
        connection->socket = socket;
        Connection* raw = connection.get();
        connections_.push_back(std::move(connection));
        connect(socket, &QTcpSocket::readyRead, this, [this, raw] {
            raw->buffer += raw->socket->readAll();
            process(raw);
        });
        connect(socket, &QTcpSocket::disconnected, this, [this, raw] { forget(raw); });
    }
}

void SimHttpLayer::forget(Connection* connection) {
    const auto it = std::find_if(connections_.begin(), connections_.end(),
                                 [&](const auto& c) { return c.get() == connection; });
    if (it == connections_.end()) {
        return;
    }
    QTcpSocket* socket = connection->socket;
    socket->disconnect(this);
    connections_.erase(it);
    // Written data still goes out: the socket goes away once it has closed.
    if (socket->state() == QAbstractSocket::UnconnectedState) {
        socket->deleteLater();
    } else {
        connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void SimHttpLayer::failAndClose(Connection* connection, int status) {
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) +
                     "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    QTcpSocket* socket = connection->socket;
    forget(connection);
    socket->write(out);
    socket->disconnectFromHost();
}

void SimHttpLayer::process(Connection* connection) {
    while (!connection->busy && !connection->stalled) {
        const qsizetype end = connection->buffer.indexOf("\r\n\r\n");
        if (end < 0) {
            if (connection->buffer.size() > kMaxHeaderBytes) {
                failAndClose(connection, 431);
            }
            return;
        }
        if (end > kMaxHeaderBytes) {
            failAndClose(connection, 431);
            return;
        }
        const QList<QByteArray> lines = connection->buffer.left(end).split('\n');
        const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
        if (requestLine.size() != 3 || requestLine[0].isEmpty() ||
            !requestLine[1].startsWith('/') || !requestLine[2].startsWith("HTTP/1.")) {
            failAndClose(connection, 400);
            return;
        }

        SimRequest request;
        request.method = requestLine[0];
        request.version = requestLine[2];
        const QByteArray target = requestLine[1];
        const qsizetype question = target.indexOf('?');
        request.rawPath = question < 0 ? target : target.left(question);
        request.rawQuery = question < 0 ? QByteArray() : target.mid(question + 1);
        request.path = QString::fromUtf8(QByteArray::fromPercentEncoding(request.rawPath));
        if (!request.rawQuery.isEmpty()) {
            for (const QByteArray& item : request.rawQuery.split('&')) {
                const qsizetype eq = item.indexOf('=');
                request.query.append({formDecode(eq < 0 ? item : item.left(eq)),
                                      eq < 0 ? QString() : formDecode(item.mid(eq + 1))});
            }
        }

        qint64 contentLength = 0;
        bool haveLength = false;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            if (line.isEmpty()) {
                continue;
            }
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0) {
                failAndClose(connection, 400);
                return;
            }
            QByteArray name = line.left(colon).trimmed();
            QByteArray value = line.mid(colon + 1).trimmed();
            if (sameName(name, "Content-Length")) {
                bool ok = false;
                const qint64 length = value.toLongLong(&ok);
                if (!ok || length < 0 || (haveLength && length != contentLength)) {
                    failAndClose(connection, 400);
                    return;
                }
                contentLength = length;
                haveLength = true;
            } else if (sameName(name, "Transfer-Encoding")) {
                failAndClose(connection, 501);
                return;
            } else if (sameName(name, "Cookie")) {
                for (const QByteArray& pair : value.split(';')) {
                    const QByteArray trimmed = pair.trimmed();
                    const qsizetype eq = trimmed.indexOf('=');
                    if (eq > 0) {
                        request.cookies.insert(trimmed.left(eq), trimmed.mid(eq + 1));
                    }
                }
            }
            request.headers.append({std::move(name), std::move(value)});
        }
        if (contentLength > kMaxBodyBytes) {
            failAndClose(connection, 413);
            return;
        }
        const qsizetype bodyStart = end + 4;
        if (connection->buffer.size() - bodyStart < contentLength) {
            return; // wait for the rest of the body
        }
        request.body = connection->buffer.mid(bodyStart, contentLength);
        connection->buffer.remove(0, bodyStart + contentLength);

        requests_.append(request);
        Q_EMIT requestReceived(request);
        SimResponse response = handler_ ? handler_(request) : SimResponse::empty(404);
        // The handler may have closed every connection.
        if (std::none_of(connections_.begin(), connections_.end(),
                         [&](const auto& c) { return c.get() == connection; })) {
            return;
        }
        respond(connection, request, std::move(response));
        // A dropped or closing answer has forgotten the connection.
        if (std::none_of(connections_.begin(), connections_.end(),
                         [&](const auto& c) { return c.get() == connection; })) {
            return;
        }
    }
}

void SimHttpLayer::respond(Connection* connection, const SimRequest& request,
                           SimResponse response) {
    if (response.fault == SimResponse::Fault::Hang) {
        connection->stalled = true;
        return;
    }
    const int delay = std::max(0, globalDelayMs_ + response.delayMs);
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
        const auto it = std::find_if(connections_.begin(), connections_.end(),
                                     [&](const auto& c) { return c->socket == socket; });
        if (it == connections_.end()) {
            return;
        }
        Connection* connection = it->get();
        connection->busy = false;
        writeResponse(connection, request, response);
        if (std::any_of(connections_.begin(), connections_.end(),
                        [&](const auto& c) { return c.get() == connection; })) {
            process(connection);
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
    const bool close =
        connectionHeader.contains("close") || (http10 && !connectionHeader.contains("keep-alive"));

    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' +
                     reasonPhrase(response.status) + "\r\n";
    for (const auto& [name, value] : response.headers) {
        if (sameName(name, "Content-Length") || sameName(name, "Connection")) {
            continue;
        }
        out += name + ": " + value + "\r\n";
    }
    const bool withBody = statusHasBody(response.status);
    if (withBody) {
        out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    }
    out += close ? "Connection: close\r\n\r\n" : "Connection: keep-alive\r\n\r\n";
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
    while (QWebSocket* socket = sockets_->nextPendingConnection()) {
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
        handshakes_.append(handshake);
        if (socketHandler_) {
            socketHandler_(socket, handshake);
        }
        Q_EMIT socketConnected(socket, handshake);
    }
}
