#pragma once

// A node on loopback that takes every request and answers it only when the test says: until
// then a transfer to or from it stays under way with nothing moved. Never told, it is a node
// that has gone silent.

#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

class HeldNode {
public:
    HeldNode() {
        QObject::connect(&_server, &QTcpServer::newConnection, &_server, [this] {
            while (QTcpSocket* socket = _server.nextPendingConnection()) {
                socket->setParent(&_server);
                QObject::connect(socket, &QTcpSocket::readyRead, socket,
                                 [socket] { socket->readAll(); });
                _held << socket;
            }
        });
        _server.listen(QHostAddress::LocalHost);
    }
    // `path` with its query, as a signed address carries it.
    QString url(const char* path = "/download/file?token=t1") const {
        return QStringLiteral("http://127.0.0.1:%1%2")
            .arg(_server.serverPort())
            .arg(QLatin1String(path));
    }
    // Sends `response` (status line, headers and body) on every connection taken so far.
    void answer(const QByteArray& response) {
        for (const QPointer<QTcpSocket>& socket : std::as_const(_held))
            if (socket)
                socket->write(response);
    }

private:
    QTcpServer _server;
    QList<QPointer<QTcpSocket>> _held;
};
