#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <QUrl>

// The console socket's messages: what we send, and how an incoming message is read.
namespace console_protocol {

struct Decoded {
    enum class Kind {
        Ignore,      // not JSON, not an object, unknown event, broken UTF-8
        AuthSuccess, // answer with "send logs"
        Piece,       // "console output" or "install output": `piece` holds the text
        RenewToken,  // "token expiring", "token expired" or "jwt error": fetch a new token
    };
    Kind kind = Kind::Ignore;
    QString piece;
};

Decoded decode(QStringView text);
Decoded decode(QByteArrayView utf8);

// Whether a socket address handed out by the panel may be opened: wss, or ws on a loopback
// host, and never ws for a panel reached over https (the token would travel in the clear).
bool socketAllowed(const QUrl& panel, const QUrl& socket);

// Compact JSON, "event" first.
QString authMessage(const QString& token);
QString sendLogsMessage();

} // namespace console_protocol
