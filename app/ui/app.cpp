#include "ui/app.h"

#include "core/cookie_jar.h"
#include "core/live_servers.h"
#include "core/log_guard.h"
#include "core/server_watch.h"
#include "core/sign_in_errors.h"
#include "core/task.h"
#include "startup_trace.h"
#include "ui/controls/retire.h"
#include "ui/pages/account_page.h"
#include "ui/pages/home/home_page.h"
#include "ui/pages/home/home_store.h"
#include "ui/pages/login_page.h"
#include "ui/pages/register_page.h"
#include "ui/pages/server/server_page.h"
#include "ui/pages/splash_page.h"
#include "ui/pages/watch_settings_panel.h"
#include "ui/shell/panel_shell.h"
#include "ui/shell/tray.h"

#include <QBoxLayout>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QSet>

using Page = VantorNativeAppState::Page;

namespace {

// Runs `then` once the page in the frame agrees to go: a server page holding unsaved work asks
// the user first, and nothing happens if they keep it.
void whenPageMayGo(PanelShell* shell, std::function<void()> then) {
    auto* server = shell ? qobject_cast<ServerPage*>(shell->child()) : nullptr;
    if (server == nullptr) {
        then();
        return;
    }
    runTask(server, server->mayClose(), [then = std::move(then)](bool go) {
        if (go)
            then();
    });
}

} // namespace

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
    _tick.setInterval(1000);
    connect(&_tick, &QTimer::timeout, this, &VantorNativeAppState::tick);
    connect(_api.get(), &VantorApi::sessionEnded, this, &VantorNativeAppState::onSessionEnded);
    // A power signal that went through may change what the list says of the server (its
    // status); whoever sent it, the list reads itself again.
    connect(_live.get(), &LiveServers::powerAnswered, this,
            [this](const QString&, const QString&, const QString& error) {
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
    if (page != _page || page == Page::server)
        ++_pageSerial;
    _page = page;
}

int VantorNativeAppState::retryCountdown() const {
    if (!_retryUntil.isValid())
        return 0;
    const qint64 ms = _api->now().msecsTo(_retryUntil);
    return ms <= 0 ? 0 : int((ms + 999) / 1000);
}

QCoro::Task<> VantorNativeAppState::_boot() {
    QPointer<VantorNativeAppState> self(this);
    try {
        startup_trace::mark("boot");
        co_await _api->init();
        if (!self)
            co_return;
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
            setPage(Page::login);
            Q_EMIT changed();
            co_return;
        }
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

QCoro::Task<> VantorNativeAppState::_loadList(bool enter) {
    QPointer<VantorNativeAppState> self(this);
    const quint64 session = _session;
    const std::vector<VantorServer> before = _servers;
    std::vector<VantorServer> received;
    for (int page = 1;; ++page) {
        ServerListPage next;
        try {
            next = co_await _api->serverPage(page);
        } catch (...) {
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
            _listProblem = QStringLiteral("Your server list is incomplete: %1 shown, the rest "
                                          "could not be loaded.")
                               .arg(_servers.size());
            Q_EMIT changed();
            co_return;
        }
        if (!self || session != _session)
            co_return;
        const bool last = next.servers.empty() || page >= next.lastPage;
        received.insert(received.end(), next.servers.begin(), next.servers.end());
        _servers = last ? received : merged(received, before);
        _watch->setServers(_servers);
        if (last)
            _listProblem.clear();
        Q_EMIT changed();
        if (!self)
            co_return;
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
    co_await api.loginWithKey(std::move(key));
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
        std::rethrow_exception(error);
    } catch (const CaptchaRequired&) {
        _captcha = true;
        _error = kCaptcha;
    } catch (const RateLimited& limited) {
        if (limited.retryAfter() && *limited.retryAfter() > 0) {
            _retryUntil = _api->now().addSecs(*limited.retryAfter());
            _tick.start();
        }
    } catch (const CheckpointExpired&) {
        _form = SignInForm::password;
    } catch (...) {
    }
}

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
            _tick.start();
        } else {
            ++_session;
            _form = SignInForm::password;
            co_await _loadList(true);
            if (!self)
                co_return;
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
        if (retryCountdown() == 0)
            _retryUntil = QDateTime();
        else
            active = true;
    }
    if (!active)
        _tick.stop();
    Q_EMIT changed();
}

void VantorNativeAppState::showSignInForm(SignInForm form) {
    if (form == _form)
        return;
    _form = form;
    _error.clear();
    _captcha = false;
    Q_EMIT changed();
}

QCoro::Task<> VantorNativeAppState::signOut() {
    QPointer<VantorNativeAppState> self(this);
    // The old account's pages go at once, and nothing of its work may fill the next one's.
    ++_session;
    _signingOut = true;
    _servers.clear();
    _watch->setServers({});
    _live->clear();
    _listProblem.clear();
    _form = SignInForm::password;
    setPage(Page::login);
    Q_EMIT changed();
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
    _form = keyRefused ? SignInForm::key : SignInForm::password;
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
    _query = std::move(query);
    Q_EMIT changed();
}

