/*
 * Turns a panel answer into a JSON object or a thrown PanelError, and escapes text for use in
 * request addresses. Callers first pass the answer to _json and then hand the resulting body to
 * _ok, which takes its message from _err and, for a 429, adds the wait worked out by
 * retryAfterSeconds and worded by retryText. The two escaping functions share one set of unescaped
 * characters and differ in how they treat spaces and dots-only values. Nothing here keeps state
 * between calls.
 */
#include "answer.h"

#include "errors.h"
#include "json_read.h"

#include <algorithm>
#include <optional>

namespace answer {

Json _json(const PanelAnswer& response) {
    if (response.json) {
        // A tree that was already decoded is final: if it is an array or a scalar, the raw body is
        // not parsed as a second chance.
        return response.json->is_object() ? *response.json : Json::object();
    }
    if (response.body.isEmpty()) {
        return Json::object();
    }
    // With exceptions turned off, malformed text yields a discarded value, which is not an object
    // and so ends as the empty one below.
    Json parsed = Json::parse(response.body.cbegin(), response.body.cend(), nullptr, false);
    // Two returns, not a conditional expression: that would copy the whole tree.
    if (!parsed.is_object())
        return Json::object();
    return parsed;
}

void _ok(const PanelAnswer& response, const Json& body) {
    if (response.status < 300) {
        return;
    }
    QString message = _err(body, response.status);
    if (response.status == 429 && !response.retryAfter.isEmpty()) {
        const auto wait = retryAfterSeconds(response.retryAfter, QDateTime::currentDateTimeUtc());
        // A wait of zero, which is also what a date in the past gives, adds nothing, so the user
        // never reads "Try again in 0 seconds."
        if (wait && *wait > 0) {
            message += QLatin1Char(' ') + retryText(*wait);
        }
    }
    throw PanelError(message);
}

std::optional<qint64> retryAfterSeconds(const QByteArray& value, const QDateTime& nowUtc) {
    const QByteArray trimmed = value.trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    // A sign or a decimal point clears this flag, so "-5" is tried as a date and ends as no value.
    bool digits = true;
    for (const char c : trimmed) {
        digits = digits && c >= '0' && c <= '9';
    }
    if (digits) {
        bool ok = false;
        const qint64 seconds = trimmed.toLongLong(&ok);
        // A run of digits too long for 64 bits fails the conversion and counts as unreadable.
        return ok ? std::optional<qint64>(seconds) : std::nullopt;
    }
    // An HTTP date is always in GMT, which Qt's RFC 2822 reading wants as an offset.
    QString date = QString::fromLatin1(trimmed);
    if (date.endsWith(QLatin1String(" GMT")))
        date = date.chopped(4) + QStringLiteral(" +0000");
    const QDateTime at = QDateTime::fromString(date, Qt::RFC2822Date);
    if (!at.isValid()) {
        return std::nullopt;
    }
    return std::max<qint64>(0, nowUtc.secsTo(at));
}

QString retryText(qint64 seconds) {
    const auto unit = [](qint64 n, const char* one, const char* many) {
        return QString::number(n) + QLatin1Char(' ') + QLatin1String(n == 1 ? one : many);
    };
    QString wait;
    if (seconds < 60) {
        wait = unit(seconds, "second", "seconds");
    } else {
        // Minutes are the largest unit: 3661 gives 61 minutes 1 second, and 120 leaves no
        // remainder, so the seconds are dropped.
        wait = unit(seconds / 60, "minute", "minutes");
        if (seconds % 60 != 0) {
            wait += QLatin1Char(' ') + unit(seconds % 60, "second", "seconds");
        }
    }
    return QStringLiteral("Try again in ") + wait + QLatin1Char('.');
}

namespace {

QString firstMessage(const Json& body, int status) {
    // A blank text is no message: the next source is tried, and at worst the status is named.
    const auto said = [](const Json& value) -> std::optional<QString> {
        QString text = json_read::textForm(value);
        if (text.trimmed().isEmpty())
            return std::nullopt;
        return text;
    };
    if (body.is_object()) {
        const auto errors = body.find("errors");
        if (errors != body.end()) {
            if (errors->is_array() && !errors->empty() && errors->front().is_object()) {
                if (const Json* detail = json_read::field(errors->front(), "detail")) {
                    if (auto text = said(*detail))
                        return *text;
                }
            }
            if (errors->is_object() && !errors->empty()) {
                // The JSON type keeps insertion order, so this is the field the panel wrote first.
                // {"name":["Too short","Taken"]} gives "Too short".
                const Json& first = errors->begin().value();
                if (auto text = said(first.is_array() && !first.empty() ? first.front() : first))
                    return *text;
            }
        }
        if (const Json* message = json_read::field(body, "message")) {
            if (auto text = said(*message))
                return *text;
        }
    }
    return QStringLiteral("HTTP ") + QString::number(status);
}

// The framework's word for a missing permission names neither the permission nor the user.
QString plainRefusal(QString text, int status) {
    // Only this exact text is replaced; a 403 with any other message keeps the panel's wording.
    if (status == 403 && text == QLatin1String("This action is unauthorized."))
        return QStringLiteral("You don't have permission to do this.");
    return text;
}

} // namespace

QString _err(const Json& body, int status) {
    return plainRefusal(firstMessage(body, status), status);
}

bool announcesJson(const QByteArray& contentType) {
    const qsizetype semicolon = contentType.indexOf(';');
    // Parameters are cut off before comparing, so "Application/JSON; charset=utf-8" matches as
    // "application/json".
    const QByteArray media =
        (semicolon < 0 ? contentType : contentType.left(semicolon)).trimmed().toLower();
    return media == "application/json" || media == "text/json" || media.endsWith("+json");
}

namespace {

bool isUnreserved(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

// The byte must be unsigned: a negative char would index outside kHex. 0xC3 splits into 12 and 3
// and gives "%C3".
void appendEscaped(QByteArray& out, unsigned char byte) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    out += '%';
    out += kHex[byte >> 4];
    out += kHex[byte & 0x0F];
}

} // namespace

QByteArray queryComponent(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    out.reserve(utf8.size() * 3);
    for (const char c : utf8) {
        if (isUnreserved(c)) {
            out += c;
        } else if (c == ' ') {
            // A literal plus is not unreserved and becomes %2B, so the two stay distinct: "a b+c"
            // gives "a+b%2Bc".
            out += '+';
        } else {
            appendEscaped(out, static_cast<unsigned char>(c));
        }
    }
    return out;
}

QByteArray pathSegment(const QString& value) {
    const QByteArray utf8 = value.toUtf8();
    // An empty or dots-only segment would be folded away by the URL handling (even when
    // percent-encoded) and reach another endpoint.
    if (utf8.count('.') == utf8.size()) {
        // Empty text has 0 dots in 0 bytes and "..." has 3 in 3, so both are refused; ".env" has 1
        // in 4 and passes.
        throw PanelError(
            QStringLiteral("\"%1\" cannot be used as a name in a panel address.").arg(value));
    }
    QByteArray out;
    out.reserve(utf8.size() * 3);
    for (const char c : utf8) {
        if (isUnreserved(c)) {
            out += c;
        } else {
            // A space becomes %20 here, since a plus in a path is a plain plus, and a slash
            // becomes %2F, which keeps the value in one segment.
            appendEscaped(out, static_cast<unsigned char>(c));
        }
    }
    return out;
}

} // namespace answer
