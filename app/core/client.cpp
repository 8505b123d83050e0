#include "client.h"

#include "answer.h"
#include "console_protocol.h"
#include "cookie_jar.h"
#include "errors.h"
#include "json_read.h"
#include "panel_config.h"
#include "session_cookies.h"
#include "transport.h"

#include <QNetworkRequest>
#include <QWebSocket>

using answer::_err;
using answer::_json;
using answer::_ok;

namespace {

QByteArray serverPath(const QString& server, const QByteArray& rest = {}) {
    return QByteArrayLiteral("/api/client/servers/") + answer::pathSegment(server) + rest;
}

QByteArray encode(const Json& body) {
    return QByteArray::fromStdString(body.dump(-1, ' ', false, Json::error_handler_t::replace));
}

std::string utf8(const QString& text) {
    return text.toStdString();
}

PanelRequest get(QByteArray path, QByteArray query = {}) {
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
    return QByteArray(name) + '=' + answer::queryComponent(value);
}

template <typename Record> std::vector<Record> records(const std::vector<Json>& list) {
    std::vector<Record> out;
    out.reserve(list.size());
    for (const Json& element : list) {
        out.push_back(Record::fromJson(element));
    }
    return out;
}

QUrl acceptedPanelUrl(const QUrl& url) {
    if (!panel_config::isAcceptedPanelUrl(url)) {
        throw VantorError(QStringLiteral("The panel address \"%1\" is not usable: it must be an "
                                         "https address (or http on this computer).")
                              .arg(url.toDisplayString()));
    }
    return url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment |
                        QUrl::RemoveUserInfo);
}

} // namespace

// ---- ConsoleChannel ----

ConsoleChannel::ConsoleChannel(std::unique_ptr<QWebSocket> socket, QObject* parent)
    : QObject(parent), _socket(std::move(socket)) {
    connect(_socket.get(), &QWebSocket::connected, this, [this] {
        _open = true;
        const QStringList pending = std::exchange(_pending, {});
        for (const QString& message : pending) {
            _socket->sendTextMessage(message);
        }
        Q_EMIT opened();
    });
    connect(_socket.get(), qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
            [this](QAbstractSocket::SocketError error) {
                // The end of an open connection comes with disconnected(), which carries the close
                // code and the node's reason.
                if (error == QAbstractSocket::RemoteHostClosedError && _open)
                    return;
                // The only sign of a refused upgrade is the status in the error text.
                const QString text = _socket->errorString();
                const bool refused = !_open && text.contains(QLatin1String("status code: 403"));
                end(text, refused);
            });
    connect(_socket.get(), &QWebSocket::disconnected, this, [this] {
        const auto code = _socket->closeCode();
        QString reason = _socket->closeReason();
        if (reason.isEmpty())
            reason = code == QWebSocketProtocol::CloseCodeNormal
                         ? QStringLiteral("the node closed the connection")
                         : QStringLiteral("connection lost (%1)").arg(int(code));
        end(reason, false);
    });
    connect(_socket.get(), &QWebSocket::textMessageReceived, this, &ConsoleChannel::textReceived);
    connect(_socket.get(), &QWebSocket::binaryMessageReceived, this,
            &ConsoleChannel::bytesReceived);
}

ConsoleChannel::~ConsoleChannel() {
    close();
}

void ConsoleChannel::sendText(const QString& message) {
    if (_closed) {
        return;
    }
    if (_open) {
        _socket->sendTextMessage(message);
    } else {
        _pending.append(message);
    }
}

void ConsoleChannel::end(const QString& reason, bool refused) {
    _open = false;
    if (_ended || _closed) {
        return;
    }
    _ended = true;
    Q_EMIT ended(reason, refused);
}

void ConsoleChannel::close() {
    if (_closed) {
        return;
    }
    _closed = true;
    _open = false;
    _pending.clear();
    _socket->disconnect(this);
    if (_socket->state() == QAbstractSocket::ConnectedState) {
        _socket->close();
    } else {
        _socket->abort(); // still connecting: there is no one to say goodbye to
    }
}

// ---- VantorApi ----

VantorApi::VantorApi(QUrl baseUrl, QObject* parent)
    : QObject(parent), _baseUrl(acceptedPanelUrl(baseUrl)) {
    http = std::make_unique<PanelTransport>();
}

VantorApi::~VantorApi() = default;

PersistentCookieJar* VantorApi::cookieStore() const {
    return _cookies.data();
}

void VantorApi::setTimeoutsForTesting(std::chrono::milliseconds connect,
                                      std::chrono::milliseconds receive) {
    http->setTimeouts(connect, receive);
}

QCoro::Task<> VantorApi::init() {
    if (_ready) {
        co_return;
    }
    _cookies = attachCookieStore(*http);
    http->addInterceptor([this](QNetworkRequest& request) {
        const QString token = _cookies ? xsrfToken(*_cookies, _baseUrl) : QString();
        if (!token.isEmpty()) {
            request.setRawHeader("X-XSRF-TOKEN", token.toUtf8());
        }
    });
    _ready = true;
}

