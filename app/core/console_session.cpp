#include "console_session.h"

#include "task.h"
#include "turn_budget.h"

#include <QRandomGenerator>

#include <algorithm>
#include <cmath>

ConsoleSession::ConsoleSession(VantorApi& api, QString server, QObject* parent)
    : QObject(parent), _api(api), _server(std::move(server)) {
    for (QTimer* t : {&_retryTimer, &_renewTimer, &_throttleTimer, &_seamTimer, &_drainTimer})
        t->setSingleShot(true);
    _drainTimer.setInterval(0);
    _drainTimer.setObjectName(QStringLiteral("consoleDrain"));
    connect(&_drainTimer, &QTimer::timeout, this, &ConsoleSession::drain);
    connect(&_retryTimer, &QTimer::timeout, this, &ConsoleSession::connectNow);
    connect(&_renewTimer, &QTimer::timeout, this, &ConsoleSession::fetchRenewal);
    connect(&_seamTimer, &QTimer::timeout, this, &ConsoleSession::endReplay);
    connect(&_throttleTimer, &QTimer::timeout, this, [this] {
        const QStringList again = std::exchange(_throttled, {});
        for (const QString& message : again)
            send(message);
    });
}

ConsoleSession::~ConsoleSession() {
    close();
}

void ConsoleSession::start() {
    if (_started || _closed)
        return;
    _started = true;
    connectNow();
}

void ConsoleSession::replayLog() {
    if (_closed || !_socket || !_authenticated)
        return; // the first acceptance asks for it anyway
    endReplay();
    _seam.clear();
    _seam.beginReplay();
    _seamTimer.start(_timing.seamQuietMs);
    send(console_protocol::sendLogsMessage());
}

void ConsoleSession::retry() {
    if (_closed || _connection.phase != ConsoleConnection::Phase::Failed)
        return;
    _attempt = 0;
    _rejections = 0;
    _renewFailures = 0;
    connectNow();
}

void ConsoleSession::close() {
    _closed = true;
    for (QTimer* t : {&_retryTimer, &_renewTimer, &_throttleTimer, &_seamTimer, &_drainTimer})
        t->stop();
    _incoming.clear();
    ++_generation; // whatever is still on its way belongs to no socket of ours
    if (_socket) {
        _socket->close();
        _socket.reset();
    }
}

void ConsoleSession::setConnection(ConsoleConnection::Phase phase, QString reason, int retryInMs) {
    _connection = ConsoleConnection{phase, retryInMs, std::move(reason)};
    Q_EMIT connectionChanged(_connection);
}

int ConsoleSession::backoff(int step) const {
    const double base = std::min<double>(_timing.maxRetryMs,
                                         _timing.firstRetryMs * std::pow(2.0, std::min(step, 20)));
    const double spread =
        (QRandomGenerator::global()->generateDouble() * 2.0 - 1.0) * _timing.jitter;
    return std::max(0, int(base * (1.0 + spread)));
}

void ConsoleSession::connectNow() {
    if (_closed)
        return;
    dropSocket();
    setConnection(ConsoleConnection::Phase::Connecting);
    const quint64 generation = ++_generation;
    // A socket that arrives after the session has gone, or for an attempt given up, is destroyed
    // with the task's result, which closes it unread.
    runTask(
        this, _api.console(_server),
        [this, generation](std::unique_ptr<ConsoleChannel> socket) {
            if (_closed || generation != _generation)
                return;
            if (!socket) {
                fail(QStringLiteral("the panel gave no console address for this server"));
                return;
            }
            listen(std::move(socket));
        },
        [this, generation](const std::exception_ptr& error) {
            if (_closed || generation != _generation)
                return;
            reconnectLater(cleanErr(error));
        });
}

