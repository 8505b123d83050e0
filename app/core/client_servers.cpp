// The operations on one server and on the account, each a single exchange with the panel.

#include "client.h"

#include "answer.h"
#include "errors.h"
#include "file_listing.h"
#include "json_read.h"
#include "panel_config.h"
#include "requests.h"
#include "transport.h"

using answer::_err;
using answer::_json;
using answer::_ok;
using requests::get;
using requests::noBody;
using requests::queryItem;
using requests::records;
using requests::serverPath;
using requests::utf8;
using requests::withBody;

// The arguments come by value, as in the other operations here: a coroutine keeps its own copies
// across co_await, while a reference could outlive what the caller passed.
QCoro::Task<VantorResources> VantorApi::resources(QString server) {
    PanelRequest request = get(serverPath(server, "/resources"));
    const Json body = co_await _call(std::move(request));
    co_return VantorResources::fromAnswer(body);
}

// Asks for the server's own record, with nothing after its path, and hands the whole answer to
// fromRecord, which finds the permissions in it.
QCoro::Task<VantorPermissions> VantorApi::permissions(QString server) {
    const Json body = co_await _call(get(serverPath(server, "")));
    co_return VantorPermissions::fromRecord(body);
}

// The signal goes out as given. It is not checked against a list here, so a word the panel does
// not know is noticed only in its answer.
QCoro::Task<> VantorApi::power(QString server, QString signal) {
    PanelRequest request =
        withBody("POST", serverPath(server, "/power"), {{"signal", utf8(signal)}});
    co_await _call(std::move(request));
}

QCoro::Task<> VantorApi::command(QString server, QString line) {
    PanelRequest request =
        withBody("POST", serverPath(server, "/command"), {{"command", utf8(line)}});
    co_await _call(std::move(request));
}

// Two ways lead to the result: file_listing::decode on the raw bytes, or the parsed JSON turned
// into records. Both must give the same entries for the same answer, since the caller cannot tell
// which one ran.
QCoro::Task<std::vector<VantorFile>> VantorApi::files(QString server, QString directory) {
    PanelRequest request =
        get(serverPath(server, "/files/list"), queryItem("directory", directory));
    // A folder may hold 100,000 entries: read straight from the bytes when the answer has its
    // usual shape, else the common road below.
    auto quick = std::make_shared<std::optional<std::vector<VantorFile>>>();
    // The lambda travels with the moved request, so it shares ownership of the result slot instead
    // of referring to a local. Its return value says whether the bytes were understood; false
    // leaves the body to the JSON reader.
    request.readBody = [quick](const QByteArray& body) {
        *quick = file_listing::decode(body);
        return quick->has_value();
    };
    // Not const, because the entries are moved out of it below.
    Json body = co_await _call(std::move(request));
    // This tests the optional, not the vector: an empty folder that was decoded is a finished
    // answer and returns here with no entries.
    if (*quick)
        co_return std::move(**quick);
    std::vector<Json> list;
    const auto data = body.find("data");
    // An answer without a "data" array gives an empty list rather than an error.
    if (data != body.end() && data->is_array())
        list.assign(std::make_move_iterator(data->begin()), std::make_move_iterator(data->end()));
    co_return records<VantorFile>(list);
}

// Uses _send instead of _call because a good answer is the file's text and not JSON. Only on
// failure is the body read as JSON, to build the error from it. Bytes that are not valid UTF-8
// come out as replacement characters.
QCoro::Task<QString> VantorApi::fileContents(QString server, QString path) {
    PanelRequest request = get(serverPath(server, "/files/contents"), queryItem("file", path));
    request.accept = "*/*";
    request.bodyAsText = true;
    const PanelAnswer response = co_await _send(std::move(request));
    // A redirect counts as a failure too: 204 returns the body, 302 throws.
    if (response.status < 300) {
        co_return QString::fromUtf8(response.body);
    }
    throw PanelError(_err(_json(response), response.status));
}

// The counterpart of fileContents: the path goes in the query and the raw text is the whole body,
// so the request is filled in by hand instead of through withBody, which the JSON forms use. The
// content is sent as UTF-8 with its line breaks unchanged.
QCoro::Task<> VantorApi::writeFile(QString server, QString path, QString content) {
    PanelRequest request;
    request.method = "POST";
    request.path = serverPath(server, "/files/write");
    request.query = queryItem("file", path);
    request.body = content.toUtf8();
    request.contentType = "text/plain";
    co_await _call(std::move(request));
}

// The names are sent beside the one folder they belong to. For "/logs" with a.txt and b.txt the
// body is {"root":"/logs","files":["a.txt","b.txt"]}, so a single request covers the whole
// selection.
QCoro::Task<> VantorApi::deleteFiles(QString server, QString directory, QStringList names) {
    // Made as an array from the start, so that no names give [] and not null.
    Json files = Json::array();
    for (const QString& name : names) {
        files.push_back(utf8(name));
    }
    PanelRequest request = withBody("POST", serverPath(server, "/files/delete"),
                                    {{"root", utf8(directory)}, {"files", std::move(files)}});
    co_await _call(std::move(request));
}

