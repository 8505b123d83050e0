#pragma once

// The HTTP client that VantorApi owns: requests to the origin it is given, with the default
// headers, the time-outs, the status rule (below 500 is an answer, anything else a TransportError)
// and the request interceptors, run in the order they were added.

#include "answer.h"

#include <QByteArray>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QNetworkAccessManager;
class QNetworkRequest;

struct PanelRequest {
    QByteArray method = "GET";
    QByteArray path;  // encoded, starting with "/"
    QByteArray query; // encoded, without the "?"
    std::optional<QByteArray> body;
    QByteArray contentType; // a body without one goes out as application/json
    QByteArray accept = "application/json";
    bool bodyAsText = false; // never decode the answer as JSON
    // For a large answer of a known shape: reads a successful JSON answer's body in place of the
    // whole tree and says whether it could; the answer's `json` is then an empty object. When it
    // could not, the body is decoded as usual.
    std::function<bool(const QByteArray& body)> readBody;
    // Both time-outs for this request only; zero keeps the client's.
    std::chrono::milliseconds timeout{0};
    // The whole exchange however it trickles, on top of the time-outs; zero: none.
    std::chrono::milliseconds deadline{0};
    // Set after the client's own headers. With a "Cookie" among them the cookie store is left
    // out both ways: those cookies go, and the answer's are not kept.
    std::vector<std::pair<QByteArray, QByteArray>> headers;
};

class PanelTransport {
public:
    using Interceptor = std::function<void(QNetworkRequest&)>;

    PanelTransport();
    ~PanelTransport();
    PanelTransport(const PanelTransport&) = delete;
    PanelTransport& operator=(const PanelTransport&) = delete;

    QNetworkAccessManager& manager() { return *_manager; }
    void addInterceptor(Interceptor interceptor);

    // 20 s to get the request out, 60 s without any answer bytes. Tests shorten them.
    void setTimeouts(std::chrono::milliseconds connect, std::chrono::milliseconds receive);

    // Resolves with the answer when its status is below 500; throws TransportError for no
    // connection, a time-out, a status of 500 or more, or JSON that was announced and is broken.
    QCoro::Task<PanelAnswer> send(QUrl origin, PanelRequest request);
    // Aborts every request under way; their callers get a TransportError.
    void abortAll();

private:
    std::unique_ptr<QNetworkAccessManager> _manager;
    std::vector<Interceptor> _interceptors;
    std::chrono::milliseconds _connectTimeout{20000};
    std::chrono::milliseconds _receiveTimeout{60000};
};
