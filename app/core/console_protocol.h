#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <QUrl>
#include <QtGlobal>

#include <optional>

// The console socket's messages: what we send, and how an incoming message is read.
// The figures of a "stats" event. Its argument is a JSON text of its own; a key that is
// missing or of the wrong kind reads as 0 (or "").
struct ConsoleStats {
    qint64 memoryBytes = 0;
    qint64 memoryLimitBytes = 0;
    double cpuAbsolute = 0; // percent of one core; can exceed 100
    qint64 rxBytes = 0;
    qint64 txBytes = 0;
    qint64 uptimeMs = 0;
    qint64 diskBytes = 0;
    QString state;
};

namespace console_protocol {

struct Decoded {
    enum class Kind {
        Ignore,      // not JSON, not an object, unknown event, broken UTF-8
        AuthSuccess, // answer with "send logs"
        Piece,       // "console output" or "install output": `piece` holds the text
        RenewToken,  // "token expiring" or "token expired": fetch a new token
        JwtError,    // "jwt error": the daemon rejected or no longer accepts the token; `piece`
                     // holds its reason
        Throttled,   // "throttled": the daemon dropped our message; `piece` names its event
        DaemonError, // "daemon error": `piece` holds the daemon's message
        Status,      // "status": `piece` holds the power state ("running", "offline", ...)
        Stats,       // "stats": `stats` holds the figures
    };
    Kind kind = Kind::Ignore;
    QString piece;
    ConsoleStats stats;
};

// A text message takes a short cut for the daemon's most frequent, fixed-shape message (one
// output line, as a daemon writes it); anything else goes through the JSON reader.
Decoded decode(QStringView text);
// Always through the JSON reader.
Decoded decode(QByteArrayView utf8);
// The short cut alone: exactly {"event":"console output"|"install output","args":["…"]}, compact,
// with a well-formed string; nullopt for anything else, which the JSON reader then reads. What it
// returns is what the reader would return for the same text.
std::optional<Decoded> decodeOutputFrame(QStringView text);

// Whether a socket address handed out by the panel may be opened: wss, or ws on a loopback
// host, and never ws for a panel reached over https (the token would travel in the clear).
bool socketAllowed(const QUrl& panel, const QUrl& socket);

// Compact JSON, "event" first.
QString authMessage(const QString& token);
QString sendLogsMessage();

} // namespace console_protocol