void ConsoleSession::listen(std::unique_ptr<ConsoleChannel> socket) {
    _socket = std::move(socket);
    _authenticated = false;
    _reauthPending = 0;
    _tokensInFlight = 1; // the first "auth" went out with the socket
    _renewing = false;
    _renewTimer.stop();
    _throttled.clear();
    const quint64 generation = _generation;
    ConsoleChannel* raw = _socket.get();
    // The socket emits every message of a read at once: they wait here, unread, and are read a
    // slice at a time. The end waits behind the messages that came before it.
    connect(raw, &ConsoleChannel::textReceived, this, [this](const QString& text) {
        enqueue(Incoming{Incoming::Kind::Text, false, text, {}});
    });
    connect(raw, &ConsoleChannel::bytesReceived, this, [this](const QByteArray& bytes) {
        enqueue(Incoming{Incoming::Kind::Bytes, false, {}, bytes});
    });
    connect(raw, &ConsoleChannel::ended, this,
            [this, generation](const QString& reason, bool refused) {
                if (generation == _generation)
                    enqueue(Incoming{Incoming::Kind::Ended, refused, reason, {}});
            });
}

void ConsoleSession::enqueue(Incoming incoming) {
    _incoming.push_back(std::move(incoming));
    if (!_drainTimer.isActive())
        _drainTimer.start();
    if (!_readsHeld && queued() > kQueueHigh && _socket) {
        _readsHeld = true;
        _socket->holdReads(true);
    }
}

void ConsoleSession::drain() {
    QElapsedTimer clock;
    clock.start();
    // Shared with the pane that shows what is read here: the turn stays short either way.
    const qint64 slice = std::min(qint64(_timing.sliceMs) * 1'000'000, turn_budget::remainingNs());
    bool first = true;
    while (!_incoming.empty() && !_closed) {
        if (!std::exchange(first, false) && clock.nsecsElapsed() >= slice)
            break;
        Incoming next = std::move(_incoming.front());
        _incoming.pop_front();
        switch (next.kind) {
        case Incoming::Kind::Text:
            onMessage(console_protocol::decode(QStringView(next.text)));
            break;
        case Incoming::Kind::Bytes:
            onMessage(console_protocol::decode(next.bytes));
            break;
        case Incoming::Kind::Ended:
            onEnded(next.text, next.refused);
            break;
        }
    }
    turn_budget::spend(clock.nsecsElapsed());
    if (_closed)
        return;
    if (!_incoming.empty())
        _drainTimer.start();
    if (_readsHeld && queued() < kQueueLow && _socket) {
        _readsHeld = false;
        _socket->holdReads(false);
    }
}

void ConsoleSession::dropSocket() {
    if (!_socket)
        return;
    _socket->close();
    // Possibly inside one of its own signals: it goes once that has returned.
    _socket.release()->deleteLater();
    // What is still queued came from that socket.
    _incoming.clear();
    _drainTimer.stop();
    _readsHeld = false;
    _renewTimer.stop();
    _throttleTimer.stop();
    _throttled.clear();
}

void ConsoleSession::onEnded(const QString& reason, bool refused) {
    if (_closed)
        return;
    if (refused) {
        fail(QStringLiteral("this node refused the connection"));
        return;
    }
    if (_authenticated && _authenticatedFor.elapsed() >= _timing.stableMs)
        _attempt = 0;
    reconnectLater(reason);
}

void ConsoleSession::reconnectLater(const QString& reason) {
    dropSocket();
    endReplay();
    const int wait = backoff(_attempt++);
    setConnection(ConsoleConnection::Phase::Reconnecting, reason, wait);
    _retryTimer.start(wait);
}

void ConsoleSession::fail(const QString& reason) {
    ++_generation;
    dropSocket();
    endReplay();
    _retryTimer.stop();
    setConnection(ConsoleConnection::Phase::Failed, reason);
}

void ConsoleSession::send(const QString& message) {
    if (_socket)
        _socket->sendText(message);
}