void VantorNativeAppState::openServer(VantorServer server) {
    _selected = std::move(server);
    setPage(Page::server);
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

// ---------------------------------------------------------------------------------------------
// VantorNativeApp
//
// Pages report through their signals; the connections have the state as their context, so no
// page reaches a controller that has gone.

VantorNativeApp::VantorNativeApp(std::unique_ptr<VantorApi> api, QWidget* parent)
    : QWidget(parent), _state(new VantorNativeAppState(std::move(api), this)) {
    keepScreenTextOutOfLogs();
    setObjectName(QStringLiteral("vantorNativeApp"));
    setWindowTitle(QStringLiteral("Vantor Hosting"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    connect(_state, &VantorNativeAppState::changed, this, [this] { sync(); });
    // The first page is built when the window is shown, after start-up has begun: a start with
    // nothing to bring back decides on the sign-in page at once and never builds the splash.
}

VantorNativeApp::~VantorNativeApp() = default;

QString VantorNativeApp::host() {
    return _state->api().baseUrl().host();
}

void VantorNativeApp::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Inside a host's window, that window's close is what the user does.
    if (QWidget* top = window(); top != this && top != _watchedWindow) {
        if (_watchedWindow)
            _watchedWindow->removeEventFilter(this);
        _watchedWindow = top;
        top->installEventFilter(this);
    }
    if (_booted)
        return;
    _booted = true;
    runTask(_state, _state->_boot());
    if (!_current)
        sync();
}

void VantorNativeApp::closeEvent(QCloseEvent* event) {
    if (allowClose())
        event->accept();
    else
        event->ignore();
}

bool VantorNativeApp::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _watchedWindow && event->type() == QEvent::Close && !allowClose()) {
        event->ignore();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

bool VantorNativeApp::allowClose() {
    if (_closeAgreed)
        return sessionKeptForClose();
    auto* server = _shell ? qobject_cast<ServerPage*>(_shell->child()) : nullptr;
    if (server == nullptr || !server->holdsWork())
        return sessionKeptForClose();
    if (_closeQuestion == server)
        return false; // already asked; the answer closes the window
    _closeQuestion = server;
    QPointer<QWidget> top = window();
    runTask(server, server->mayClose(), [this, top](bool go) {
        _closeQuestion.clear();
        if (!go || !top)
            return;
        // The close event comes back at once, and is let through this time only.
        _closeAgreed = true;
        top->close();
        _closeAgreed = false;
    });
    return false;
}

// The credential store takes the session's last cookies at most every few seconds; a close in
// between waits for the last write, so the next start is still signed in.
bool VantorNativeApp::sessionKeptForClose() {
    PersistentCookieJar* cookies = _state->api().cookieStore();
    if (cookies == nullptr || !cookies->unsettled())
        return true;
    if (_keepingSession)
        return false;
    _keepingSession = true;
    QPointer<QWidget> top = window();
    runTask(this, cookies->settle(), [this, top] {
        _keepingSession = false;
        if (!top)
            return;
        _closeAgreed = true;
        top->close();
        _closeAgreed = false;
    });
    return false;
}

void VantorNativeApp::sync() {
    if (_state->pageSerial() == _shownSerial && _current) {
        updatePage();
        return;
    }
    _shownSerial = _state->pageSerial();
    const Page page = _state->page();
    const bool signedIn = page == Page::home || page == Page::server || page == Page::account;
    if (signedIn && !_tray)
        _tray = new AppTray(
            window(), _state->watch(), [] { return WatchSettings::load().keepInTray; }, this);
    if (signedIn && _shell && _current == _shell) {
        // The frame stays; only its content and marked section change.
        _shell->setCurrent(page == Page::account ? QStringLiteral("account")
                                                 : QStringLiteral("servers"));
        _shell->setUser(outside(_state->api().email()));
        _shell->setChild(buildSignedIn(page));
        syncRail();
        takeShowUpdates();
        return;
    }
    QWidget* next = buildPage();
    if (_current) {
        layout()->removeWidget(_current);
        retire(_current);
    }
    _current = next;
    layout()->addWidget(next);
    next->show();
    // Sized now, not when the posted layout request comes: a window exposed in between would
    // first paint the page at a default size, then again at its own.
    layout()->activate();
    if (_shell && _current == _shell)
        syncRail();
    takeShowUpdates();
}

void VantorNativeApp::takeShowUpdates() {
    // Every widget shown posts itself an update. Taken now, they join the next paint; left in the
    // queue, a window exposed meanwhile paints the page and then paints all of it again.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateLater);
}

void VantorNativeApp::syncRail() {
    auto* home = qobject_cast<HomePage*>(_shell->child());
    _shell->setRailExtra(home ? home->groupRail() : nullptr);
}

HomeStore* VantorNativeApp::storeFor(const QString& account) {
    const QString panel = _state->api().baseUrl().toString(QUrl::RemoveUserInfo);
    const QString key = panel + QLatin1Char('\n') + account;
    if (_store && _storeAccount == key)
        return _store;
    delete _store.data();
    _store = new HomeStore(panel, account, this);
    _storeAccount = key;
    connect(_store, &HomeStore::watchedChanged, _state, &VantorNativeAppState::setWatched);
    _state->setWatched(_store->watched());
    Q_EMIT homeStoreChanged(_store);
    return _store;
}

QWidget* VantorNativeApp::buildPage() {
    VantorNativeAppState* state = _state;
    switch (state->page()) {
    case Page::splash:
        return splashPage();
    case Page::login: {
        auto* login = new LoginPage(state->busy(), state->error(), host());
        connect(login, &LoginPage::loginRequested, state,
                [state](const QString& user, const QString& password) {
                    runTask(state, state->_login(user, password));
                });
        connect(login, &LoginPage::keyLoginRequested, state,
                [state](const QString& key) { runTask(state, state->_loginWithKey(key)); });
        connect(login, &LoginPage::codeSubmitted, state,
                [state](const QString& code, bool recovery) {
                    runTask(state, state->_submitCode(code, recovery));
                });
        connect(login, &LoginPage::formRequested, state, [state](LoginPage::Form form) {
            state->showSignInForm(VantorNativeAppState::SignInForm(int(form)));
        });
        connect(login, &LoginPage::registerRequested, state, &VantorNativeAppState::toRegister);
        syncLogin(login);
        return login;
    }
    case Page::register_: {
        auto* reg = new RegisterPage(state->busy(), state->error(), host());
        connect(reg, &RegisterPage::registrationRequested, state,
                [state](const RegisterPage::Registration& r) {
                    runTask(state, state->_register(r._email, r._first, r._last, r._password,
                                                    r._username));
                });
        connect(reg, &RegisterPage::loginRequested, state, &VantorNativeAppState::toLogin);
        return reg;
    }
    case Page::home:
    case Page::server:
    case Page::account:
        break;
    }
    const Page page = state->page();
    auto* shell = new PanelShell(outside(state->api().email()), host(),
                                 page == Page::account ? QStringLiteral("account")
                                                       : QStringLiteral("servers"),
                                 buildSignedIn(page));
    connect(shell, &PanelShell::serversRequested, state,
            [shell, state] { whenPageMayGo(shell, [state] { state->backToList(); }); });
    connect(shell, &PanelShell::accountRequested, state,
            [shell, state] { whenPageMayGo(shell, [state] { state->toAccount(); }); });
    connect(shell, &PanelShell::logoutRequested, state, [shell, state] {
        whenPageMayGo(shell, [state] { runTask(state, state->signOut()); });
    });
    _shell = shell;
    return shell;
}

QWidget* VantorNativeApp::buildSignedIn(Page page) {
    VantorNativeAppState* state = _state;
    switch (page) {
    case Page::home: {
        auto* home = new HomePage(state->live(), state->query());
        home->setStore(storeFor(state->api().email()));
        connect(home, &HomePage::searchChanged, state, &VantorNativeAppState::search);
        connect(home, &HomePage::openRequested, state, &VantorNativeAppState::openServer);
        connect(home, &HomePage::retryRequested, state,
                [state] { runTask(state, state->retryList()); });
        home->setServers(state->shownServers(), !state->servers().empty());
        home->setListProblem(state->listProblem());
        home->setProfileProblem(state->settingsProblem());
        return home;
    }
    case Page::server:
        if (state->selected()) {
            auto* server = new ServerPage(*state->selected(), state->live());
            connect(server, &ServerPage::backRequested, state, &VantorNativeAppState::backToList);
            return server;
        }
        return new QWidget;
    case Page::account: {
        auto* account = new AccountPage(state->api());
        auto* watching = new WatchSettingsPanel(WatchSettings::load());
        connect(watching, &WatchSettingsPanel::changed, state, [state](const WatchSettings& s) {
            state->watch().setSessionLimit(s.sessionLimit);
        });
        account->addSection(watching);
        return account;
    }
    default:
        return new QWidget;
    }
}

void VantorNativeApp::syncLogin(LoginPage* login) {
    VantorNativeAppState* state = _state;
    login->setForm(LoginPage::Form(int(state->signInForm())));
    login->setBusy(state->busy() || state->signingOut());
    login->setError(state->error());
    login->setCaptcha(state->captchaRefused());
    login->setCountdown(state->retryCountdown());
    login->setNotice(state->signingOut() ? QStringLiteral("Signing out…") : state->notice());
    login->setKeyKept(state->api().keyStoreAvailable());
}

void VantorNativeApp::updatePage() {
    switch (_state->page()) {
    case Page::login:
        if (auto* login = qobject_cast<LoginPage*>(_current.data()))
            syncLogin(login);
        break;
    case Page::register_:
        if (auto* reg = qobject_cast<RegisterPage*>(_current.data())) {
            reg->setBusy(_state->busy());
            reg->setError(_state->error());
        }
        break;
    case Page::home:
        if (_shell) {
            _shell->setUser(outside(_state->api().email()));
            if (auto* home = qobject_cast<HomePage*>(_shell->child())) {
                home->setServers(_state->shownServers(), !_state->servers().empty());
                home->setListProblem(_state->listProblem());
            }
        }
        break;
    default:
        if (_shell)
            _shell->setUser(outside(_state->api().email()));
        break;
    }
}
