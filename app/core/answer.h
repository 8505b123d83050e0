#pragma once

// How every answer of the panel is read: the body as a JSON object, when an answer is a failure,
// and which message an error body carries. Pure functions, so that they can be tested and fuzzed
// without a network.

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

using Json = nlohmann::ordered_json;

// What the HTTP layer hands to the caller: an answer with a status below 500.
struct PanelAnswer {
    int status = 0;
    QByteArray body;
    // The body decoded, when the answer announced JSON and the body was not empty.
    std::optional<Json> json;
    // The Retry-After header as sent (seconds or an HTTP date); empty when absent.
    QByteArray retryAfter;
};

namespace answer {

// The body as a JSON object; anything that is not one gives an empty object.
Json _json(const PanelAnswer& response);
// Throws PanelError with _err's message for a status of 300 or more. A 429 that says when to
// come back gets that wait after the message, so the user knows how long to hold off.
void _ok(const PanelAnswer& response, const Json& body);
// Seconds until the panel takes requests again, from a Retry-After value (delta-seconds or an
// HTTP date, against `nowUtc`); nothing when the value cannot be read.
std::optional<qint64> retryAfterSeconds(const QByteArray& value, const QDateTime& nowUtc);
// "Try again in 1 second.", "… in 45 seconds.", "… in 8 minutes 20 seconds.", "… in 2 minutes."
QString retryText(qint64 seconds);
// The message of an error body: "errors"[0]."detail", the first field of an "errors" object,
// "message", else "HTTP " and the status. The framework's bare "unauthorized" of a 403 becomes
// words that say a permission is missing.
QString _err(const Json& body, int status);

// Whether a Content-Type announces JSON (application/json, text/json, anything +json).
bool announcesJson(const QByteArray& contentType);

// A query name or value escaped the way forms are: UTF-8, A-Z a-z 0-9 - . _ ~ as they are,
// space as "+", every other byte as %XX with upper-case hex.
QByteArray queryComponent(const QString& text);
// A value placed in a path as exactly one segment: everything but A-Z a-z 0-9 - . _ ~ is
// %XX-encoded, so that no value can reach another endpoint. An empty value, ".", ".." (any
// value of only dots) throws PanelError: no encoding keeps those from being folded away.
QByteArray pathSegment(const QString& value);

} // namespace answer
