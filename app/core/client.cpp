#include "client.h"

#include "answer.h"
#include "console_protocol.h"
#include "cookie_jar.h"
#include "errors.h"
#include "file_listing.h"
#include "json_read.h"
#include "panel_config.h"
#include "requests.h"
#include "secret_store.h"
#include "session_cookies.h"
#include "sign_in_errors.h"
#include "transport.h"

#include <QNetworkCookie>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QWebSocket>

#include <qcoro/qcorosignal.h>

#include <algorithm>
#include <climits>

using answer::_err;
using answer::_json;
using answer::_ok;
using requests::get;
using requests::noBody;
using requests::records;
using requests::serverPath;
using requests::utf8;
using requests::withBody;

namespace {

// The panel's own answer when its captcha is on and the request carries no captcha answer.
const QString kCaptchaMessage = QStringLiteral("Failed to validate reCAPTCHA data.");

// The failure a sign-in answer stands for.
[[noreturn]] void throwSignInFailure(const PanelAnswer& response, const Json& body,
                                     const QDateTime& now) {
    const QString message = _err(body, response.status);
    if (response.status == 429) {
        if (const auto wait = answer::retryAfterSeconds(response.retryAfter, now))
            throw RateLimited(message, int(std::min<qint64>(*wait, INT_MAX)));
        // The per-address lockout names its wait only in its text; the page counts it down, so
        // the text loses the figure that would stand still.
        static const QRegularExpression lockout(
            QStringLiteral("^(.*?)\\s*Please try again in (\\d{1,6}) seconds?\\.?$"));
        if (const auto m = lockout.match(message); m.hasMatch())
            throw RateLimited(m.captured(1).isEmpty() ? QStringLiteral("Too many sign-in attempts.")
                                                      : m.captured(1),
                              m.captured(2).toInt());
        throw RateLimited(message, std::nullopt);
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
    const quint64 generation = ++_generation;
    if (_secrets && _secrets->persistent()) {
        _keyRemembered = co_await _secrets->write(_keyName(), key);
        // Signed out while it was written: the removal may have come first.
        if (_generation != generation) {
            _keyRemembered = false;
            _removeStoredKey();
        }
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
    _removeStoredKey();
    _email.clear();
    _account.reset();
}

void VantorApi::_removeStoredKey() {
    if (!_secrets) {
        return;
    }
    ++_removals;
    // Runs on its own; closing the window waits for it (forgotten()).
    [](QPointer<VantorApi> self, std::shared_ptr<SecretStore> store,
       QString name) -> QCoro::Task<> {
        co_await store->remove(std::move(name));
        if (self && --self->_removals == 0) {
            Q_EMIT self->removalsDone();
        }
    }(this, _secrets, _keyName());
}

QCoro::Task<> VantorApi::forgotten() {
    QPointer<VantorApi> self(this);
    while (self && _removals > 0) {
        co_await qCoro(this, &VantorApi::removalsDone, std::chrono::seconds(15));
    }
}

QCoro::Task<> VantorApi::logout() {
    const bool session =
        _apiKey.isEmpty() && _cookies && !_cookies->cookiesForUrl(_baseUrl).isEmpty();
    PanelRequest request = noBody("POST", "/auth/logout");
    if (session) {
        // The cookies this one request needs are kept in memory only: everything the next start
        // could sign in with is gone before the panel is asked, however long it takes to answer.
        QByteArray cookies;
        for (const QNetworkCookie& c : _cookies->cookiesForUrl(_baseUrl)) {
            cookies +=
                (cookies.isEmpty() ? "" : "; ") + c.toRawForm(QNetworkCookie::NameAndValueOnly);
        }
        request.headers.emplace_back("Cookie", cookies);
        const QString token = xsrfToken(*_cookies, _baseUrl);
        if (!token.isEmpty()) {
            request.headers.emplace_back("X-XSRF-TOKEN", token.toUtf8());
        }
    }
    _forgetLocal();
    if (!session) {
        co_return;
    }
    request.timeout = kLogoutTimeout;
    request.deadline = kLogoutTimeout;
    try {
        co_await http->send(_baseUrl, std::move(request));
    } catch (...) {
        // The local session is gone whatever the panel says.
    }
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
