/*
 * Holds what the window shows: the page, the sign-in form with its errors and countdowns, the
 * server list and the opened server. Pages call its methods, which change the fields and announce
 * it with changed(); the window then compares the page serial with the one it shows to choose
 * between a new page and a refresh. Sign-in attempts run through _signIn, which goes on to
 * _loadList to fetch the servers page by page; start-up takes that last step too once a session is
 * restored. The session number goes up at sign-in, sign-out and session end, so a list load still
 * under way for the earlier session stops.
 */
#include "ui/app_state.h"

#include "core/command_history.h"
#include "core/live_servers.h"
#include "core/log_guard.h"
#include "core/logging.h"
#include "core/server_watch.h"
#include "core/sign_in_errors.h"
#include "core/task.h"
#include "startup_trace.h"

#include <QSettings>
#include <QStandardPaths>
#include <QUrl>

using Page = VantorNativeAppState::Page;

// Keeps the order of `servers`. One match is enough, in the name, the identifier or the node, so
// "web" finds a server named "My-Web-1".
std::vector<VantorServer> filterServers(const std::vector<VantorServer>& servers,
                                        const QString& query) {
    if (query.isEmpty())
        return servers;
    std::vector<VantorServer> passing;
    for (const VantorServer& server : servers)
        if (server.name().contains(query, Qt::CaseInsensitive) ||
            server.identifier().contains(query, Qt::CaseInsensitive) ||
            server.node().contains(query, Qt::CaseInsensitive))
            passing.push_back(server);
    return passing;
}

// ---------------------------------------------------------------------------------------------
// State
//
// Each coroutine of the state keeps a QPointer to it and stops after any await that outlived it.

VantorNativeAppState::VantorNativeAppState(std::unique_ptr<VantorApi> api, QObject* parent)
    : QObject(parent),
      _api(std::move(api)),
      _live(std::make_unique<LiveServers>(*_api)),
      _watch(std::make_unique<ServerWatch>(*_live)) {
    _watch->setSessionLimit(WatchSettings::load(&_settingsProblem).sessionLimit);
    // One tick a second serves both the retry countdown and the code's deadline. The timer is not
    // started here: fail() and _signIn start it when there is something to count, and tick() stops
    // it.
    _tick.setInterval(1000);
    connect(&_tick, &QTimer::timeout, this, &VantorNativeAppState::tick);
    connect(_api.get(), &VantorApi::sessionEnded, this, &VantorNativeAppState::onSessionEnded);
    // A power signal that went through may change what the list says of the server (its
    // status); whoever sent it, the list reads itself again.
    connect(_live.get(), &LiveServers::powerAnswered, this,
            [this](const QString&, const QString&, const QString& error) {
                // A refused signal changes nothing in the list, so only an empty error reloads it.
                // The reload's own failure can be ignored here because _loadList(false) already
                // puts it into _listProblem.
                if (error.isEmpty() && (_page == Page::home || _page == Page::server))
                    runTask(
                        this, _reload(), [] {}, task::ignoreFailure);
            });
}

VantorNativeAppState::~VantorNativeAppState() = default;

void VantorNativeAppState::setWatched(const QSet<QString>& identifiers) {
    _watch->setWatched(identifiers);
}

void VantorNativeAppState::setPage(Page page) {
    // Opening a server while another is shown keeps the page value but needs a new page, so the
    // server page raises the serial each time. Setting any other page again leaves the serial
    // alone, and the window refreshes the page it has.
    if (page != _page || page == Page::server)
        ++_pageSerial;
    _page = page;
}

namespace {

// Per panel: whether its password sign-in last asked for a captcha, which this program cannot
// give; the sign-in page then opens on the key form.
QString signInFile() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
           QStringLiteral("/sign_in.ini");
}

QString captchaKey(const QString& host) {
    // A slash in a QSettings key would open a group and a colon is awkward in a file, so the host
    // is encoded: "::1" becomes "%3A%3A1". The result is plain ASCII, which fromLatin1 takes
    // without loss.
    return QStringLiteral("captcha/") + QString::fromLatin1(QUrl::toPercentEncoding(host));
}

bool captchaRemembered(const QString& host) {
    // A missing key reads as false, so a panel not met before opens on the password form.
    // rememberCaptcha relies on this when it removes the key instead of storing false.
    return QSettings(signInFile(), QSettings::IniFormat).value(captchaKey(host)).toBool();
}

void rememberCaptcha(const QString& host, bool asked) {
    QSettings settings(signInFile(), QSettings::IniFormat);
    if (asked)
        settings.setValue(captchaKey(host), true);
    else
        settings.remove(captchaKey(host));
}

} // namespace