void ConsoleSession::onMessage(const console_protocol::Decoded& message) {
    if (_closed || !_socket)
        return;
    using Kind = console_protocol::Decoded::Kind;
    switch (message.kind) {
    case Kind::Piece:
        piece(message.piece);
        break;
    case Kind::AuthSuccess: {
        _tokensInFlight = std::max(0, _tokensInFlight - 1);
        _rejections = 0;
        _renewFailures = 0;
        // The answer to a renewed token asks for nothing: the log has been shown already, and
        // asking again would print it a second time.
        const bool renewal = _reauthPending > 0;
        if (renewal)
            --_reauthPending;
        if (!_authenticated) {
            // Live output starts now and the replay follows a round trip later, repeating it;
            // on a socket that replaces a dropped one the replay also repeats what was shown
            // before the drop. The seam places each line once.
            endReplay();
            _seam.beginReplay();
            // The replay comes a round trip after the request; a server that talks all the time
            // never falls quiet, so waiting for it to begin is bounded from here.
            _seamTimer.start(_timing.seamQuietMs);
        }
        if (!_authenticated || !renewal)
            send(console_protocol::sendLogsMessage());
        if (!_authenticated) {
            _authenticated = true;
            _authenticatedFor.start();
            setConnection(ConsoleConnection::Phase::Connected);
        }
        break;
    }
    case Kind::RenewToken:
        renew();
        break;
    case Kind::JwtError:
        // While a token of ours is unanswered, this is its answer. Otherwise the accepted token
        // has expired, and the daemon says so in place of every event.
        if (_tokensInFlight > 0) {
            --_tokensInFlight;
            // _reauthPending stays: this may be an expired token's answer to an event, crossing
            // a renewal still unanswered, whose acceptance must not ask for the log again.
            if (++_rejections >= kMaxRejections) {
                const QString why =
                    message.piece.isEmpty() ? QStringLiteral("no reason given") : message.piece;
                fail(QStringLiteral("the node rejects the console login (%1)").arg(why));
                return;
            }
        }
        renew();
        break;
    case Kind::Throttled:
        // The daemon dropped one of our messages; the limit frees a slot every few seconds.
        if (message.piece == u"auth" && !_lastAuth.isEmpty()) {
            if (!_throttled.contains(_lastAuth))
                _throttled.append(_lastAuth);
        } else if (message.piece == u"send logs") {
            if (!_throttled.contains(console_protocol::sendLogsMessage()))
                _throttled.append(console_protocol::sendLogsMessage());
        }
        if (!_throttled.isEmpty() && !_throttleTimer.isActive())
            _throttleTimer.start(_timing.throttleWaitMs);
        break;
    case Kind::DaemonError:
        Q_EMIT notice(message.piece);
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

void ConsoleSession::piece(const QString& piece) {
    Q_EMIT outputReceived(piece);
    if (_closed)
        return;
    if (_seam.passesStraight()) {
        _seam.shown(piece);
        Q_EMIT output(piece);
        return;
    }
    const QStringList lines = _seam.take(piece);
    // Held lines go out once nothing has come for a while; before the replay has begun, at the
    // bound set when it was asked for.
    if (!_seam.holding())
        _seamTimer.stop();
    else if (!_seam.awaiting())
        _seamTimer.start(_timing.seamQuietMs);
    for (const QString& line : lines) {
        Q_EMIT output(line);
        if (_closed)
            return;
    }
}

void ConsoleSession::endReplay() {
    _seamTimer.stop();
    const QStringList held = _seam.finish();
    for (const QString& line : held) {
        Q_EMIT output(line);
        if (_closed)
            return;
    }
}

void ConsoleSession::renew() {
    if (_renewing || _renewTimer.isActive() || !_socket)
        return;
    // The first renewal goes at once; each further one after a rejection or a failed request
    // waits longer.
    const int step = std::max(_rejections - 1, _renewFailures);
    if (step <= 0) {
        fetchRenewal();
        return;
    }
    _renewTimer.start(backoff(step - 1));
}

void ConsoleSession::fetchRenewal() {
    if (_renewing || !_socket || _closed)
        return;
    _renewing = true;
    const quint64 generation = _generation;
    runTask(
        this, _api.consoleCredentials(_server),
        [this, generation](const ConsoleCredentials& fresh) {
            if (generation != _generation)
                return;
            _renewing = false;
            if (!_socket || fresh.token.isEmpty())
                return;
            ++_reauthPending;
            ++_tokensInFlight;
            _lastAuth = console_protocol::authMessage(fresh.token);
            send(_lastAuth);
        },
        [this, generation](const std::exception_ptr&) {
            if (generation != _generation)
                return;
            _renewing = false;
            // Tried again after a wait, also when the daemon goes quiet (an expired token
            // silences an idle console).
            ++_renewFailures;
            if (_socket && !_renewTimer.isActive())
                _renewTimer.start(backoff(_renewFailures - 1));
        });
}
