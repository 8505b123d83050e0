/*
 * Turns a PanelRequest into one HTTP exchange and its outcome into a PanelAnswer or a
 * TransportError. send() sets the default headers, lets the interceptors change the request,
 * applies the caller's own headers last and then awaits the reply under three timers. A timer that
 * fires notes its kind in a local flag and aborts the reply, so time-outs, abortAll() and ordinary
 * failures all resume at the same await and are told apart after it. What passes the status rule
 * is then decoded if it announces JSON.
 */
#include "transport.h"

#include "errors.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <qcoro/qcoronetworkreply.h>

namespace {

// Replies are released through the event loop because send() may be resumed from a signal of the
// very reply it is about to let go.
struct LaterDeleter {
    void operator()(QObject* object) const {
        if (object != nullptr) {
            object->deleteLater();
        }
    }
};

// Failures below the HTTP status: no connection, TLS, proxy, time-outs, broken protocol.
bool isTransportLevel(QNetworkReply::NetworkError error) {
    // Relies on the numeric order of Qt's enum: connection and proxy errors come before
    // ContentAccessDenied, while those for statuses such as 403 or 404 start there.
    // ProtocolInvalidOperationError is left out because Qt reports a plain 400 that way, and a 400
    // is an answer.
    return (error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied) ||
           error == QNetworkReply::ProtocolUnknownError || error == QNetworkReply::ProtocolFailure;
}

// The comparison is exact, so methods must be given in capitals: "get" would be sent with an empty
// body.
bool sendsEmptyBody(const QByteArray& method) {
    // A POST or PUT without a body still says Content-Length: 0; some front ends refuse it
    // otherwise.
    return method != "GET" && method != "HEAD" && method != "DELETE";
}

} // namespace