VantorNativeAppState::SignInForm VantorNativeAppState::firstForm() const {
    return captchaRemembered(_api->host()) ? SignInForm::key : SignInForm::password;
}

int VantorNativeAppState::retryCountdown() const {
    if (!_retryUntil.isValid())
        return 0;
    const qint64 ms = _api->now().msecsTo(_retryUntil);
    // Rounds up, so 1 ms left still reads as 1 and 1001 ms as 2. Zero therefore means that the
    // wait is really over, which tick() uses to drop _retryUntil.
    return ms <= 0 ? 0 : int((ms + 999) / 1000);
}

QCoro::Task<> VantorNativeAppState::_boot() {
    QPointer<VantorNativeAppState> self(this);
    try {
        startup_trace::mark("boot");
        co_await _api->init();
        if (!self)
            co_return;
        // Set before the restore, so the sign-in page can show it if no session comes back;
        // _loadList clears it on entering the list.
        if (!_api->sessionNotKept().isEmpty())
            _notice = QStringLiteral("This session will not be remembered after you close the "
                                     "app: %1.")
                          .arg(_api->sessionNotKept());
        const bool restored = co_await _api->restore();
        if (!self)
            co_return;
        startup_trace::mark(restored ? "restored" : "signed-out");
        if (!restored) {
            _error = _api->restoreNotice();
            _form = firstForm();
            setPage(Page::login);
            Q_EMIT changed();
            co_return;
        }
        // Sets the home page and reports it by itself. If the first page of the list fails, it
        // throws, and the handler below leads to the sign-in page.
        co_await _loadList(true);
        if (!self)
            co_return;
    } catch (...) {
        // Without a working client, or when a session came back but its list did not, the user
        // can at least read why and sign in (again).
        if (!self)
            co_return;
        _error = cleanErr(std::current_exception());
        setPage(Page::login);
        Q_EMIT changed();
        co_return;
    }
}

QCoro::Task<> VantorNativeAppState::_reload() {
    return _loadList(false);
}

QCoro::Task<> VantorNativeAppState::retryList() {
    return _loadList(false);
}

namespace {

// The servers received so far, then those shown before that have not come again yet: a reload
// neither flickers nor shows one server twice.
std::vector<VantorServer> merged(const std::vector<VantorServer>& received,
                                 const std::vector<VantorServer>& before) {
    // Received entries come first and win over older copies: {A, B} received and {B, C} before
    // give {A, B, C}. A server deleted on the panel thus stays until the last page arrives.
    std::vector<VantorServer> out = received;
    QSet<QString> seen;
    for (const VantorServer& s : received)
        seen.insert(s.identifier());
    for (const VantorServer& s : before)
        if (!seen.contains(s.identifier()))
            out.push_back(s);
    return out;
}

} // namespace

// With `enter`, this is the last step of signing in: the first page opens the home page, and its
// failure is thrown to the caller. Without it, the shown page stays and a failure becomes
// _listProblem. Failures of later pages are not thrown in either case.
QCoro::Task<> VantorNativeAppState::_loadList(bool enter) {
    QPointer<VantorNativeAppState> self(this);
    const quint64 session = _session;
    // A copy, because _servers is overwritten after each page while the merge needs the list as it
    // stood at the start.
    const std::vector<VantorServer> before = _servers;
    std::vector<VantorServer> received;
    for (int page = 1;; ++page) {
        ServerListPage next;
        try {
            next = co_await _api->serverPage(page);
        } catch (...) {
            // A failure that belongs to an earlier session is dropped without a word, so that it
            // cannot appear on the next one's page.
            if (!self || session != _session)
                co_return;
            if (page == 1 && enter)
                throw;
            if (page == 1) {
                // A refresh that fails keeps the cards shown and says why they may be stale.
                _listProblem = QStringLiteral("Your server list could not be refreshed: %1")
                                   .arg(cleanErr(std::current_exception()));
                Q_EMIT changed();
                co_return;
            }
            // Keep what is shown and say that it is not all.
            qCWarning(lcList, "Page %d of the server list failed: %s", page,
                      qPrintable(cleanErr(std::current_exception())));
            // The count is of the cards on screen, older ones included: 50 received and 30 only
            // known from before are reported as 80 shown.
            _listProblem = QStringLiteral("Your server list is incomplete: %1 shown, the rest "
                                          "could not be loaded.")
                               .arg(_servers.size());
            Q_EMIT changed();
            co_return;
        }
        if (!self || session != _session)
            co_return;
        // An empty page ends the loop as well, whatever lastPage claims.
        const bool last = next.servers.empty() || page >= next.lastPage;
        received.insert(received.end(), next.servers.begin(), next.servers.end());
        // Only the complete list replaces the old one outright; this is where servers that no
        // longer exist drop out.
        _servers = last ? received : merged(received, before);
        _watch->setServers(_servers);
        // An earlier problem stays on screen until a load has gone through to the end.
        if (last)
            _listProblem.clear();
        Q_EMIT changed();
        // Whoever listens to changed() may have deleted this object, so it is checked after the
        // signal as after an await.
        if (!self)
            co_return;
        // The user gets in as soon as the first page is there; the remaining pages fill the list
        // behind it.
        if (enter && page == 1) {
            _busy = false;
            _notice.clear();
            setPage(Page::home);
            Q_EMIT changed();
            if (!self || session != _session)
                co_return;
        }
        if (last)
            co_return;
    }
}

