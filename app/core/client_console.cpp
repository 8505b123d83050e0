// The console socket: the credentials the panel hands out, the checks on its address, and the
// channel that carries the daemon's frames.

#include "client.h"

#include "answer.h"
#include "console_protocol.h"
#include "errors.h"
#include "json_read.h"
#include "requests.h"
#include "transport.h"

#include <QWebSocket>

using requests::get;
using requests::serverPath;

ConsoleChannel::ConsoleChannel(std::unique_ptr<QWebSocket> socket, QObject* parent)
    : QObject(parent), _socket(std::move(socket)) {
    // Read in slices: a flood of output is then taken in over many turns of the event loop, not
    // in one long stretch that freezes the window; the rest waits in the connection.
    _socket->setReadBufferSize(kReadSlice);
    connect(_socket.get(), &QWebSocket::connected, this, [this] {
        _open = true;
        const QStringList pending = std::exchange(_pending, {});
        for (const QString& message : pending) {
            _socket->sendTextMessage(message);
        }
        Q_EMIT opened();
    });
    connect(_socket.get(), qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
            [this](QAbstractSocket::SocketError error) {
                // The end of an open connection comes with disconnected(), which carries the close
                // code and the node's reason.
                if (error == QAbstractSocket::RemoteHostClosedError && _open)
                    return;
                // The only sign of a refused upgrade is the status in the error text.
                const QString text = _socket->errorString();
                const bool refused = !_open && text.contains(QLatin1String("status code: 403"));
                end(text, refused);
            });
    connect(_socket.get(), &QWebSocket::disconnected, this, [this] {
        const auto code = _socket->closeCode();
        QString reason = _socket->closeReason();
        if (reason.isEmpty())
            reason = code == QWebSocketProtocol::CloseCodeNormal
                         ? QStringLiteral("the node closed the connection")
                         : QStringLiteral("connection lost (%1)").arg(int(code));
        end(reason, false);
    });
    connect(_socket.get(), &QWebSocket::textMessageReceived, this, &ConsoleChannel::textReceived);
    connect(_socket.get(), &QWebSocket::binaryMessageReceived, this,
            &ConsoleChannel::bytesReceived);
}

ConsoleChannel::~ConsoleChannel() {
    close();
}

void ConsoleChannel::holdReads(bool hold) {
    _socket->setReadBufferSize(hold ? kHeldReadSlice : kReadSlice);
}

void ConsoleChannel::sendText(const QString& message) {
    if (_closed) {
        return;
    }
    if (_open) {
        _socket->sendTextMessage(message);
    } else {
        _pending.append(message);
    }
}

void ConsoleChannel::end(const QString& reason, bool refused) {
    _open = false;
    if (_ended || _closed) {
        return;
    }
    _ended = true;
    Q_EMIT ended(reason, refused);
}

void ConsoleChannel::close() {
    if (_closed) {
        return;
    }
    _closed = true;
    _open = false;
    _pending.clear();
    _socket->disconnect(this);
    if (_socket->state() == QAbstractSocket::ConnectedState) {
        _socket->close();
    } else {
        _socket->abort(); // still connecting: there is no one to say goodbye to
    }
}

QCoro::Task<ConsoleCredentials> VantorApi::consoleCredentials(QString server) {
    PanelRequest request = get(serverPath(server, "/websocket"));
    const Json body = co_await _call(std::move(request));
    ConsoleCredentials credentials;
    const Json* data = json_read::field(body, "data");
    if (data == nullptr) {
        co_return credentials;
    }
    if (!data->is_object()) {
        json_read::throwTypeError(QStringLiteral("\"data\" of the console credentials"), *data);
    }
    if (const Json* token = json_read::field(*data, "token")) {
        credentials.token = json_read::textForm(*token);
    }
    if (const Json* socket = json_read::field(*data, "socket")) {
        credentials.socket = json_read::textForm(*socket);
    }
    co_return credentials;
}

QCoro::Task<std::unique_ptr<ConsoleChannel>> VantorApi::console(QString server) {
    const ConsoleCredentials credentials = co_await consoleCredentials(server);
    if (credentials.token.isEmpty() || credentials.socket.isEmpty()) {
        co_return std::unique_ptr<ConsoleChannel>();
    }
    const QUrl url(credentials.socket, QUrl::StrictMode);
    if (!url.isValid()) {
        throw PanelError(QStringLiteral("The panel handed out a console address that is not "
                                        "valid."));
    }
    if (url.host().isEmpty()) {
        co_return std::unique_ptr<ConsoleChannel>();
    }
    if (!console_protocol::socketAllowed(_baseUrl, url)) {
        throw PanelError(QStringLiteral("The panel handed out a console address that is not "
                                        "secure; the console was not opened."));
    }
    // The console daemon checks Origin against the panel; nothing else is added.
    auto socket = std::make_unique<QWebSocket>(_baseUrl.toString(QUrl::FullyEncoded));
    std::unique_ptr<ConsoleChannel> channel(new ConsoleChannel(std::move(socket)));
    channel->_socket->open(url);
    channel->sendText(console_protocol::authMessage(credentials.token));
    co_return channel;
}
