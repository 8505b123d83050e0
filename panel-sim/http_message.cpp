/*
 * Turns the bytes of a request head into a SimRequest, answers lookups on the result and builds
 * responses. parseRequestHead reads the request line first, then one header line after another,
 * and stops at the first fault with a refusal status. Raw and decoded forms are stored side by
 * side. Requests and handshakes share the same header helpers, so one rule for comparing names
 * holds for both. No body is read here: contentLength only tells the caller how many bytes were
 * announced.
 */
#include "http_message.h"

#include <algorithm>

namespace {

bool sameName(QByteArrayView a, QByteArrayView b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Scans in the order sent, so the first of several equal names wins. An absent header and one with
// an empty value look the same here; containsHeader tells them apart.
QByteArray findHeader(const SimHeaders& headers, QByteArrayView name) {
    for (const auto& [key, value] : headers) {
        if (sameName(key, name)) {
            return value;
        }
    }
    return {};
}

bool containsHeader(const SimHeaders& headers, QByteArrayView name) {
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto& header) { return sameName(header.first, name); });
}

// Plus signs are replaced before percent-decoding: "a%2Bb+c" becomes "a+b c". The other order
// would turn the decoded plus into a space as well.
QString formDecode(QByteArray part) {
    part.replace('+', ' ');
    return QString::fromUtf8(QByteArray::fromPercentEncoding(part));
}

// The request line; false when it is not "METHOD /target HTTP/1.x".
bool readRequestLine(const QByteArray& line, SimRequest& request) {
    // Trimming removes the CR left over from splitting at LF. A doubled space yields an empty
    // extra part, so "GET  /x HTTP/1.1" has four parts and is refused.
    const QList<QByteArray> parts = line.trimmed().split(' ');
    if (parts.size() != 3 || parts[0].isEmpty() || !parts[1].startsWith('/') ||
        !parts[2].startsWith("HTTP/1.")) {
        return false;
    }
    request.method = parts[0];
    request.version = parts[2];
    const QByteArray& target = parts[1];
    const qsizetype question = target.indexOf('?');
    request.rawPath = question < 0 ? target : target.left(question);
    request.rawQuery = question < 0 ? QByteArray() : target.mid(question + 1);
    request.path = QString::fromUtf8(QByteArray::fromPercentEncoding(request.rawPath));
    if (!request.rawQuery.isEmpty()) {
        for (const QByteArray& item : request.rawQuery.split('&')) {
            // Only the first "=" separates: "a=b=c" is key "a" with value "b=c". An item without
            // "=" becomes a key with an empty value, and the empty item in "a&&b" is kept too.
            const qsizetype eq = item.indexOf('=');
            request.query.append({formDecode(eq < 0 ? item : item.left(eq)),
                                  eq < 0 ? QString() : formDecode(item.mid(eq + 1))});
        }
    }
    return true;
}

void readCookies(const QByteArray& value, QMap<QByteArray, QByteArray>& cookies) {
    for (const QByteArray& pair : value.split(';')) {
        const QByteArray trimmed = pair.trimmed();
        const qsizetype eq = trimmed.indexOf('=');
        // Pairs without "=" or without a name are skipped. A repeated name overwrites the earlier
        // value, also across several Cookie headers, since the caller passes the same map each
        // time.
        if (eq > 0) {
            cookies.insert(trimmed.left(eq), trimmed.mid(eq + 1));
        }
    }
}

} // namespace

// ---- SimRequest, SimResponse, SimHandshake ----

QByteArray SimRequest::header(QByteArrayView name) const {
    return findHeader(headers, name);
}

bool SimRequest::hasHeader(QByteArrayView name) const {
    return containsHeader(headers, name);
}

QList<QByteArray> SimRequest::headerValues(QByteArrayView name) const {
    QList<QByteArray> values;
    for (const auto& [key, value] : headers) {
        if (sameName(key, name)) {
            values.append(value);
        }
    }
    return values;
}

QStringList SimRequest::segments() const {
    QStringList out;
    const QList<QByteArray> parts = rawPath.split('/');
    for (qsizetype i = 0; i < parts.size(); ++i) {
        // Only the leading empty part goes: "/a//b/" gives "a", "", "b", "", so doubled and
        // trailing slashes stay visible to the caller.
        if (i == 0 && parts[i].isEmpty()) {
            continue;
        }
        out.append(QString::fromUtf8(QByteArray::fromPercentEncoding(parts[i])));
    }
    return out;
}

