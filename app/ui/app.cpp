#include "ui/app.h"

#include "core/cookie_jar.h"
#include "core/live_servers.h"
#include "core/log_guard.h"
#include "core/server_watch.h"
#include "core/sign_in_errors.h"
#include "core/task.h"
#include "startup_trace.h"
#include "ui/controls/labels.h"
#include "ui/controls/retire.h"
#include "ui/pages/account_page.h"
#include "ui/pages/home/home_page.h"
#include "ui/pages/login_page.h"
#include "ui/pages/register_page.h"
#include "ui/pages/server/activity_view.h"
#include "ui/pages/server/server_page.h"
#include "ui/pages/splash_page.h"
#include "ui/pages/watch_settings_panel.h"
#include "ui/shell/notices.h"
#include "ui/shell/panel_shell.h"
#include "ui/shell/tray.h"
#include "view_state/home_store.h"
#include "view_state/notice_list.h"

#include <QBoxLayout>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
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

// ---------------------------------------------------------------------------------------------
// VantorNativeApp
//
// Pages report through their signals; the connections have the state as their context, so no
// page reaches a controller that has gone.

VantorNativeApp::VantorNativeApp(std::unique_ptr<VantorApi> api, QWidget* parent)
    : QWidget(parent),
      _state(new VantorNativeAppState(std::move(api), this)),
      _noticeList(new NoticeList(this)),
      _noticeWays(desktopDeliveries) {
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

// The credential store takes the session's last cookies at most every few seconds, and a
// sign-out removes the stored key on its own time; a close in between waits for both, so the
// next start finds the session exactly as it was left (signed in, or not at all).
bool VantorNativeApp::sessionKeptForClose() {
    VantorApi& api = _state->api();
    PersistentCookieJar* cookies = api.cookieStore();
    if ((cookies == nullptr || !cookies->unsettled()) && !api.forgetting())
        return true;
    if (_keepingSession)
        return false;
    _keepingSession = true;
    QPointer<QWidget> top = window();
    const auto settled = [](QPointer<PersistentCookieJar> jar,
                            QPointer<VantorApi> client) -> QCoro::Task<> {
        if (jar)
            co_await jar->settle();
        if (client)
            co_await client->forgotten();
    };
    runTask(this, settled(cookies, &api), [this, top] {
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
    if (signedIn && !_tray) {
        _tray = new AppTray(
            window(), _state->watch(), [] { return WatchSettings::load().keepInTray; }, this);
        _notices = new Notices(_state->watch(), *_noticeList, _noticeWays(_tray->icon()), this);
        connect(_notices, &Notices::openRequested, this, &VantorNativeApp::openNotice);
    }
    // Another account's notices are not this one's.
    if (page == Page::login)
        _noticeList->clear();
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
                    runTask(state,
                            state->_register(r.email, r.first, r.last, r.password, r.username));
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
    shell->setNotices(_noticeList);
    connect(shell, &PanelShell::noticeOpened, this, [this](quint64 id) {
        if (_notices)
            _notices->open(id);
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
            connect(server, &ServerPage::serverChanged, state,
                    &VantorNativeAppState::serverChanged);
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
        // The account's own log: sign-ins, changes, keys. A list of its own height inside the
        // page, so that reading further back does not push the sections above away.
        auto* log = new QWidget;
        auto* col = new QVBoxLayout(log);
        col->setContentsMargins(0, 0, 0, 0);
        col->addWidget(vantorLabel(QStringLiteral("Activity"), TextSlot::MediumTitle, log));
        auto* activity = new ActivityView(QString(), state->api(), log);
        activity->setMinimumHeight(420);
        col->addWidget(activity);
        account->addSection(log);
        return account;
    }
    default:
        return new QWidget;
    }
}

void VantorNativeApp::openNotice(const QString& server) {
    const Page page = _state->page();
    if (page != Page::home && page != Page::server && page != Page::account)
        return;
    std::optional<VantorServer> found;
    for (const VantorServer& s : _state->servers())
        if (s.identifier() == server)
            found = s;
    if (!found)
        return; // gone from the list since
    if (QWidget* top = window()) {
        top->showNormal();
        top->raise();
        top->activateWindow();
    }
    QPointer<VantorNativeApp> self(this);
    whenPageMayGo(_shell, [self, found = *found] {
        if (!self)
            return;
        self->_state->openServer(found);
        // A workspace opens on its console; said here too, should that ever change.
        if (auto* workspace =
                self->_shell ? qobject_cast<ServerPage*>(self->_shell->child()) : nullptr)
            workspace->selectTab(0);
    });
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
