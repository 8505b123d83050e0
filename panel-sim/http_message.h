#pragma once

// What goes over the wire between a client and the simulator's HTTP layer: a request as it was
// sent (names, order and bytes kept, so tests can assert on them), an answer with its fault
// knobs, a socket handshake, and the parser of a request's head.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>
#include <utility>

using SimHeaders = QList<std::pair<QByteArray, QByteArray>>;

struct SimRequest {
    QByteArray method;
    QByteArray version;  // "HTTP/1.1" or "HTTP/1.0"
    QByteArray rawPath;  // the request target before "?", exactly as sent
    QString path;        // rawPath percent-decoded as UTF-8 (a %2F becomes "/")
    QByteArray rawQuery; // after "?", exactly as sent
    // Query items decoded the way forms encode them ("+" is a space, %XX are UTF-8 bytes).
    QList<std::pair<QString, QString>> query;
    SimHeaders headers; // in the order sent, names as sent
    QByteArray body;
    QMap<QByteArray, QByteArray> cookies; // from every Cookie header

    // First value of a header, name compared case-insensitively; empty when absent.
    QByteArray header(QByteArrayView name) const;
    bool hasHeader(QByteArrayView name) const;
    QList<QByteArray> headerValues(QByteArrayView name) const;
    // rawPath split at "/" with each segment decoded on its own, so that a %2F inside a
    // segment stays in that segment. The leading empty segment is dropped.
    QStringList segments() const;
    std::optional<QString> queryValue(const QString& name) const;
};

struct SimResponse {
    enum class Fault {
        None,
        Drop, // close the connection without answering
        Hang, // keep the connection open and never answer
    };

    int status = 200;
    SimHeaders headers; // repeatable; Content-Length and Connection are added by the layer
    QByteArray body;
    int delayMs = 0; // answer after this long (added to the layer's global delay)
    Fault fault = Fault::None;

    static SimResponse json(int status, const nlohmann::ordered_json& body);
    static SimResponse text(int status, QByteArray body,
                            QByteArray contentType = "text/plain; charset=utf-8");
    static SimResponse empty(int status);
    static SimResponse drop();
    static SimResponse hang();

    SimResponse& withHeader(QByteArray name, QByteArray value);
    SimResponse& withDelay(int ms);
};

struct SimHandshake {
    QString path;        // the socket URL's path
    QByteArray rawQuery; // as sent
    QString origin;      // the Origin header, empty when none
    SimHeaders headers;  // every handshake header (names lower-case); empty for refused ones
    bool accepted = true;

    QByteArray header(QByteArrayView name) const;
    bool hasHeader(QByteArrayView name) const;
};

// A request's head (request line and headers, without the blank line that ends it) as read off
// the wire, or the status that refuses it: 400 for a malformed head, 501 for a transfer coding
// (chunked bodies are not read).
struct RequestHead {
    SimRequest request; // without its body
    qint64 contentLength = 0;
    int refusal = 0; // 0: the head is good
};
RequestHead parseRequestHead(QByteArrayView head);

// "Not Found" for 404 and so on; the panel's own codes (419) included.
QByteArray reasonPhrase(int status);
