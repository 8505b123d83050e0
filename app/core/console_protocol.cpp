/*
 * Turns the daemon's console messages into Decoded values, builds the two messages sent back, and
 * decides whether a socket address may be opened. Text first tries a scanner made for output
 * lines, which gives up on anything unusual; the text is then converted to UTF-8 and read as JSON.
 * Received bytes go to the JSON reader directly. No state is kept between calls, so ConsoleSession
 * can decode its queued messages one by one and act on each result's kind.
 */
#include "console_protocol.h"

#include "json_read.h"
#include "panel_config.h"

#include <QByteArray>

namespace console_protocol {
namespace {

// The first argument as text, "" when there is none.
QString firstArg(const Json& message) {
    // A missing, mistyped or empty "args" gives an empty text, so an event without an argument
    // still keeps its kind.
    const auto args = message.find("args");
    if (args != message.end() && args->is_array() && !args->empty()) {
        return json_read::textForm(args->front());
    }
    return {};
}

ConsoleStats readStats(const QString& text) {
    ConsoleStats stats;
    const QByteArray utf8 = text.toUtf8();
    // The argument is JSON inside a JSON string, hence this second parse. With exceptions turned
    // off, broken text gives a discarded value, which is no object, and the figures stay at their
    // defaults.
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
    // The traffic counters sit one level deeper; without a "network" object both stay 0.
    if (const Json* network = json_read::field(figures, "network");
        network && network->is_object()) {
        stats.rxBytes = json_read::integer(*network, "rx_bytes");
        stats.txBytes = json_read::integer(*network, "tx_bytes");
    }
    return stats;
}

// The heads end with the string's opening quote and the tail begins with its closing one, so what
// lies between them is exactly the escaped text.
constexpr QStringView kOutputHead = u"{\"event\":\"console output\",\"args\":[\"";
constexpr QStringView kInstallHead = u"{\"event\":\"install output\",\"args\":[\"";
constexpr QStringView kTail = u"\"]}";

// Four hex digits at `at`, before `end`; -1 when there are not.
int hex4(QStringView s, qsizetype at, qsizetype end) {
    // The limit is the end of the string, not of the message, so an escape cut short cannot take
    // its digits from the tail.
    if (end - at < 4)
        return -1;
    int value = 0;
    for (qsizetype i = at; i < at + 4; ++i) {
        const char16_t c = s[i].unicode();
        int digit = -1;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        if (digit < 0)
            return -1;
        // For "001b" the value runs 0, 0, 1, then 1 * 16 + 11 = 27, the escape character.
        value = value * 16 + digit;
    }
    return value;
}

} // namespace

// Scans the string once, copying plain stretches whole and translating escapes between them. Any
// doubt returns nullopt, which costs only the slower reading; a wrong guess would show wrong text.
std::optional<Decoded> decodeOutputFrame(QStringView text) {
    qsizetype i = 0;
    if (text.startsWith(kOutputHead))
        i = kOutputHead.size();
    else if (text.startsWith(kInstallHead))
        i = kInstallHead.size();
    else
        return std::nullopt;
    // The daemon's encoder ends every message with a line break.
    qsizetype size = text.size();
    while (size > i && (text[size - 1] == u'\n' || text[size - 1] == u'\r' ||
                        text[size - 1] == u' ' || text[size - 1] == u'\t'))
        --size;
    // The length test keeps one quote from serving as both opening and closing: in a message
    // ending args":["]} the tail would otherwise match the head's own quote.
    if (size < i + kTail.size() || !text.first(size).endsWith(kTail))
        return std::nullopt;
    // The string must close exactly where the tail starts; whatever the reader would reject (or
    // read differently: a quote earlier, raw control characters, broken escapes or surrogates)
    // is left to it.
    const qsizetype end = size - kTail.size();
    Decoded out;
    out.kind = Decoded::Kind::Piece;
    out.piece.reserve(end - i);
    qsizetype run = i; // start of the text not yet copied
    while (i < end) {
        const char16_t c = text[i].unicode();
        if (c == u'"' || c < 0x20 || QChar::isLowSurrogate(c))
            return std::nullopt;
        if (QChar::isHighSurrogate(c)) {
            if (i + 1 >= end || !QChar::isLowSurrogate(text[i + 1].unicode()))
                return std::nullopt;
            // A valid pair stays in the current run and is copied with it later.
            i += 2;
            continue;
        }
        if (c != u'\\') {
            ++i;
            continue;
        }
        out.piece.append(text.sliced(run, i - run));
        // A backslash right before the tail escapes the quote there, so the string does not really
        // end at that point.
        if (i + 1 >= end)
            return std::nullopt;
        switch (text[i + 1].unicode()) {
        case u'"':
            out.piece.append(u'"');
            break;
        case u'\\':
            out.piece.append(u'\\');
            break;
        case u'/':
            out.piece.append(u'/');
            break;
        case u'b':
            out.piece.append(u'\b');
            break;
        case u'f':
            out.piece.append(u'\f');
            break;
        case u'n':
            out.piece.append(u'\n');
            break;
        case u'r':
            out.piece.append(u'\r');
            break;
        case u't':
            out.piece.append(u'\t');
            break;
        case u'u': {
            const int unit = hex4(text, i + 2, end);
            if (unit < 0 || QChar::isLowSurrogate(char32_t(unit)))
                return std::nullopt;
            if (QChar::isHighSurrogate(char32_t(unit))) {
                // Only as the first half of an escaped pair.
                if (end - (i + 6) < 6 || text[i + 6] != u'\\' || text[i + 7] != u'u')
                    return std::nullopt;
                const int low = hex4(text, i + 8, end);
                if (low < 0 || !QChar::isLowSurrogate(char32_t(low)))
                    return std::nullopt;
                out.piece.append(QChar(char16_t(unit)));
                out.piece.append(QChar(char16_t(low)));
                i += 6;
            } else {
                out.piece.append(QChar(char16_t(unit)));
            }
            i += 4; // and the escape's two below
            break;
        }
        default:
            return std::nullopt;
        }
        i += 2;
        // The next run starts behind the escape, so its raw characters are never copied.
        run = i;
    }
    // A line without escapes arrives here with run still at its start and is copied in one piece.
    out.piece.append(text.sliced(run, end - run));
    return out;
}

Decoded decode(QStringView text) {
    if (std::optional<Decoded> fast = decodeOutputFrame(text))
        return std::move(*fast);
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
    // The kind starts as Ignore, so an event name not listed below is passed over without an
    // error.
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
        // A stats event whose argument cannot be read still counts as Stats, with zero figures and
        // an empty state.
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

// The second condition narrows the first: an https panel's ws address is refused even on a
// loopback host, which isAcceptedSocketUrl alone would let pass.
bool socketAllowed(const QUrl& panel, const QUrl& socket) {
    const bool panelSecure = panel.scheme().compare(u"https", Qt::CaseInsensitive) == 0;
    const bool socketPlain = socket.scheme().compare(u"ws", Qt::CaseInsensitive) == 0;
    return panel_config::isAcceptedSocketUrl(socket) && !(panelSecure && socketPlain);
}

QString authMessage(const QString& token) {
    const Json message = {{"event", "auth"}, {"args", Json::array({token.toStdString()})}};
    // By default dump throws on invalid UTF-8; the replace handler puts a replacement character
    // there instead. The indent of -1 keeps the message on one line.
    return QString::fromStdString(message.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// The text is the same on every call, which ConsoleSession relies on to find this message among
// the throttled ones and not queue it twice.
QString sendLogsMessage() {
    return QStringLiteral(R"({"event":"send logs","args":[null]})");
}

} // namespace console_protocol
