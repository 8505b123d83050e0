#include "console_protocol.h"

#include "json_read.h"
#include "panel_config.h"

#include <QByteArray>

namespace console_protocol {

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
        const auto args = message.find("args");
        if (args != message.end() && args->is_array() && !args->empty()) {
            decoded.piece = json_read::textForm(args->front());
        }
    } else if (name == u"token expiring" || name == u"token expired" || name == u"jwt error") {
        decoded.kind = Decoded::Kind::RenewToken;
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
