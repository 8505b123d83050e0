// The file operations beyond reading and writing text: raw bytes, rename, and the node's signed
// transfer addresses.

#include "client.h"

#include "answer.h"
#include "errors.h"
#include "json_read.h"
#include "transport.h"

namespace {

// Builds the full path itself, and here the rest has no leading slash: "contents" for server abc
// gives /api/client/servers/abc/files/contents.
QByteArray filesPath(const QString& server, const char* rest) {
    return QByteArrayLiteral("/api/client/servers/") + answer::pathSegment(server) +
           QByteArrayLiteral("/files/") + rest;
}

// {"object":"signed_url","attributes":{"url":"…"}}
QUrl signedUrl(const Json& body) {
    const Json* attributes = json_read::field(body, "attributes");
    const Json* url =
        attributes && attributes->is_object() ? json_read::field(*attributes, "url") : nullptr;
    // The order matters: get<std::string>() throws a JSON type error on anything but text, so the
    // type is tested first. A missing, non-text or empty address all end in the same PanelError.
    if (url == nullptr || !url->is_string() || url->get<std::string>().empty())
        throw PanelError(QStringLiteral("The panel handed out no transfer address."));
    // Strict parsing turns a malformed address into an invalid QUrl instead of quietly repairing
    // it.
    return QUrl(QString::fromStdString(url->get<std::string>()), QUrl::StrictMode);
}

} // namespace

// Goes to the transport directly, because _call yields parsed JSON and this body is the file's own
// bytes. The status must therefore be checked here; the body is parsed as JSON only on failure, to
// build the error.
QCoro::Task<QByteArray> VantorApi::fileBytes(QString server, QString path) {
    PanelRequest request;
    request.path = filesPath(server, "contents");
    request.query = "file=" + answer::queryComponent(path);
    request.accept = "*/*";
    request.bodyAsText = true;
    const PanelAnswer response = co_await http->send(_baseUrl, std::move(request));
    if (response.status < 300)
        co_return response.body;
    throw PanelError(answer::_err(answer::_json(response), response.status));
}

QCoro::Task<> VantorApi::renameFile(QString server, QString directory, QString from, QString to) {
    PanelRequest request;
    request.method = "PUT";
    request.path = filesPath(server, "rename");
    // The panel takes a list of renames, so one rename travels as a list of one:
    // "files":[{"from":"a.txt","to":"b.txt"}], with the directory beside it as "root".
    const Json body = {
        {"root", directory.toStdString()},
        {"files", Json::array({{{"from", from.toStdString()}, {"to", to.toStdString()}}})}};
    // With the replace handler, bytes that are not valid UTF-8 become the replacement character;
    // the default handler would throw.
    request.body =
        QByteArray::fromStdString(body.dump(-1, ' ', false, Json::error_handler_t::replace));
    co_await _call(std::move(request));
}

// The directory is not part of the request to the panel; it is added to the signed address
// afterwards.
QCoro::Task<QUrl> VantorApi::uploadUrl(QString server, QString directory) {
    PanelRequest request;
    request.path = filesPath(server, "upload");
    const Json body = co_await _call(std::move(request));
    QUrl url = signedUrl(body);
    // The node reads its query the way forms are written ("+" is a space).
    QByteArray query = url.query(QUrl::FullyEncoded).toLatin1();
    // What the address already carries must stay in front: a=1 with directory logs becomes
    // a=1&directory=logs, while an empty query gets no leading "&".
    if (!query.isEmpty())
        query += '&';
    query += "directory=" + answer::queryComponent(directory);
    url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    co_return url;
}

// Unlike an upload, the path goes to the panel in the request, and the signed address is returned
// untouched.
QCoro::Task<QUrl> VantorApi::downloadUrl(QString server, QString path) {
    PanelRequest request;
    request.path = filesPath(server, "download");
    request.query = "file=" + answer::queryComponent(path);
    const Json body = co_await _call(std::move(request));
    co_return signedUrl(body);
}
