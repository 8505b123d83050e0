#include "app.h"

#include "ui/auth.h"
#include "ui/home.h"
#include "ui/server/server_page.h"
#include "ui/widgets.h"

#include <QBoxLayout>
#include <QLabel>

using namespace palette;
using Page = VantorNativeAppState::Page;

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

VantorNativeAppState::VantorNativeAppState(std::unique_ptr<VantorApi> api, QObject* parent)
    : QObject(parent), api_(std::move(api)) {}

VantorNativeAppState::~VantorNativeAppState() = default;

void VantorNativeAppState::setPage(Page page) {
    if (page != _page || page == Page::server)
        ++pageSerial_;
    _page = page;
}

QCoro::Task<> VantorNativeAppState::_boot() {
    QPointer<VantorNativeAppState> self(this);
    bool restored = false;
    try {
        co_await api_->init();
        if (!self)
            co_return;
        restored = co_await api_->restore();
    } catch (...) {
        // Without a working client the user can at least read why and try to sign in.
        if (!self)
            co_return;
        _error = cleanErr(std::current_exception());
        setPage(Page::login);
        Q_EMIT changed();
        co_return;
    }
    if (!self)
        co_return;
    if (!restored) {
        setPage(Page::login);
        Q_EMIT changed();
        co_return;
    }
    try {
        co_await _reload();
    } catch (...) {
        // The session came back but the list did not: sign in again, with the reason shown.
        if (!self)
            co_return;
        _error = cleanErr(std::current_exception());
        setPage(Page::login);
        Q_EMIT changed();
        co_return;
    }
    if (!self)
        co_return;
    setPage(Page::home);
    Q_EMIT changed();
}

QCoro::Task<> VantorNativeAppState::_reload() {
    QPointer<VantorNativeAppState> self(this);
    std::vector<VantorServer> servers = co_await api_->servers();
    if (!self)
        co_return;
    _servers = std::move(servers);
    Q_EMIT changed();
}