QCoro::Task<> VantorApi::csrf() {
    PanelRequest request = get("/sanctum/csrf-cookie");
    co_await http->send(_baseUrl, std::move(request));
}

// String literals stay out of co_await expressions: GCC 12 miscompiles them there.

QCoro::Task<> VantorApi::login(QString user, QString password) {
    co_await csrf();
    PanelRequest request =
        withBody("POST", "/auth/login", Json{{"user", utf8(user)}, {"password", utf8(password)}});
    const PanelAnswer response = co_await http->send(_baseUrl, std::move(request));
    const Json body = _json(response);
    if (response.status == 200 || response.status == 204) {
        co_await _loadAccount();
        co_return;
    }
    throw PanelError(_err(body, response.status));
}

QCoro::Task<> VantorApi::register_(QString email, QString first, QString last, QString password,
                                   QString username) {
    co_await csrf();
    const Json form = {{"name_first", utf8(first)},  {"name_last", utf8(last)},
                       {"first_name", utf8(first)},  {"last_name", utf8(last)},
                       {"username", utf8(username)}, {"email", utf8(email)},
                       {"password", utf8(password)}, {"password_confirmation", utf8(password)}};
    PanelRequest request = withBody("POST", "/auth/register", form);
    const PanelAnswer response = co_await http->send(_baseUrl, std::move(request));
    const Json body = _json(response);
    if (response.status < 300) {
        co_await login(email, password);
        co_return;
    }
    throw PanelError(_err(body, response.status));
}

QCoro::Task<> VantorApi::logout() {
    PanelRequest request = noBody("POST", "/auth/logout");
    try {
        co_await http->send(_baseUrl, std::move(request));
    } catch (...) {
        // Signing out never fails: the panel is expected to end the session either way.
    }
    _email.clear();
    _account.reset();
}

QCoro::Task<bool> VantorApi::restore() {
    try {
        co_await csrf();
        co_await _loadAccount();
    } catch (...) {
        co_return false;
    }
    co_return !_email.isEmpty();
}

QCoro::Task<> VantorApi::_loadAccount() {
    PanelRequest request = get("/api/client/account");
    const Json body = co_await _call(std::move(request));
    VantorAccount account = VantorAccount::fromJson(body);
    _email = account.email();
    _account = std::move(account);
}

QCoro::Task<std::vector<VantorServer>> VantorApi::servers() {
    QByteArray path = "/api/client";
    const std::vector<Json> list = co_await _list(std::move(path));
    co_return records<VantorServer>(list);
}

QCoro::Task<Json> VantorApi::_call(PanelRequest request) {
    const PanelAnswer response = co_await http->send(_baseUrl, std::move(request));
    Json body = _json(response);
    _ok(response, body);
    co_return body;
}

QCoro::Task<std::vector<Json>> VantorApi::_list(QByteArray path, QByteArray query) {
    const Json body = co_await _call(get(std::move(path), std::move(query)));
    std::vector<Json> list;
    const auto data = body.find("data");
    if (data != body.end() && data->is_array()) {
        list.assign(data->begin(), data->end());
    }
    co_return list;
}

// ---- Server operations ----

QCoro::Task<VantorResources> VantorApi::resources(QString server) {
    PanelRequest request = get(serverPath(server, "/resources"));
    const Json body = co_await _call(std::move(request));
    co_return VantorResources::fromAnswer(body);
}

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

QCoro::Task<std::vector<VantorFile>> VantorApi::files(QString server, QString directory) {
    QByteArray path = serverPath(server, "/files/list");
    QByteArray query = queryItem("directory", directory);
    const std::vector<Json> list = co_await _list(std::move(path), std::move(query));
    co_return records<VantorFile>(list);
}

QCoro::Task<QString> VantorApi::fileContents(QString server, QString path) {
    PanelRequest request = get(serverPath(server, "/files/contents"), queryItem("file", path));
    request.accept = "*/*";
    request.bodyAsText = true;
    const PanelAnswer response = co_await http->send(_baseUrl, std::move(request));
    if (response.status < 300) {
        co_return QString::fromUtf8(response.body);
    }
    throw PanelError(_err(_json(response), response.status));
}

QCoro::Task<> VantorApi::writeFile(QString server, QString path, QString content) {
    PanelRequest request;
    request.method = "POST";
    request.path = serverPath(server, "/files/write");
    request.query = queryItem("file", path);
    request.body = content.toUtf8();
    request.contentType = "text/plain";
    co_await _call(std::move(request));
}