QCoro::Task<> VantorNativeAppState::_login(QString user, QString password) {
    return _signIn(_api->login(std::move(user), std::move(password)));
}

namespace {

// The sign-in steps that end signed in, in the shape _signIn takes.
QCoro::Task<bool> keySignIn(VantorApi& api, QString key) {
    // The key is taken by value, since a coroutine keeps its own copy across suspension, where a
    // reference to the caller's string could dangle. `api` is a reference and has to outlive the
    // task.
    co_await api.loginWithKey(std::move(key));
    // True means that no code step follows; _signIn turns false into the code form.
    co_return true;
}

QCoro::Task<bool> codeSignIn(VantorApi& api, QString code, bool recovery) {
    co_await api.checkpoint(std::move(code), recovery);
    co_return true;
}

QCoro::Task<bool> registration(VantorApi& api, QString email, QString first, QString last,
                               QString password, QString username) {
    co_await api.register_(std::move(email), std::move(first), std::move(last), std::move(password),
                           std::move(username));
    co_return true;
}

} // namespace

QCoro::Task<> VantorNativeAppState::_loginWithKey(QString key) {
    return _signIn(keySignIn(*_api, std::move(key)));
}

QCoro::Task<> VantorNativeAppState::_submitCode(QString code, bool recovery) {
    return _signIn(codeSignIn(*_api, std::move(code), recovery));
}

QCoro::Task<> VantorNativeAppState::_register(QString email, QString first, QString last,
                                              QString password, QString username) {
    return _signIn(registration(*_api, std::move(email), std::move(first), std::move(last),
                                std::move(password), std::move(username)));
}

void VantorNativeAppState::fail(const std::exception_ptr& error) {
    _error = cleanErr(error);
    try {
        // An exception_ptr can be told apart by type only by throwing it again. The general
        // message is already set, so types without a handler of their own keep it.
        std::rethrow_exception(error);
    } catch (const CaptchaRequired&) {
        _captcha = true;
        _error = kCaptcha;
        // Kept on disk, so the next start opens on the key form for this host.
        rememberCaptcha(_api->host(), true);
    } catch (const RateLimited& limited) {
        // Without a positive wait there is nothing to count, and only the message is shown. A wait
        // of 30 seconds sets the end by the client's clock and lets the timer refresh the page
        // each second.
        if (limited.retryAfter() && *limited.retryAfter() > 0) {
            _retryUntil = _api->now().addSecs(*limited.retryAfter());
            _tick.start();
        }
    } catch (const CheckpointExpired&) {
        // The code form is of no use once its sign-in has expired, so the user starts again with
        // the password.
        _form = SignInForm::password;
    } catch (...) {
    }
}

// The common course of all sign-ins: mark busy, await the attempt, then ask for a code or load the
// list. `attempt` has already been started by its caller; its result or exception waits in the
// task until it is awaited here.
QCoro::Task<> VantorNativeAppState::_signIn(QCoro::Task<bool> attempt) {
    QPointer<VantorNativeAppState> self(this);
    _busy = true;
    _error.clear();
    _captcha = false;
    Q_EMIT changed();
    try {
        const bool signedIn = co_await std::move(attempt);
        if (!self)
            co_return;
        if (!signedIn) {
            _form = SignInForm::code;
            // The timer watches the code's deadline from here on.
            _tick.start();
        } else {
            // Raised before the list is loaded, so that this load takes the new number and any
            // older one stops.
            ++_session;
            // The password went through: this panel asks no captcha (any more).
            if (!_api->usesKey())
                rememberCaptcha(_api->host(), false);
            // Done before the load: if the list fails, the sign-in page comes back with the
            // password form, not with a code already used.
            _form = SignInForm::password;
            co_await _loadList(true);
            if (!self)
                co_return;
            // On the home page _loadList has already cleared _busy and reported it. Otherwise, say
            // when a server was opened while later pages were loading, that is done below.
            if (_page == Page::home)
                co_return;
        }
    } catch (...) {
        if (!self)
            co_return;
        fail(std::current_exception());
    }
    if (!self)
        co_return;
    _busy = false;
    Q_EMIT changed();
}

