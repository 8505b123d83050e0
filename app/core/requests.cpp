/*
 * Builds the parts of a panel request and sorts out the refusals that come back. Bodies pass
 * through encode(), path identifiers and query values are percent-encoded, and checkFields() turns
 * an answer's status into an exception where needed.
 */
#include "requests.h"

#include "schedules.h"

namespace requests {

QByteArray serverPath(const QString& server, const QByteArray& rest) {
    return QByteArrayLiteral("/api/client/servers/") + answer::pathSegment(server) + rest;
}

QByteArray encode(const Json& body) {
    return QByteArray::fromStdString(body.dump(-1, ' ', false, Json::error_handler_t::replace));
}

std::string utf8(const QString& text) {
    return text.toStdString();
}

PanelRequest get(QByteArray path, QByteArray query) {
    PanelRequest request;
    request.method = "GET";
    request.path = std::move(path);
    request.query = std::move(query);
    return request;
}

PanelRequest withBody(QByteArray method, QByteArray path, const Json& body) {
    PanelRequest request;
    request.method = std::move(method);
    request.path = std::move(path);
    request.body = encode(body);
    return request;
}

PanelRequest noBody(QByteArray method, QByteArray path) {
    PanelRequest request;
    request.method = std::move(method);
    request.path = std::move(path);
    return request;
}

QByteArray queryItem(const char* name, const QString& value) {
    // Only the value is encoded; the name goes out as given, so it must already fit a query.
    return QByteArray(name) + '=' + answer::queryComponent(value);
}

void checkFields(const PanelAnswer& response, const Json& body) {
    if (response.status < 300)
        return;
    if (response.status == 422) {
        // Without a usable field message, even a 422 falls through to answer::_ok, like other
        // statuses from 300 up.
        QHash<QString, QString> fields = schedules::fieldErrors(body);
        if (!fields.isEmpty())
            throw ValidationError(answer::_err(body, response.status), std::move(fields));
    }
    answer::_ok(response, body);
}

} // namespace requests