QCoro::Task<> VantorNativeAppState::_login(QString user, QString password) {
    QPointer<VantorNativeAppState> self(this);
    _busy = true;
    _error.clear();
    Q_EMIT changed();
    try {
        co_await api_->login(std::move(user), std::move(password));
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

QCoro::Task<> VantorNativeAppState::_register(QString email, QString first, QString last,
                                              QString password, QString username) {
    QPointer<VantorNativeAppState> self(this);
    _busy = true;
    _error.clear();
    Q_EMIT changed();
    try {
        co_await api_->register_(std::move(email), std::move(first), std::move(last),
                                 std::move(password), std::move(username));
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
        co_await api_->logout();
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
    co_await api_->power(std::move(identifier), std::move(signal));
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
// Pages

namespace {

// Shown while start-up runs; no controls.
QWidget* splash() {
    auto* column = new QWidget;
    auto* col = new QVBoxLayout(column);
    col->setSpacing(0);
    col->addStretch(1);
    col->addWidget(new LogoImage(96), 0, Qt::AlignHCenter);
    col->addSpacing(20);
    col->addWidget(vantorLabel(QStringLiteral("Vantor Hosting"), VantorTheme::uiFont(22, 700),
                               palette::text()),
                   0, Qt::AlignHCenter);
    col->addSpacing(6);
    col->addWidget(vantorLabel(QStringLiteral("Isolated · %1").arg(QStringLiteral(VANTOR_VERSION)),
                               VantorTheme::uiFont(13), mutedText()),
                   0, Qt::AlignHCenter);
    col->addSpacing(22);
    auto* bar = new BusyBar(140);
    bar->setObjectName(QStringLiteral("splashProgress"));
    col->addWidget(bar, 0, Qt::AlignHCenter);
    col->addStretch(1);
    auto* page = new EmberBackdrop(column);
    page->setObjectName(QStringLiteral("splash"));
    return page;
}

// The account page's stand-in until that page exists.
QWidget* standIn(const QString& title, const QString& objectName) {
    auto* page = new QWidget;
    page->setObjectName(objectName);
    auto* col = new QVBoxLayout(page);
    col->setContentsMargins(28, 24, 28, 24);
    col->addWidget(vantorLabel(title, TextSlot::MediumHeadline));
    col->addStretch(1);
    return page;
}

// A card's power action: the controller's, while it lives.
QCoro::Task<> powerVia(QPointer<VantorNativeAppState> state, QString identifier, QString signal) {
    if (!state)
        co_return;
    co_await state->power(std::move(identifier), std::move(signal));
}

template <typename T> void detach(QCoro::Task<T>&& task) {
    // The coroutine runs on; its outcome is handled inside it.
    [[maybe_unused]] auto running = std::move(task);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// VantorNativeApp

VantorNativeApp::VantorNativeApp(std::unique_ptr<VantorApi> api, QWidget* parent)
    : QWidget(parent), state_(new VantorNativeAppState(std::move(api), this)) {
    setObjectName(QStringLiteral("vantorNativeApp"));
    setWindowTitle(QStringLiteral("Vantor Hosting"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    connect(state_, &VantorNativeAppState::changed, this, [this] { sync(); });
    sync();
}

VantorNativeApp::~VantorNativeApp() = default;

void VantorNativeApp::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (booted_)
        return;
    booted_ = true;
    detach(state_->_boot());
}

void VantorNativeApp::sync() {
    if (state_->pageSerial() == shownSerial_ && page_) {
        updatePage();
        return;
    }
    shownSerial_ = state_->pageSerial();
    const Page page = state_->page();
    const bool signedIn = page == Page::home || page == Page::server || page == Page::account;
    if (signedIn && shell_ && page_ == shell_) {
        // The frame stays; only its content and marked section change.
        shell_->setCurrent(page == Page::account ? QStringLiteral("account")
                                                 : QStringLiteral("servers"));
        shell_->setUser(state_->api().email());
        shell_->setChild(buildSignedIn(page));
        return;
    }
    QWidget* next = buildPage();
    if (page_) {
        layout()->removeWidget(page_);
        retire(page_);
    }
    page_ = next;
    layout()->addWidget(next);
    next->show();
}

QWidget* VantorNativeApp::buildPage() {
    QPointer<VantorNativeAppState> state(state_);
    switch (state_->page()) {
    case Page::splash:
        return splash();
    case Page::login:
        return new LoginPage(
            state_->busy(), state_->error(),
            [state](QString user, QString password) {
                if (state)
                    detach(state->_login(std::move(user), std::move(password)));
            },
            [state] {
                if (state)
                    state->toRegister();
            });
    case Page::register_:
        return new RegisterPage(
            state_->busy(), state_->error(),
            [state](RegisterPage::Registration r) {
                if (state)
                    detach(state->_register(std::move(r.email), std::move(r.first),
                                            std::move(r.last), std::move(r.password),
                                            std::move(r.username)));
            },
            [state] {
                if (state)
                    state->toLogin();
            });
    case Page::home:
    case Page::server:
    case Page::account:
        break;
    }
    const Page page = state_->page();
    auto* shell = new PanelShell(
        state_->api().email(),
        page == Page::account ? QStringLiteral("account") : QStringLiteral("servers"),
        [state] {
            if (state)
                state->backToList();
        },
        [state] {
            if (state)
                state->toAccount();
        },
        [state] {
            if (state)
                detach(state->signOut());
        },
        buildSignedIn(page));
    shell_ = shell;
    return shell;
}

QWidget* VantorNativeApp::buildSignedIn(Page page) {
    QPointer<VantorNativeAppState> state(state_);
    switch (page) {
    case Page::home: {
        auto* home = new HomePage(
            state_->api(), state_->query(),
            [state](QString text) {
                if (state)
                    state->search(std::move(text));
            },
            [state](VantorServer server) {
                if (state)
                    state->openServer(std::move(server));
            },
            [state](QString identifier, QString signal) {
                return powerVia(state, std::move(identifier), std::move(signal));
            });
        home->setServers(state_->shownServers());
        return home;
    }
    case Page::server:
        if (state_->selected())
            return new ServerPage(*state_->selected(), state_->api(), [state] {
                if (state)
                    state->backToList();
            });
        return new QWidget;
    case Page::account:
        return standIn(QStringLiteral("Account"), QStringLiteral("accountPage"));
    default:
        return new QWidget;
    }
}

void VantorNativeApp::updatePage() {
    switch (state_->page()) {
    case Page::login:
        if (auto* login = dynamic_cast<LoginPage*>(page_.data())) {
            login->setBusy(state_->busy());
            login->setError(state_->error());
        }
        break;
    case Page::register_:
        if (auto* reg = dynamic_cast<RegisterPage*>(page_.data())) {
            reg->setBusy(state_->busy());
            reg->setError(state_->error());
        }
        break;
    case Page::home:
        if (shell_) {
            shell_->setUser(state_->api().email());
            if (auto* home = dynamic_cast<HomePage*>(shell_->child()))
                home->setServers(state_->shownServers());
        }
        break;
    default:
        if (shell_)
            shell_->setUser(state_->api().email());
        break;
    }
}
