#pragma once

// One server's live console: the socket and everything said on it. Screens show what it emits.
//
// start() asks the panel for credentials and opens the socket, whose first message is "auth".
// Each "auth success" that does not answer a renewed token asks for the recent log ("send logs").
// The panel's console tokens expire while a console is open, so when the daemon warns of that or
// rejects the token the session fetches fresh credentials and authenticates the same socket again;
// one renewal is in flight at a time, and a failed one is tried again on the next warning.
// After close() (or destruction) nothing more is emitted and no socket is kept.

#include "client.h"
#include "console_protocol.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

class ConsoleSession : public QObject {
    Q_OBJECT
public:
    ConsoleSession(VantorApi& api, QString server, QObject* parent = nullptr);
    ~ConsoleSession() override;

    // Fetches credentials and opens the socket. A refused or failed request leaves the session
    // without a socket and says nothing.
    void start();
    void close();

    bool hasSocket() const { return bool(_socket); }
    bool isClosed() const { return _closed; }
    const QString& server() const { return _server; }

    // HTTP, not the socket: commands and power signals go through the panel.
    QCoro::Task<> command(QString line);
    QCoro::Task<> power(QString signal);

Q_SIGNALS:
    // A piece of "console output" or "install output", as sent.
    void output(const QString& piece);
    void statusChanged(const QString& state);
    void statsReceived(const ConsoleStats& stats);

private:
    void listen(std::unique_ptr<ConsoleChannel> socket);
    void onMessage(const console_protocol::Decoded& message);
    void renew();

    VantorApi& _api;
    QString _server;
    std::unique_ptr<ConsoleChannel> _socket;
    bool _started = false;
    bool _closed = false;
    bool _authenticated = false; // an "auth success" has come, and "send logs" has gone
    bool _renewing = false;      // fresh credentials are on their way
    int _reauthPending = 0;      // renewed tokens sent whose "auth success" has not come
};