PanelTransport::PanelTransport() : _manager(std::make_unique<QNetworkAccessManager>()) {
    _manager->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

PanelTransport::~PanelTransport() = default;

void PanelTransport::addInterceptor(Interceptor interceptor) {
    _interceptors.push_back(std::move(interceptor));
}

void PanelTransport::abortAll() {
    // Works on a snapshot, since abort() can resume a caller that sends again at once. Replies
    // released meanwhile are deleted later, so the pointers hold through the loop.
    const QList<QNetworkReply*> replies = _manager->findChildren<QNetworkReply*>();
    for (QNetworkReply* reply : replies) {
        // One that has already failed is on its way out; aborting it again only makes noise.
        if (reply->isRunning() && reply->error() == QNetworkReply::NoError) {
            reply->abort();
        }
    }
}

// Applies to requests sent from now on; those under way have already taken their values.
void PanelTransport::setTimeouts(std::chrono::milliseconds connect,
                                 std::chrono::milliseconds receive) {
    _connectTimeout = connect;
    _receiveTimeout = receive;
}

// Both parameters are taken by value, as the coroutine's frame must keep them while the caller's
// own objects may be gone.
QCoro::Task<PanelAnswer> PanelTransport::send(QUrl origin, PanelRequest request) {
    QByteArray target = origin.toEncoded(QUrl::StripTrailingSlash) + request.path;
    if (!request.query.isEmpty()) {
        target += '?' + request.query;
    }
    QNetworkRequest http(QUrl::fromEncoded(target, QUrl::StrictMode));
    http.setRawHeader("Accept", request.accept);
    http.setRawHeader("X-Requested-With", "XMLHttpRequest");
    http.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                      QNetworkRequest::NoLessSafeRedirectPolicy);
    http.setMaximumRedirectsAllowed(5);
    // No cookies until the cookie store is attached (an interceptor turns them on).
    http.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    http.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    if (request.body) {
        http.setRawHeader("Content-Type", request.contentType.isEmpty()
                                              ? QByteArray("application/json")
                                              : request.contentType);
    }
    for (const Interceptor& interceptor : _interceptors) {
        interceptor(http);
    }
    // After the interceptors, so a header given by the caller replaces one of the same name. A
    // Cookie header also takes back the cookie handling an interceptor may have switched on.
    for (const auto& [name, value] : request.headers) {
        if (name.compare("Cookie", Qt::CaseInsensitive) == 0) {
            http.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
            http.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
        }
        http.setRawHeader(name, value);
    }

    std::unique_ptr<QNetworkReply, LaterDeleter> reply;
    // A body that is present but empty still counts as a body here and goes out with its
    // Content-Type, whatever the method.
    if (request.body) {
        reply.reset(_manager->sendCustomRequest(http, request.method, *request.body));
    } else if (sendsEmptyBody(request.method)) {
        reply.reset(_manager->sendCustomRequest(http, request.method, QByteArray()));
    } else {
        reply.reset(_manager->sendCustomRequest(http, request.method));
    }
    QNetworkReply* raw = reply.get();

    // Connect: until the request has gone out. Receive: no answer bytes for that long.
    enum class Expired { None, Connect, Receive } expired = Expired::None;
    QTimer connectTimer;
    QTimer receiveTimer;
    QTimer deadlineTimer;
    connectTimer.setSingleShot(true);
    receiveTimer.setSingleShot(true);
    deadlineTimer.setSingleShot(true);
    // The deadline is not restarted by traffic nor paused by an upload. It shares the Receive
    // kind, so the caller reads that the host did not answer in time.
    QObject::connect(&deadlineTimer, &QTimer::timeout, raw, [&expired, raw] {
        expired = Expired::Receive;
        raw->abort();
    });
    if (request.deadline.count() > 0) {
        deadlineTimer.start(request.deadline);
    }
    QObject::connect(&connectTimer, &QTimer::timeout, raw, [&expired, raw] {
        // The flag is set before abort(), which can finish the reply and resume the coroutine
        // before it returns.
        expired = Expired::Connect;
        raw->abort();
    });
    QObject::connect(&receiveTimer, &QTimer::timeout, raw, [&expired, raw] {
        expired = Expired::Receive;
        raw->abort();
    });
    // A request's own timeout replaces both values: 5000 ms means 5 s to get out and 5 s of
    // silence, while zero leaves the 20 s and 60 s defaults.
    const std::chrono::milliseconds connectTimeout =
        request.timeout.count() > 0 ? request.timeout : _connectTimeout;
    const std::chrono::milliseconds receiveTimeout =
        request.timeout.count() > 0 ? request.timeout : _receiveTimeout;
    // Any sign of an answer restarts the clock, so it measures silence and not duration: a chunk
    // every 30 s never trips a 60 s limit, and then just the deadline can end the exchange.
    const auto answering = [&receiveTimer, &connectTimer, receiveTimeout] {
        connectTimer.stop();
        receiveTimer.start(receiveTimeout);
    };
    // While the body is being uploaded nothing can time out (there is no send time-out).
    QObject::connect(raw, &QNetworkReply::uploadProgress, &connectTimer, [&] {
        connectTimer.stop();
        receiveTimer.stop();
    });
    // The timers are the context objects, so these connections end with them when the coroutine
    // returns, while the reply lives on until the event loop deletes it.
    QObject::connect(raw, &QNetworkReply::requestSent, &receiveTimer, answering);
    QObject::connect(raw, &QNetworkReply::metaDataChanged, &receiveTimer, answering);
    QObject::connect(raw, &QNetworkReply::readyRead, &receiveTimer, answering);
    QObject::connect(raw, &QNetworkReply::downloadProgress, &receiveTimer, answering);
    connectTimer.start(connectTimeout);

    co_await raw;
    connectTimer.stop();
    receiveTimer.stop();
    deadlineTimer.stop();

    const QString host = origin.host();
    // Checked before the reply's own error, which after an abort says merely that the operation
    // was cancelled.
    if (expired == Expired::Connect) {
        throw TransportError(QStringLiteral("Connecting to %1 timed out.").arg(host));
    }
    if (expired == Expired::Receive) {
        throw TransportError(QStringLiteral("%1 did not answer in time.").arg(host));
    }
    const QVariant statusValue = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int status = statusValue.isValid() ? statusValue.toInt() : 0;
    // A 404 sets an error on the reply too, but passes as an answer. A 200 whose connection broke
    // halfway through the body does not, because its error is at transport level.
    if (!statusValue.isValid() || status >= 500 || isTransportLevel(raw->error())) {
        QString description = raw->errorString();
        // The network stack's words for the usual failures name neither the host nor the side.
        switch (raw->error()) {
        case QNetworkReply::ConnectionRefusedError:
            description = QStringLiteral("%1 refused the connection.").arg(host);
            break;
        case QNetworkReply::RemoteHostClosedError:
            description = QStringLiteral("%1 closed the connection before answering.").arg(host);
            break;
        case QNetworkReply::HostNotFoundError:
            description =
                QStringLiteral("%1 was not found. Check the address and the network.").arg(host);
            break;
        default:
            break;
        }
        // Without a network error errorString() has nothing useful to say, so the status stands
        // in, for example "HTTP 503".
        if (raw->error() == QNetworkReply::NoError || description.isEmpty()) {
            description = QStringLiteral("HTTP ") + QString::number(status);
        }
        // The panel relays the node's failures (502, 504) with a text of its own, which says
        // more than the network stack's "Server replied: Bad Gateway".
        if (status >= 500 && answer::announcesJson(raw->rawHeader("Content-Type"))) {
            const QByteArray body = raw->readAll();
            // Parsing with exceptions off gives a discarded value for broken JSON. That is not an
            // object, so the description found above is kept.
            const Json parsed = Json::parse(body.cbegin(), body.cend(), nullptr, false);
            if (parsed.is_object() && (parsed.contains("errors") || parsed.contains("message"))) {
                description = answer::_err(parsed, status);
            }
        }
        throw TransportError(description);
    }

    PanelAnswer answer;
    answer.status = status;
    answer.body = raw->readAll();
    answer.retryAfter = raw->rawHeader("Retry-After");
    // A blank body is no error even when JSON is announced: json keeps its initial value and the
    // caller goes by the status.
    if (!request.bodyAsText && answer::announcesJson(raw->rawHeader("Content-Type")) &&
        !answer.body.trimmed().isEmpty()) {
        // Just a status below 300 is offered to readBody; an error answer has another shape and
        // takes the full decoding, as does a body that readBody turns down.
        if (status < 300 && request.readBody && request.readBody(answer.body)) {
            answer.json = Json::object();
            co_return answer;
        }
        Json decoded = Json::parse(answer.body.cbegin(), answer.body.cend(), nullptr, false);
        if (decoded.is_discarded()) {
            throw TransportError(QStringLiteral("The answer from %1 is not valid JSON.").arg(host));
        }
        answer.json = std::move(decoded);
    }
    co_return answer;
}
