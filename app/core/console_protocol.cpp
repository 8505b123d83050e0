#include "console_protocol.h"

#include "json_read.h"
#include "panel_config.h"

#include <QByteArray>

namespace console_protocol {
namespace {

// The first argument as text, "" when there is none.
QString firstArg(const Json& message) {
    const auto args = message.find("args");
    if (args != message.end() && args->is_array() && !args->empty()) {
        return json_read::textForm(args->front());
    }
    return {};
}

ConsoleStats readStats(const QString& text) {
    ConsoleStats stats;
    const QByteArray utf8 = text.toUtf8();
    const Json figures = Json::parse(utf8.begin(), utf8.end(), nullptr, false);
    if (!figures.is_object()) {
        return stats;
    }
    stats.memoryBytes = json_read::integer(figures, "memory_bytes");
    stats.memoryLimitBytes = json_read::integer(figures, "memory_limit_bytes");
    stats.cpuAbsolute = json_read::real(figures, "cpu_absolute");
    stats.uptimeMs = json_read::integer(figures, "uptime");
    stats.diskBytes = json_read::integer(figures, "disk_bytes");
    stats.state = json_read::text(figures, "state");
    if (const Json* network = json_read::field(figures, "network");
        network && network->is_object()) {
        stats.rxBytes = json_read::integer(*network, "rx_bytes");
        stats.txBytes = json_read::integer(*network, "tx_bytes");
    }
    return stats;
}

} // namespace

Decoded decode(QStringView text) {
    return decode(QByteArrayView(text.toUtf8()));
}

Decoded decode(QByteArrayView utf8) {
    // The JSON reader rejects malformed UTF-8 itself, so a broken message is ignored whole.
    const Json message = Json::parse(utf8.begin(), utf8.end(), nullptr, false);
    if (!message.is_object()) {
        return {};
    }
    const auto event = message.find("event");
    if (event == message.end()) {
        return {};
    }
    const QString name = json_read::textForm(*event);
    Decoded decoded;
    if (name == u"auth success") {
        decoded.kind = Decoded::Kind::AuthSuccess;
    } else if (name == u"console output" || name == u"install output") {
        decoded.kind = Decoded::Kind::Piece;
        decoded.piece = firstArg(message);
    } else if (name == u"status") {
        decoded.kind = Decoded::Kind::Status;
        decoded.piece = firstArg(message);
    } else if (name == u"stats") {
        decoded.kind = Decoded::Kind::Stats;
        decoded.stats = readStats(firstArg(message));
    } else if (name == u"token expiring" || name == u"token expired") {
        decoded.kind = Decoded::Kind::RenewToken;
    } else if (name == u"jwt error") {
        decoded.kind = Decoded::Kind::JwtError;
        decoded.piece = firstArg(message);
    } else if (name == u"throttled") {
        decoded.kind = Decoded::Kind::Throttled;
        decoded.piece = firstArg(message);
    } else if (name == u"daemon error") {
        decoded.kind = Decoded::Kind::DaemonError;
        decoded.piece = firstArg(message);
    }
    return decoded;
}

bool socketAllowed(const QUrl& panel, const QUrl& socket) {
    const bool panelSecure = panel.scheme().compare(u"https", Qt::CaseInsensitive) == 0;
    const bool socketPlain = socket.scheme().compare(u"ws", Qt::CaseInsensitive) == 0;
    return panel_config::isAcceptedSocketUrl(socket) && !(panelSecure && socketPlain);
}

QString authMessage(const QString& token) {
    const Json message = {{"event", "auth"}, {"args", Json::array({token.toStdString()})}};
    return QString::fromStdString(message.dump(-1, ' ', false, Json::error_handler_t::replace));
}

QString sendLogsMessage() {
    return QStringLiteral(R"({"event":"send logs","args":[null]})");
}

} // namespace console_protocol
