#include "console_session.h"

#include "task.h"

ConsoleSession::ConsoleSession(VantorApi& api, QString server, QObject* parent)
    : QObject(parent), _api(api), _server(std::move(server)) {}

ConsoleSession::~ConsoleSession() {
    close();
}

void ConsoleSession::start() {
    if (_started || _closed)
        return;
    _started = true;
    // A socket that arrives after the session has gone is destroyed with the task's result,
    // which closes it unread.
    runTask(
        this, _api.console(_server),
        [this](std::unique_ptr<ConsoleChannel> socket) {
            if (_closed || !socket)
                return; // closed meanwhile: the socket closes as it goes out of scope
            listen(std::move(socket));
        },
        task::ignoreFailure); // no console: the pane keeps waiting
}

void ConsoleSession::close() {
    _closed = true;
    if (_socket) {
        _socket->close();
        _socket.reset();
    }
}

QCoro::Task<> ConsoleSession::command(QString line) {
    return _api.command(_server, std::move(line));
}

QCoro::Task<> ConsoleSession::power(QString signal) {
    return _api.power(_server, std::move(signal));
}

void ConsoleSession::listen(std::unique_ptr<ConsoleChannel> socket) {
    _socket = std::move(socket);
    connect(_socket.get(), &ConsoleChannel::textReceived, this, [this](const QString& text) {
        onMessage(console_protocol::decode(QStringView(text)));
    });
    connect(_socket.get(), &ConsoleChannel::bytesReceived, this,
            [this](const QByteArray& bytes) { onMessage(console_protocol::decode(bytes)); });
}

void ConsoleSession::onMessage(const console_protocol::Decoded& message) {
    if (_closed || !_socket)
        return;
    using Kind = console_protocol::Decoded::Kind;
    switch (message.kind) {
    case Kind::Piece:
        Q_EMIT output(message.piece);
        break;
    case Kind::AuthSuccess: {
        // The answer to a renewed token asks for nothing: the log has been shown already, and
        // asking again would print it a second time.
        const bool renewal = _reauthPending > 0;
        if (renewal)
            --_reauthPending;
        if (!_authenticated || !renewal)
            _socket->sendText(console_protocol::sendLogsMessage());
        _authenticated = true;
        break;
    }
    case Kind::RenewToken:
        renew();
        break;
    case Kind::Status:
        Q_EMIT statusChanged(message.piece);
        break;
    case Kind::Stats:
        Q_EMIT statsReceived(message.stats);
        break;
    case Kind::Ignore:
        break;
    }
}

void ConsoleSession::renew() {
    if (_renewing)
        return;
    _renewing = true;
    runTask(
        this, _api.consoleCredentials(_server),
        [this](const ConsoleCredentials& fresh) {
            _renewing = false;
            if (!_socket || fresh.token.isEmpty())
                return;
            ++_reauthPending;
            _socket->sendText(console_protocol::authMessage(fresh.token));
        },
        [this](const std::exception_ptr&) {
            _renewing = false; // the next warning or rejection tries again
        });
}