QCoro::Task<> VantorApi::mkdir(QString server, QString directory, QString name) {
    PanelRequest request = withBody("POST", serverPath(server, "/files/create-folder"),
                                    {{"root", utf8(directory)}, {"name", utf8(name)}});
    co_await _call(std::move(request));
}

QCoro::Task<> VantorApi::setVariable(QString server, QString key, QString value) {
    PanelRequest request = withBody("PUT", serverPath(server, "/startup/variable"),
                                    {{"key", utf8(key)}, {"value", utf8(value)}});
    co_await _call(std::move(request));
}

// Backups are gathered over several pages by _allPages, unlike the databases and allocations
// below, which go through _list.
QCoro::Task<std::vector<VantorBackup>> VantorApi::backups(QString server) {
    QByteArray path = serverPath(server, "/backups");
    // Fifty is the most the panel puts on one page of backups.
    const std::vector<Json> list = co_await _allPages(std::move(path), 50);
    co_return records<VantorBackup>(list);
}

// The backup is created unlocked. Nothing is returned, so a caller that wants to show the new
// entry has to read backups() again.
QCoro::Task<> VantorApi::createBackup(QString server, QString name) {
    PanelRequest request = withBody("POST", serverPath(server, "/backups"),
                                    {{"name", utf8(name)}, {"is_locked", false}});
    co_await _call(std::move(request));
}

QCoro::Task<> VantorApi::deleteBackup(QString server, QString uuid) {
    PanelRequest request =
        noBody("DELETE", serverPath(server, "/backups/" + answer::pathSegment(uuid)));
    co_await _call(std::move(request));
}

// Gets the address in one exchange and checks it before anyone may open it; the download itself is
// not started here. Each refusal throws, so a returned address has passed both checks below.
QCoro::Task<QUrl> VantorApi::backupDownloadUrl(QString server, QString uuid) {
    PanelRequest request =
        get(serverPath(server, "/backups/" + answer::pathSegment(uuid) + "/download"));
    const Json body = co_await _call(std::move(request));
    const QString address = json_read::text(json_read::answerAttributes(body), "url");
    const QUrl url(address, QUrl::StrictMode);
    // The host is tested separately because a relative address such as "/download/x" is a valid
    // QUrl without one.
    if (address.isEmpty() || !url.isValid() || url.host().isEmpty()) {
        throw PanelError(QStringLiteral("The panel handed out no usable download address."));
    }
    // The same rule as for the console socket: a secure panel never sends us to a plain one.
    const bool panelSecure = _baseUrl.scheme().compare(u"https", Qt::CaseInsensitive) == 0;
    // Both schemes are compared without regard to case. With an https panel, an http address is
    // refused even where isAcceptedPanelUrl would take it; with an http panel, that function alone
    // decides.
    const bool plain = url.scheme().compare(u"http", Qt::CaseInsensitive) == 0;
    if (!panel_config::isAcceptedPanelUrl(url) || (panelSecure && plain)) {
        throw PanelError(QStringLiteral("The panel handed out a download address that is not "
                                        "secure; nothing was downloaded."));
    }
    co_return url;
}

QCoro::Task<std::vector<VantorDatabase>> VantorApi::databases(QString server) {
    QByteArray path = serverPath(server, "/databases");
    // The password has to be asked for by name with this query; the list is otherwise requested
    // like the allocations.
    QByteArray query = "include=password";
    const std::vector<Json> list = co_await _list(std::move(path), std::move(query));
    co_return records<VantorDatabase>(list);
}

// In MySQL's host patterns "%" matches any host, so the new database's user is not tied to one
// address.
QCoro::Task<> VantorApi::createDatabase(QString server, QString name) {
    PanelRequest request = withBody("POST", serverPath(server, "/databases"),
                                    {{"database", utf8(name)}, {"remote", "%"}});
    co_await _call(std::move(request));
}

QCoro::Task<> VantorApi::deleteDatabase(QString server, QString id) {
    PanelRequest request =
        noBody("DELETE", serverPath(server, "/databases/" + answer::pathSegment(id)));
    co_await _call(std::move(request));
}

QCoro::Task<std::vector<VantorAllocation>> VantorApi::allocations(QString server) {
    QByteArray path = serverPath(server, "/network/allocations");
    const std::vector<Json> list = co_await _list(std::move(path));
    co_return records<VantorAllocation>(list);
}

// The allocation's number is part of the path and the request has no body: 42 posts to
// "/network/allocations/42/primary".
QCoro::Task<> VantorApi::setPrimary(QString server, std::int64_t allocation) {
    PanelRequest request =
        noBody("POST", serverPath(server, "/network/allocations/" + QByteArray::number(allocation) +
                                              "/primary"));
    co_await _call(std::move(request));
}

