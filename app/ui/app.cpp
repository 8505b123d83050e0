#include "ui/app.h"

#include "core/task.h"
#include "ui/controls/retire.h"
#include "ui/pages/account_page.h"
#include "ui/pages/home/home_page.h"
#include "ui/pages/login_page.h"
#include "ui/pages/register_page.h"
#include "ui/pages/server/server_page.h"
#include "ui/pages/splash_page.h"
#include "ui/shell/panel_shell.h"

#include <QBoxLayout>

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
    const QString needle = query.toLower();
    std::vector<VantorServer> passing;
    for (const VantorServer& server : servers)
        if (server.name().toLower().contains(needle))
            passing.push_back(server);
    return passing;
}

// ---------------------------------------------------------------------------------------------
// State
//
// Each coroutine of the state keeps a QPointer to it and stops after any await that outlived it.

VantorNativeAppState::VantorNativeAppState(std::unique_ptr<VantorApi> api, QObject* parent)
    : QObject(parent), _api(std::move(api)) {}

VantorNativeAppState::~VantorNativeAppState() = default;

void VantorNativeAppState::setPage(Page page) {
    if (page != _page || page == Page::server)
        ++_pageSerial;
    _page = page;
}

QCoro::Task<> VantorNativeAppState::_boot() {
    QPointer<VantorNativeAppState> self(this);
    try {
        co_await _api->init();
        if (!self)
            co_return;
        const bool restored = co_await _api->restore();
        if (!self)
            co_return;
        if (!restored) {
            setPage(Page::login);
            Q_EMIT changed();
            co_return;
        }
        co_await _reload();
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
    setPage(Page::home);
    Q_EMIT changed();
}

QCoro::Task<> VantorNativeAppState::_reload() {
    QPointer<VantorNativeAppState> self(this);
    std::vector<VantorServer> servers = co_await _api->servers();
    if (!self)
        co_return;
    _servers = std::move(servers);
    Q_EMIT changed();
}

QCoro::Task<> VantorNativeAppState::_login(QString user, QString password) {
    return _signIn(_api->login(std::move(user), std::move(password)));
}

QCoro::Task<> VantorNativeAppState::_register(QString email, QString first, QString last,
                                              QString password, QString username) {
    return _signIn(_api->register_(std::move(email), std::move(first), std::move(last),
                                   std::move(password), std::move(username)));
}

QCoro::Task<> VantorNativeAppState::_signIn(QCoro::Task<> attempt) {
    QPointer<VantorNativeAppState> self(this);
    _busy = true;
    _error.clear();
    Q_EMIT changed();
    try {
        co_await std::move(attempt);
        if (!self)
            co_return;
        co_await _reload();
        if (!self)
            co_return;
        setPage(Page::home);
    } catch (...) {
        if (!self)
            co_return;
        _error = cleanErr(std::current_exception());
    }
    if (!self)
        co_return;
    _busy = false;
    Q_EMIT changed();
}

QCoro::Task<> VantorNativeAppState::signOut() {
    QPointer<VantorNativeAppState> self(this);
    try {
        co_await _api->logout();
    } catch (...) {
        // Signing out never fails on screen: the page changes in any case.
    }
    if (!self)
        co_return;
    _servers.clear();
    setPage(Page::login);
    Q_EMIT changed();
}

QCoro::Task<> VantorNativeAppState::power(QString identifier, QString signal) {
    QPointer<VantorNativeAppState> self(this);
    co_await _api->power(std::move(identifier), std::move(signal));
    if (!self)
        co_return;
    co_await _reload();
}

void VantorNativeAppState::toRegister() {
    _error.clear();
    setPage(Page::register_);
    Q_EMIT changed();
}

void VantorNativeAppState::toLogin() {
    _error.clear();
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
    setObjectName(QStringLiteral("vantorNativeApp"));
    setWindowTitle(QStringLiteral("Vantor Hosting"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    connect(_state, &VantorNativeAppState::changed, this, [this] { sync(); });
    sync();
}

VantorNativeApp::~VantorNativeApp() = default;

QString VantorNativeApp::host() {
    return _state->api().baseUrl().host();
}

void VantorNativeApp::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (_booted)
        return;
    _booted = true;
    runTask(_state, _state->_boot());
}

void VantorNativeApp::sync() {
    if (_state->pageSerial() == _shownSerial && _current) {
        updatePage();
        return;
    }
    _shownSerial = _state->pageSerial();
    const Page page = _state->page();
    const bool signedIn = page == Page::home || page == Page::server || page == Page::account;
    if (signedIn && _shell && _current == _shell) {
        // The frame stays; only its content and marked section change.
        _shell->setCurrent(page == Page::account ? QStringLiteral("account")
                                                 : QStringLiteral("servers"));
        _shell->setUser(_state->api().email());
        _shell->setChild(buildSignedIn(page));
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
        connect(login, &LoginPage::registerRequested, state, &VantorNativeAppState::toRegister);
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
    auto* shell = new PanelShell(state->api().email(), host(),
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
        auto* home = new HomePage(state->api(), state->query());
        connect(home, &HomePage::searchChanged, state, &VantorNativeAppState::search);
        connect(home, &HomePage::openRequested, state, &VantorNativeAppState::openServer);
        // A power signal's outcome, failures included, shows nothing.
        connect(home, &HomePage::powerRequested, state,
                [state](const QString& identifier, const QString& signal) {
                    runTask(
                        state, state->power(identifier, signal), [] {}, task::ignoreFailure);
                });
        home->setServers(state->shownServers());
        return home;
    }
    case Page::server:
        if (state->selected()) {
            auto* server = new ServerPage(*state->selected(), state->api());
            connect(server, &ServerPage::backRequested, state, &VantorNativeAppState::backToList);
            return server;
        }
        return new QWidget;
    case Page::account:
        return accountPage();
    default:
        return new QWidget;
    }
}

void VantorNativeApp::updatePage() {
    switch (_state->page()) {
    case Page::login:
        if (auto* login = qobject_cast<LoginPage*>(_current.data())) {
            login->setBusy(_state->busy());
            login->setError(_state->error());
        }
        break;
    case Page::register_:
        if (auto* reg = qobject_cast<RegisterPage*>(_current.data())) {
            reg->setBusy(_state->busy());
            reg->setError(_state->error());
        }
        break;
    case Page::home:
        if (_shell) {
            _shell->setUser(_state->api().email());
            if (auto* home = qobject_cast<HomePage*>(_shell->child()))
                home->setServers(_state->shownServers());
        }
        break;
    default:
        if (_shell)
            _shell->setUser(_state->api().email());
        break;
    }
}