void VantorNativeAppState::tick() {
    // Tells whether anything still needs another second; if neither the code nor the retry wait
    // does, the timer stops.
    bool active = false;
    if (_form == SignInForm::code && _api->awaitingCode()) {
        if (_api->now() >= _api->codeDeadline()) {
            _form = SignInForm::password;
            _error = QStringLiteral("The sign-in has expired. Sign in again.");
        } else {
            active = true;
        }
    }
    if (_retryUntil.isValid()) {
        // Clearing the time makes retryCountdown() return 0 without asking the clock, and keeps
        // this branch from running again.
        if (retryCountdown() == 0)
            _retryUntil = QDateTime();
        else
            active = true;
    }
    if (!active)
        _tick.stop();
    // Sent on each tick, also the last, so that the page shows the new count or the expiry.
    Q_EMIT changed();
}

void VantorNativeAppState::showSignInForm(SignInForm form) {
    // Picking the form already shown keeps its error message.
    if (form == _form)
        return;
    _form = form;
    _error.clear();
    _captcha = false;
    Q_EMIT changed();
}

// Everything local is cleared and the sign-in page shown before the panel is asked, so the user
// does not wait for the network. Until logout returns, _signingOut keeps that page busy.
QCoro::Task<> VantorNativeAppState::signOut() {
    QPointer<VantorNativeAppState> self(this);
    // The old account's pages go at once, and nothing of its work may fill the next one's.
    ++_session;
    _signingOut = true;
    _servers.clear();
    _watch->setServers({});
    _live->clear();
    _listProblem.clear();
    _form = firstForm();
    setPage(Page::login);
    Q_EMIT changed();
    if (!CommandHistory::forgetPanel(_api->host()))
        qCWarning(lcSession, "A console history file could not be removed.");
    try {
        co_await _api->logout();
    } catch (...) {
        // Signing out never fails on screen: the page changes in any case.
    }
    if (!self)
        co_return;
    _signingOut = false;
    Q_EMIT changed();
}

void VantorNativeAppState::onSessionEnded(bool keyRefused) {
    // On the sign-in and registration pages no session is in use, and a late signal would
    // overwrite the error or form shown there.
    if (_page != Page::home && _page != Page::server && _page != Page::account)
        return;
    ++_session;
    _servers.clear();
    _watch->setServers({});
    _live->clear();
    _listProblem.clear();
    _selected.reset();
    _busy = false;
    _error = keyRefused ? kKeyRefused : kSessionEnded;
    // A refused key leads to the form where another can be entered; otherwise the host's usual
    // first form is used.
    _form = keyRefused ? SignInForm::key : firstForm();
    setPage(Page::login);
    Q_EMIT changed();
}

QCoro::Task<> VantorNativeAppState::power(QString identifier, QString signal) {
    // The reload that follows is the list's own (see the constructor).
    co_await _live->power(std::move(identifier), std::move(signal));
}

void VantorNativeAppState::toRegister() {
    _error.clear();
    setPage(Page::register_);
    Q_EMIT changed();
}

void VantorNativeAppState::toLogin() {
    _error.clear();
    _form = SignInForm::password;
    setPage(Page::login);
    Q_EMIT changed();
}

void VantorNativeAppState::search(QString query) {
    if (query == _query)
        return;
    // The page serial stays as it is, so the window hands the newly filtered servers to the
    // existing page.
    _query = std::move(query);
    Q_EMIT changed();
}

void VantorNativeAppState::openServer(VantorServer server) {
    // Stored before changed() goes out, because the window builds the server page from the
    // selected server on that signal.
    _selected = std::move(server);
    setPage(Page::server);
    Q_EMIT changed();
}

// The list and the opened server are separate copies, so both are brought up to date. The page
// serial does not move, which keeps the open server page in place.
void VantorNativeAppState::serverChanged(const VantorServer& server) {
    bool known = false;
    for (VantorServer& s : _servers) {
        if (s.identifier() == server.identifier()) {
            s = server;
            known = true;
        }
    }
    if (_selected && _selected->identifier() == server.identifier())
        _selected = server;
    // The watch follows the list, so it is told only if the list held this server.
    if (known)
        _watch->setServers(_servers);
    Q_EMIT changed();
}

void VantorNativeAppState::backToList() {
    _selected.reset();
    setPage(Page::home);
    Q_EMIT changed();
}

void VantorNativeAppState::toAccount() {
    setPage(Page::account);
    Q_EMIT changed();
}