QCoro::Task<VantorSftp> VantorApi::sftp(QString server) {
    PanelRequest request = get(serverPath(server));
    const Json body = co_await _call(std::move(request));
    co_return VantorSftp::fromAnswer(body);
}

// Name and description always go out together, so a caller that changes only one must pass the
// present value of the other.
QCoro::Task<> VantorApi::rename(QString server, QString name, QString description) {
    PanelRequest request = withBody("POST", serverPath(server, "/settings/rename"),
                                    {{"name", utf8(name)}, {"description", utf8(description)}});
    co_await _call(std::move(request));
}

QCoro::Task<> VantorApi::reinstall(QString server) {
    PanelRequest request = noBody("POST", serverPath(server, "/settings/reinstall"));
    co_await _call(std::move(request));
}

// ---- Account operations ----

QCoro::Task<std::vector<VantorApiKey>> VantorApi::apiKeys() {
    QByteArray path = "/api/client/account/api-keys";
    const std::vector<Json> list = co_await _list(std::move(path));
    co_return records<VantorApiKey>(list);
}

// Uses _send so that checkFields sees the answer itself beside its JSON. That check must stay
// ahead of fromJson, or a refusal would be read as if it were a key.
QCoro::Task<VantorApiKey> VantorApi::createApiKey(QString description, QStringList allowedIps) {
    Json addresses = Json::array();
    for (const QString& a : allowedIps)
        addresses.push_back(utf8(a));
    // Built as a Json object field by field, with the address list moved in. An empty list of
    // addresses is sent as [].
    Json form = Json::object();
    form["description"] = utf8(description);
    form["allowed_ips"] = std::move(addresses);
    PanelRequest request = withBody("POST", "/api/client/account/api-keys", form);
    const PanelAnswer response = co_await _send(std::move(request));
    const Json body = _json(response);
    requests::checkFields(response, body);
    co_return VantorApiKey::fromJson(body);
}

QCoro::Task<std::vector<VantorSshKey>> VantorApi::sshKeys() {
    co_return records<VantorSshKey>(co_await _list("/api/client/account/ssh-keys"));
}

// Follows the same steps as createApiKey: send, read the JSON, check the fields, and only then
// build the record. The key text is passed on untrimmed.
QCoro::Task<VantorSshKey> VantorApi::addSshKey(QString name, QString publicKey) {
    Json form = Json::object();
    form["name"] = utf8(name);
    form["public_key"] = utf8(publicKey);
    PanelRequest request = withBody("POST", "/api/client/account/ssh-keys", form);
    const PanelAnswer response = co_await _send(std::move(request));
    const Json body = _json(response);
    requests::checkFields(response, body);
    co_return VantorSshKey::fromJson(body);
}

QCoro::Task<> VantorApi::removeSshKey(QString fingerprint) {
    // The panel removes by POST, by the bare fingerprint.
    Json form = Json::object();
    form["fingerprint"] = utf8(fingerprint);
    PanelRequest request = withBody("POST", "/api/client/account/ssh-keys/remove", form);
    co_await _call(std::move(request));
}

// The address is trimmed, but the password is not, since spaces can belong to it. A refusal
// surfaces from checkFields before any state here changes.
QCoro::Task<> VantorApi::changeEmail(QString email, QString password) {
    Json form = Json::object();
    form["email"] = utf8(email.trimmed());
    form["password"] = utf8(password);
    PanelRequest request = withBody("PUT", "/api/client/account/email", form);
    const PanelAnswer response = co_await _send(std::move(request));
    requests::checkFields(response, _json(response));
    // The change is made: a failed reading of the account after it must not say otherwise.
    try {
        // Reading the account again takes the new address from the panel. If that throws, the
        // catch below stores the trimmed address itself, so _email does not keep the old one.
        co_await _loadAccount();
    } catch (...) {
        _email = email.trimmed();
    }
}

QCoro::Task<> VantorApi::deleteApiKey(QString identifier) {
    PanelRequest request =
        noBody("DELETE", "/api/client/account/api-keys/" + answer::pathSegment(identifier));
    co_await _call(std::move(request));
}

// The caller gives the new password once and it fills both fields, so comparing two typed entries
// is the caller's task.
QCoro::Task<> VantorApi::changePassword(QString current, QString password) {
    PanelRequest request = withBody("PUT", "/api/client/account/password",
                                    {{"current_password", utf8(current)},
                                     {"password", utf8(password)},
                                     {"password_confirmation", utf8(password)}});
    co_await _call(std::move(request));
}

// Reads "/.env" through fileContents and parses it. Every exception ends as an empty map, so a
// caller cannot tell a missing file from an unreachable panel or an empty file.
QCoro::Task<EnvMap> VantorApi::envFromDotenv(QString server) {
    const QString file = QStringLiteral("/.env");
    try {
        const QString text = co_await fileContents(server, file);
        co_return parseEnv(text);
    } catch (...) {
        co_return EnvMap();
    }
}