QCoro::Task<> VantorApi::deleteFiles(QString server, QString directory, QStringList names) {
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

QCoro::Task<std::vector<VantorVariable>> VantorApi::variables(QString server) {
    QByteArray path = serverPath(server, "/startup");
    const std::vector<Json> list = co_await _list(std::move(path));
    co_return records<VantorVariable>(list);
}

QCoro::Task<> VantorApi::setVariable(QString server, QString key, QString value) {
    PanelRequest request = withBody("PUT", serverPath(server, "/startup/variable"),
                                    {{"key", utf8(key)}, {"value", utf8(value)}});
    co_await _call(std::move(request));
}

QCoro::Task<std::vector<VantorBackup>> VantorApi::backups(QString server) {
    QByteArray path = serverPath(server, "/backups");
    const std::vector<Json> list = co_await _list(std::move(path));
    co_return records<VantorBackup>(list);
}

QCoro::Task<> VantorApi::createBackup(QString server, QString name) {
    PanelRequest request =
        withBody("POST", serverPath(server, "/backups"), {{"name", utf8(name)}, {"locked", false}});
    co_await _call(std::move(request));
}

QCoro::Task<> VantorApi::deleteBackup(QString server, QString uuid) {
    PanelRequest request =
        noBody("DELETE", serverPath(server, "/backups/" + answer::pathSegment(uuid)));
    co_await _call(std::move(request));
}

QCoro::Task<> VantorApi::restoreBackup(QString server, QString uuid) {
    PanelRequest request =
        withBody("POST", serverPath(server, "/backups/" + answer::pathSegment(uuid) + "/restore"),
                 {{"truncate", true}});
    co_await _call(std::move(request));
}

QCoro::Task<std::vector<VantorDatabase>> VantorApi::databases(QString server) {
    QByteArray path = serverPath(server, "/databases");
    QByteArray query = "include=password";
    const std::vector<Json> list = co_await _list(std::move(path), std::move(query));
    co_return records<VantorDatabase>(list);
}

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

QCoro::Task<VantorApiKey> VantorApi::createApiKey(QString description) {
    PanelRequest request =
        withBody("POST", "/api/client/account/api-keys",
                 {{"description", utf8(description)}, {"allowed_ips", Json::array()}});
    const Json body = co_await _call(std::move(request));
    co_return VantorApiKey::fromJson(body);
}

QCoro::Task<> VantorApi::deleteApiKey(QString identifier) {
    PanelRequest request =
        noBody("DELETE", "/api/client/account/api-keys/" + answer::pathSegment(identifier));
    co_await _call(std::move(request));
}

QCoro::Task<> VantorApi::changePassword(QString current, QString password) {
    PanelRequest request = withBody("PUT", "/api/client/account/password",
                                    {{"current_password", utf8(current)},
                                     {"password", utf8(password)},
                                     {"password_confirmation", utf8(password)}});
    co_await _call(std::move(request));
}

QCoro::Task<EnvMap> VantorApi::envFromDotenv(QString server) {
    const QString file = QStringLiteral("/.env");
    try {
        const QString text = co_await fileContents(server, file);
        co_return parseEnv(text);
    } catch (...) {
        co_return EnvMap();
    }
}

// ---- Console socket ----

QCoro::Task<ConsoleCredentials> VantorApi::consoleCredentials(QString server) {
    PanelRequest request = get(serverPath(server, "/websocket"));
    const Json body = co_await _call(std::move(request));
    ConsoleCredentials credentials;
    const Json* data = json_read::field(body, "data");
    if (data == nullptr) {
        co_return credentials;
    }
    if (!data->is_object()) {
        json_read::throwTypeError(QStringLiteral("\"data\" of the console credentials"), *data);
    }
    if (const Json* token = json_read::field(*data, "token")) {
        credentials.token = json_read::textForm(*token);
    }
    if (const Json* socket = json_read::field(*data, "socket")) {
        credentials.socket = json_read::textForm(*socket);
    }
    co_return credentials;
}

QCoro::Task<std::unique_ptr<ConsoleChannel>> VantorApi::console(QString server) {
    const ConsoleCredentials credentials = co_await consoleCredentials(server);
    if (credentials.token.isEmpty() || credentials.socket.isEmpty()) {
        co_return std::unique_ptr<ConsoleChannel>();
    }
    const QUrl url(credentials.socket, QUrl::StrictMode);
    if (!url.isValid()) {
        throw PanelError(QStringLiteral("The panel handed out a console address that is not "
                                        "valid."));
    }
    if (url.host().isEmpty()) {
        co_return std::unique_ptr<ConsoleChannel>();
    }
    if (!console_protocol::socketAllowed(_baseUrl, url)) {
        throw PanelError(QStringLiteral("The panel handed out a console address that is not "
                                        "secure; the console was not opened."));
    }
    // The console daemon checks Origin against the panel; nothing else is added.
    auto socket = std::make_unique<QWebSocket>(_baseUrl.toString(QUrl::FullyEncoded));
    std::unique_ptr<ConsoleChannel> channel(new ConsoleChannel(std::move(socket)));
    channel->_socket->open(url);
    channel->sendText(console_protocol::authMessage(credentials.token));
    co_return channel;
}