// The first match wins. A key sent without a value returns an empty string, while nullopt means
// the key was not sent.
std::optional<QString> SimRequest::queryValue(const QString& name) const {
    for (const auto& [key, value] : query) {
        if (key == name) {
            return value;
        }
    }
    return std::nullopt;
}

// Strings in the body must be valid UTF-8, because dump() throws on others. Keys are written in
// the order they were inserted.
SimResponse SimResponse::json(int status, const nlohmann::ordered_json& body) {
    return text(status, QByteArray::fromStdString(body.dump()), "application/json");
}

SimResponse SimResponse::text(int status, QByteArray body, QByteArray contentType) {
    SimResponse response;
    response.status = status;
    response.body = std::move(body);
    if (!contentType.isEmpty()) {
        response.headers.append({QByteArray("Content-Type"), std::move(contentType)});
    }
    return response;
}

SimResponse SimResponse::empty(int status) {
    SimResponse response;
    response.status = status;
    return response;
}

SimResponse SimResponse::drop() {
    SimResponse response;
    response.fault = Fault::Drop;
    return response;
}

SimResponse SimResponse::hang() {
    SimResponse response;
    response.fault = Fault::Hang;
    return response;
}

SimResponse& SimResponse::withHeader(QByteArray name, QByteArray value) {
    // Appends and never replaces, so adding Content-Type to a text() response leaves two of them.
    headers.append({std::move(name), std::move(value)});
    return *this;
}

SimResponse& SimResponse::withDelay(int ms) {
    delayMs = ms;
    return *this;
}

QByteArray SimHandshake::header(QByteArrayView name) const {
    return findHeader(headers, name);
}

bool SimHandshake::hasHeader(QByteArrayView name) const {
    return containsHeader(headers, name);
}

// ---- parsing ----

RequestHead parseRequestHead(QByteArrayView head) {
    RequestHead out;
    // split() returns at least one element even for an empty head, so first() below is valid and
    // the empty line is refused with 400.
    const QList<QByteArray> lines = head.toByteArray().split('\n');
    if (!readRequestLine(lines.first(), out.request)) {
        out.refusal = 400;
        return out;
    }
    // contentLength starts at 0, so without this flag a first "Content-Length: 5" would count as
    // contradicting it. Repeating the same length is accepted.
    bool haveLength = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        if (line.isEmpty()) {
            continue;
        }
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) {
            out.refusal = 400;
            return out;
        }
        QByteArray name = line.left(colon).trimmed();
        QByteArray value = line.mid(colon + 1).trimmed();
        if (sameName(name, "Content-Length")) {
            bool ok = false;
            // Conversion also fails on empty text and on numbers beyond 64 bits. No size limit
            // applies here: 999999999999 is passed on as it is.
            const qint64 length = value.toLongLong(&ok);
            // Two different lengths could frame the body two ways: refuse rather than guess.
            if (!ok || length < 0 || (haveLength && length != out.contentLength)) {
                out.refusal = 400;
                return out;
            }
            out.contentLength = length;
            haveLength = true;
        } else if (sameName(name, "Transfer-Encoding")) {
            // The name alone decides, whatever coding the value lists.
            out.refusal = 501;
            return out;
        } else if (sameName(name, "Cookie")) {
            readCookies(value, out.request.cookies);
        }
        // Content-Length and Cookie headers arrive here too, which keeps the list complete. The
        // moves empty both variables, so the branches that read them must come first.
        out.request.headers.append({std::move(name), std::move(value)});
    }
    return out;
}

QByteArray reasonPhrase(int status) {
    static const QMap<int, QByteArray> phrases{
        {200, "OK"},
        {201, "Created"},
        {202, "Accepted"},
        {204, "No Content"},
        {301, "Moved Permanently"},
        {302, "Found"},
        {303, "See Other"},
        {304, "Not Modified"},
        {307, "Temporary Redirect"},
        {308, "Permanent Redirect"},
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {405, "Method Not Allowed"},
        {409, "Conflict"},
        {413, "Payload Too Large"},
        {419, "Page Expired"},
        {422, "Unprocessable Content"},
        {429, "Too Many Requests"},
        {431, "Request Header Fields Too Large"},
        {500, "Internal Server Error"},
        {501, "Not Implemented"},
        {502, "Bad Gateway"},
        {503, "Service Unavailable"},
        {504, "Gateway Timeout"},
    };
    // A status outside the table still gets a non-empty phrase.
    return phrases.value(status, "Status");
}
