#include "client.h"

#include "answer.h"
#include "console_protocol.h"
#include "cookie_jar.h"
#include "errors.h"
#include "file_listing.h"
#include "json_read.h"
#include "panel_config.h"
#include "secret_store.h"
#include "session_cookies.h"
#include "sign_in_errors.h"
#include "transport.h"

#include <QNetworkCookie>
#include <QNetworkRequest>
#include <QWebSocket>

#include <algorithm>
#include <climits>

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

// The panel's own answer when its captcha is on and the request carries no captcha answer.
const QString kCaptchaMessage = QStringLiteral("Failed to validate reCAPTCHA data.");

// The failure a sign-in answer stands for.
[[noreturn]] void throwSignInFailure(const PanelAnswer& response, const Json& body,
                                     const QDateTime& now) {
    const QString message = _err(body, response.status);
    if (response.status == 429) {
        const auto wait = answer::retryAfterSeconds(response.retryAfter, now);
        throw RateLimited(message, wait ? std::optional<int>(int(std::min<qint64>(*wait, INT_MAX)))
                                        : std::nullopt);
    }
    if (response.status == 400 && message == kCaptchaMessage) {
        throw CaptchaRequired(message);
    }
    throw PanelError(message);
}

// A login answer that is only the first of two steps: its confirmation token.
std::optional<QString> confirmationToken(const Json& body) {
    const Json* data = json_read::field(body, "data");
    if (data == nullptr || !data->is_object()) {
        return std::nullopt;
    }
    const Json* complete = json_read::field(*data, "complete");
    if (complete == nullptr || !complete->is_boolean() || complete->get<bool>()) {
        return std::nullopt;
    }
    const Json* token = json_read::field(*data, "confirmation_token");
    return token != nullptr ? json_read::textForm(*token) : QString();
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
    // Read in slices: a flood of output is then taken in over many turns of the event loop, not
    // in one long stretch that freezes the window; the rest waits in the connection.
    _socket->setReadBufferSize(kReadSlice);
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

void ConsoleChannel::holdReads(bool hold) {
    _socket->setReadBufferSize(hold ? kHeldReadSlice : kReadSlice);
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
    const AttachedCookies attached = attachCookieStore(*http);
    _cookies = attached.jar;
    _sessionNotKept = attached.problem;
    if (_secrets && _secrets->persistent()) {
        // The session is a secret like the key: with a credential store, no cookie touches the
        // profile folder.
        co_await _cookies->seal(_secrets,
                                QStringLiteral("cookies ") + _baseUrl.toString(QUrl::FullyEncoded));
        if (_cookies && _cookies->sealed()) {
            _sessionNotKept.clear();
        }
    }
    http->addInterceptor([this](QNetworkRequest& request) {
        if (!_apiKey.isEmpty()) {
            // A key travels alone: a request that also carries the session cookie is held to
            // the anti-forgery check, and the panel's cookies are not wanted.
            request.setAttribute(QNetworkRequest::CookieLoadControlAttribute,
                                 QNetworkRequest::Manual);
            request.setAttribute(QNetworkRequest::CookieSaveControlAttribute,
                                 QNetworkRequest::Manual);
            request.setRawHeader("Authorization", "Bearer " + _apiKey.toUtf8());
            return;
        }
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

QCoro::Task<bool> VantorApi::login(QString user, QString password) {
    _checkpoint.reset();
    co_await csrf();
    PanelRequest request =
        withBody("POST", "/auth/login", Json{{"user", utf8(user)}, {"password", utf8(password)}});
    const PanelAnswer response = co_await http->send(_baseUrl, std::move(request));
    const Json body = _json(response);
    if (response.status == 200 || response.status == 204) {
        if (std::optional<QString> token = confirmationToken(body)) {
            // Not signed in yet: the same session cookie must carry the code.
            _checkpoint = Checkpoint{*token, now()};
            co_return false;
        }
        co_await _loadAccount();
        co_return true;
    }
    throwSignInFailure(response, body, now());
}

QDateTime VantorApi::codeDeadline() const {
    return _checkpoint
               ? _checkpoint->started.addSecs(
                     std::chrono::duration_cast<std::chrono::seconds>(kCodeLifetime).count())
               : QDateTime();
}

QCoro::Task<> VantorApi::checkpoint(QString code, bool recovery) {
    static const QString expired = QStringLiteral("The sign-in has expired. Sign in again.");
    if (!_checkpoint || now() >= codeDeadline()) {
        _checkpoint.reset();
        throw CheckpointExpired(expired);
    }
    Json form{{"confirmation_token", utf8(_checkpoint->token)}};
    form[recovery ? "recovery_token" : "authentication_code"] = utf8(code);
    PanelRequest request = withBody("POST", "/auth/login/checkpoint", form);
    const PanelAnswer response = co_await http->send(_baseUrl, std::move(request));
    const Json body = _json(response);
    if (response.status == 200 || response.status == 204) {
        _checkpoint.reset();
        co_await _loadAccount();
        co_return;
    }
    const QString message = _err(body, response.status);
    // The panel's own word that the token is past its five minutes.
    if (response.status == 400 && message.contains(QStringLiteral("expired"))) {
        _checkpoint.reset();
        throw CheckpointExpired(expired);
    }
    throwSignInFailure(response, body, now());
}

QCoro::Task<> VantorApi::loginWithKey(QString key) {
    key = key.trimmed();
    if (key.isEmpty()) {
        throw PanelError(QStringLiteral("Paste an API key first."));
    }
    _checkpoint.reset();
    _apiKey = key;
    _keyRemembered = false;
    PanelAnswer response;
    try {
        PanelRequest request = get("/api/client/account");
        response = co_await http->send(_baseUrl, std::move(request));
    } catch (...) {
        _apiKey.clear();
        throw;
    }
    const Json body = _json(response);
    if (response.status >= 300) {
        _apiKey.clear();
        if (response.status == 401) {
            throw PanelError(QStringLiteral("The panel did not accept this API key."));
        }
        throwSignInFailure(response, body, now());
    }
    _takeAccount(body);
    ++_generation;
    if (_secrets && _secrets->persistent()) {
        _keyRemembered = co_await _secrets->write(_keyName(), key);
    }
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
    if (response.status == 404 || response.status == 405) {
        // The panel has no such route: its host makes the accounts.
        throw PanelError(QStringLiteral("This panel does not allow registration from the app. "
                                        "Accounts on this panel are created by its host."));
    }
    throw PanelError(_err(body, response.status));
}

void VantorApi::_forgetLocal() {
    ++_generation;
    http->abortAll();
    _apiKey.clear();
    _keyRemembered = false;
    _checkpoint.reset();
    if (_cookies) {
        _cookies->forgetAll();
    }
    if (_secrets) {
        // Detached: it finishes on its own, and nothing waits for it.
        [](std::shared_ptr<SecretStore> store, QString name) -> QCoro::Task<> {
            co_await store->remove(std::move(name));
        }(_secrets, _keyName());
    }
    _email.clear();
    _account.reset();
}

QCoro::Task<> VantorApi::logout() {
    const bool session =
        _apiKey.isEmpty() && _cookies && !_cookies->cookiesForUrl(_baseUrl).isEmpty();
    // What the old account still has under way goes before anything else.
    ++_generation;
    http->abortAll();
    if (session) {
        PanelRequest request = noBody("POST", "/auth/logout");
        request.timeout = kLogoutTimeout;
        try {
            co_await http->send(_baseUrl, std::move(request));
        } catch (...) {
            // The local session goes whatever the panel says.
        }
    }
    _forgetLocal();
}

QCoro::Task<bool> VantorApi::restore() {
    _restoreNotice.clear();
    std::optional<QString> stored;
    if (_secrets) {
        stored = co_await _secrets->read(_keyName());
    }
    if (stored && !stored->isEmpty()) {
        _apiKey = *stored;
        try {
            PanelRequest request = get("/api/client/account");
            const PanelAnswer response = co_await http->send(_baseUrl, std::move(request));
            if (response.status == 401) {
                _forgetLocal();
                _restoreNotice = QStringLiteral("The panel no longer accepts the saved API key. "
                                                "Sign in again.");
                co_return false;
            }
            const Json body = _json(response);
            _ok(response, body);
            _takeAccount(body);
        } catch (...) {
            // Kept for the next start: the panel may only be out of reach.
            _apiKey.clear();
            co_return false;
        }
        _keyRemembered = true;
        co_return !_email.isEmpty();
    }
    // No cookie kept for this panel: there is no session to bring back, and asking would only
    // hold the sign-in page for two round trips.
    if (!_cookies || _cookies->cookiesForUrl(_baseUrl).isEmpty())
        co_return false;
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
    _takeAccount(body);
}

void VantorApi::_takeAccount(const Json& body) {
    VantorAccount account = VantorAccount::fromJson(body);
    _email = account.email();
    _account = std::move(account);
}

QCoro::Task<ServerListPage> VantorApi::serverPage(int page) {
    // The panel's largest page: a hundred servers.
    QByteArray query = "per_page=100&page=" + QByteArray::number(page);
    PanelRequest request = get("/api/client", std::move(query));
    const Json body = co_await _call(std::move(request));
    ServerListPage out;
    out.page = page;
    const auto data = body.find("data");
    if (data != body.end() && data->is_array()) {
        out.servers = records<VantorServer>(std::vector<Json>(data->begin(), data->end()));
    }
    out.lastPage = json_read::lastPage(body, page);
    co_return out;
}

QCoro::Task<std::vector<VantorServer>> VantorApi::servers() {
    std::vector<VantorServer> all;
    for (int page = 1;; ++page) {
        ServerListPage next = co_await serverPage(page);
        const bool empty = next.servers.empty();
        all.insert(all.end(), std::make_move_iterator(next.servers.begin()),
                   std::make_move_iterator(next.servers.end()));
        if (empty || page >= next.lastPage) {
            break;
        }
    }
    co_return all;
}

QCoro::Task<std::vector<Json>> VantorApi::_allPages(QByteArray path, int perPage) {
    std::vector<Json> all;
    for (int page = 1;; ++page) {
        QByteArray query =
            "per_page=" + QByteArray::number(perPage) + "&page=" + QByteArray::number(page);
        const Json body = co_await _call(get(path, std::move(query)));
        const auto data = body.find("data");
        if (data == body.end() || !data->is_array() || data->empty()) {
            break;
        }
        all.insert(all.end(), data->begin(), data->end());
        if (page >= json_read::lastPage(body, page)) {
            break;
        }
    }
    co_return all;
}

QString VantorApi::_keyName() const {
    return QStringLiteral("api-key ") + _baseUrl.toString(QUrl::FullyEncoded);
}

void VantorApi::setSecretStore(std::shared_ptr<SecretStore> store) {
    _secrets = std::move(store);
}

bool VantorApi::keyStoreAvailable() const {
    return _secrets && _secrets->persistent();
}

QCoro::Task<PanelAnswer> VantorApi::_send(PanelRequest request) {
    const quint64 generation = _generation;
    const bool signedIn = !_email.isEmpty();
    PanelAnswer response = co_await http->send(_baseUrl, request);
    if (response.status == 419 && signedIn && _apiKey.isEmpty() && generation == _generation) {
        // A stale anti-forgery token is renewed once; a session that is gone stays gone.
        co_await csrf();
        if (generation == _generation) {
            response = co_await http->send(_baseUrl, std::move(request));
        }
    }
    if ((response.status == 401 || response.status == 419) && signedIn &&
        generation == _generation) {
        const bool key = !_apiKey.isEmpty();
        _forgetLocal();
        // Queued: the pages change after the caller has seen its failure, not under it.
        QMetaObject::invokeMethod(
            this, [this, key] { Q_EMIT sessionEnded(key); }, Qt::QueuedConnection);
    }
    co_return response;
}

QCoro::Task<Json> VantorApi::_call(PanelRequest request) {
    PanelAnswer response = co_await _send(std::move(request));
    // Moved out of the answer when it is there: copying a large tree costs as much as reading it.
    Json body =
        response.json && response.json->is_object() ? std::move(*response.json) : _json(response);
    _ok(response, body);
    co_return body;
}

QCoro::Task<std::vector<Json>> VantorApi::_list(QByteArray path, QByteArray query) {
    Json body = co_await _call(get(std::move(path), std::move(query)));
    std::vector<Json> list;
    const auto data = body.find("data");
    if (data != body.end() && data->is_array()) {
        // Moved out, not copied: a folder's listing can hold 100,000 records.
        list.assign(std::make_move_iterator(data->begin()), std::make_move_iterator(data->end()));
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
    PanelRequest request =
        get(serverPath(server, "/files/list"), queryItem("directory", directory));
    // A folder may hold 100,000 entries: read straight from the bytes when the answer has its
    // usual shape, else the common road below.
    auto quick = std::make_shared<std::optional<std::vector<VantorFile>>>();
    request.readBody = [quick](const QByteArray& body) {
        *quick = file_listing::decode(body);
        return quick->has_value();
    };
    Json body = co_await _call(std::move(request));
    if (*quick)
        co_return std::move(**quick);
    std::vector<Json> list;
    const auto data = body.find("data");
    if (data != body.end() && data->is_array())
        list.assign(std::make_move_iterator(data->begin()), std::make_move_iterator(data->end()));
    co_return records<VantorFile>(list);
}

QCoro::Task<QString> VantorApi::fileContents(QString server, QString path) {
    PanelRequest request = get(serverPath(server, "/files/contents"), queryItem("file", path));
    request.accept = "*/*";
    request.bodyAsText = true;
    const PanelAnswer response = co_await _send(std::move(request));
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
    // Fifty is the most the panel puts on one page of backups.
    const std::vector<Json> list = co_await _allPages(std::move(path), 50);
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

QCoro::Task<QUrl> VantorApi::backupDownloadUrl(QString server, QString uuid) {
    PanelRequest request =
        get(serverPath(server, "/backups/" + answer::pathSegment(uuid) + "/download"));
    const Json body = co_await _call(std::move(request));
    const QString address = json_read::text(json_read::answerAttributes(body), "url");
    const QUrl url(address, QUrl::StrictMode);
    if (address.isEmpty() || !url.isValid() || url.host().isEmpty()) {
        throw PanelError(QStringLiteral("The panel handed out no usable download address."));
    }
    // The same rule as for the console socket: a secure panel never sends us to a plain one.
    const bool panelSecure = _baseUrl.scheme().compare(u"https", Qt::CaseInsensitive) == 0;
    const bool plain = url.scheme().compare(u"http", Qt::CaseInsensitive) == 0;
    if (!panel_config::isAcceptedPanelUrl(url) || (panelSecure && plain)) {
        throw PanelError(QStringLiteral("The panel handed out a download address that is not "
                                        "secure; nothing was downloaded."));
    }
    co_return url;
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
