/*
 * Shows one server: a header with its name and live state, a row of tabs and the content of the
 * chosen tab. Only one tab's content exists at a time; showTab() deletes the old one and has
 * makeContent() build the next. State and figures arrive from the console session, are gathered in
 * _live and drawn by showLive(). A click on a tab passes the permission check and then the
 * question about unsaved edits before showTab() runs. Several steps wait for an answer, so they
 * check afterwards that the page still exists.
 */
#include "ui/pages/server/server_page.h"

#include "core/console_session.h"
#include "core/live_servers.h"
#include "core/task.h"
#include "core/text.h"
#include "core/transfer_list.h"
#include "theme.h"
#include "ui/controls/elided_label.h"
#include "ui/controls/labels.h"
#include "ui/controls/link_button.h"
#include "ui/controls/status_orb.h"
#include "ui/dialogs/confirm.h"
#include "ui/pages/server/activity_view.h"
#include "ui/pages/server/backups_tab.h"
#include "ui/pages/server/console_tab.h"
#include "ui/pages/server/databases_tab.h"
#include "ui/pages/server/files_tab.h"
#include "ui/pages/server/network_tab.h"
#include "ui/pages/server/schedules_tab.h"
#include "ui/pages/server/settings_tab.h"
#include "ui/pages/server/users_tab.h"
#include "ui/pages/server/vars_tab.h"
#include "ui/shell/pill_tabs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

ServerPage::ServerPage(VantorServer server, LiveServers& owner, QWidget* parent)
    : QWidget(parent),
      _server(std::move(server)),
      _owner(owner),
      _api(owner.api()),
      _session(owner.console(_server.identifier())),
      _transfers(new TransferList(_api, _server.identifier(), this)) {
    setObjectName(QStringLiteral("serverPage"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(28, 20, 28, 24);
    col->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    auto* back = new LinkButton(QStringLiteral("← Servers"), palette::secondary(), this);
    back->setObjectName(QStringLiteral("serverBack"));
    back->setHorizontalPadding(0); // the arrow lines up with the title below
    connect(back, &QAbstractButton::clicked, this, [this] {
        // Leaving is only announced here, once mayClose() has said yes; a no leaves everything as
        // it was.
        runTask(this, mayClose(), [this](bool leave) {
            if (leave)
                Q_EMIT backRequested();
        });
    });
    header->addWidget(back);
    header->addStretch(1);
    auto* identifier = vantorLabel(outside(_server.identifier()), VantorTheme::consoleFont(13),
                                   palette::mutedText(), this);
    identifier->setObjectName(QStringLiteral("serverIdentifier"));
    identifier->setTextInteractionFlags(Qt::TextSelectableByMouse);
    header->addWidget(identifier);
    col->addLayout(header);
    col->addSpacing(6);

    auto* titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->setSpacing(10);
    // A long name gives way to the figures and the state, cut with an ellipsis.
    _title = new ElidedLabel(outside(_server.name()), VantorTheme::font(TextSlot::MediumHeadline),
                             palette::text(), this);
    _title->setObjectName(QStringLiteral("serverTitle"));
    // The label may cut the name short, so the tooltip carries it in full.
    _title->setToolTip(_title->text());
    titleRow->addWidget(_title, 1, Qt::AlignVCenter);
    _figures = vantorLabel(QString(), VantorTheme::uiFont(12), palette::mutedText(), this);
    _figures->setObjectName(QStringLiteral("serverFigures"));
    titleRow->addWidget(_figures, 0, Qt::AlignVCenter);
    titleRow->addSpacing(8);
    _orb = new StatusOrb(QString(), this);
    _orb->setObjectName(QStringLiteral("serverStateOrb"));
    titleRow->addWidget(_orb, 0, Qt::AlignVCenter);
    _state = vantorLabel(QString(), VantorTheme::uiFont(13, 600), palette::text(), this);
    _state->setObjectName(QStringLiteral("serverState"));
    titleRow->addWidget(_state, 0, Qt::AlignVCenter);
    col->addLayout(titleRow);
    col->addSpacing(18);

    _tabs = new PillTabs(tabLabels(), _tab, this);
    _tabs->setObjectName(QStringLiteral("serverTabs"));
    connect(_tabs, &PillTabs::changed, this, &ServerPage::selectTab);
    col->addWidget(_tabs);
    col->addSpacing(18);

    _contentArea = new QVBoxLayout;
    _contentArea->setContentsMargins(0, 0, 0, 0);
    col->addLayout(_contentArea, 1);

    connect(_session.get(), &ConsoleSession::statusChanged, this, [this](const QString& state) {
        _live.setState(state);
        showLive();
    });
    connect(_session.get(), &ConsoleSession::statsReceived, this,
            [this](const ConsoleStats& stats) {
                _live.setStats(stats);
                showLive();
            });
    // The signals tell only of changes from now on, so what is already known is filled in by hand
    // before the first drawing.
    _live.setServerStatus(_server.status());
    // A connection already up (the watcher's) has said its state before the page came.
    if (const QString state = owner.state(_server.identifier()); !state.isEmpty())
        _live.setState(state);
    if (const auto stats = owner.stats(_server.identifier()))
        _live.setStats(*stats);
    showLive();

    _content = makeContent(_tab);
    // The first content does not come through showTab(), so _shown is set here; showTab() relies
    // on it to tell whether anything has to change.
    _shown = _tab;
    _contentArea->addWidget(_content);
    // The page is usable before the answer comes. Starting this last means that setPermissions()
    // finds the tabs and the content in place.
    runTask(this, loadPermissions());
}

namespace {

// What each tab needs of a subuser, and the words for what it shows; Settings needs nothing.
struct TabNeed {
    const char* permission;
    const char* what;
};
// Looked up by tab position, so the order must be that of tabLabels() and of the cases in
// buildContent(). The empty entry at 6 holds the place of Settings; without it Schedules at 7
// would be checked against the wrong permission.
constexpr TabNeed kTabNeeds[] = {
    {"websocket.connect", "the console"},
    {"file.read", "files"},
    {"startup.read", "startup variables"},
    {"backup.read", "backups"},
    {"database.read", "databases"},
    {"allocation.read", "network allocations"},
    {nullptr, nullptr},
    {"schedule.read", "schedules"},
    {"activity.read", "the activity log"},
    {"user.read", "the server's users"},
};

} // namespace

// A position outside the table and an entry without a permission both count as allowed.
bool ServerPage::tabAllowed(int position) const {
    if (position < 0 || position >= int(std::size(kTabNeeds)))
        return true;
    const char* needed = kTabNeeds[position].permission;
    return needed == nullptr || _permissions.allows(QString::fromLatin1(needed));
}

QCoro::Task<> ServerPage::loadPermissions() {
    // The page can be closed while the request is under way; the pointer is then null and no
    // member may be touched.
    QPointer<ServerPage> self(this);
    VantorPermissions permissions;
    try {
        permissions = co_await _api.permissions(_server.identifier());
    } catch (const std::exception&) {
        // Without the record every tab stays open; the panel's own refusal is then the answer.
        co_return;
    }
    if (!self)
        co_return;
    setPermissions(std::move(permissions));
}

// Applies the permissions to three things in turn: the tab buttons, the content already built, and
// the choice of tab. A tab that is open but not allowed gives way to the console.
void ServerPage::setPermissions(VantorPermissions permissions) {
    _permissions = std::move(permissions);
    for (int i = 0; i < int(std::size(kTabNeeds)); ++i) {
        const QString reason =
            kTabNeeds[i].what == nullptr
                ? QString()
                : QStringLiteral("The server's owner has not given you access to %1.")
                      .arg(QLatin1String(kTabNeeds[i].what));
        _tabs->setTabEnabled(i, tabAllowed(i), reason);
    }
    if (auto* aware = dynamic_cast<PermissionAware*>(_content.data()))
        aware->setPermissions(_permissions);
    if (!tabAllowed(_shown))
        showTab(0);
}

ServerPage::~ServerPage() {
    // The tab shown holds on to the transfer list; it goes before the list does.
    delete _content.data();
}

// A server status, when there is one, takes the orb over from the power state. With neither, the
// orb is hidden.
void ServerPage::showLive() {
    const QString orb = _live.serverStatus().isEmpty() ? _live.state() : _live.serverStatus();
    _orb->setState(orb);
    _orb->setVisible(!orb.isEmpty());
    _state->setText(_live.stateText());
    _figures->setText(_live.figuresText());
}

QStringList ServerPage::tabLabels() {
    return {QStringLiteral("Console"),  QStringLiteral("Files"),     QStringLiteral("Variables"),
            QStringLiteral("Backups"),  QStringLiteral("Databases"), QStringLiteral("Network"),
            QStringLiteral("Settings"), QStringLiteral("Schedules"), QStringLiteral("Activity"),
            QStringLiteral("Users")};
}

// A click on the tab already shown asks nothing, as no content would be lost.
void ServerPage::selectTab(int position) {
    if (!tabAllowed(position))
        return;
    if (position != _shown) {
        runTask(this, switchWhenAllowed(position));
        return;
    }
    showTab(position);
}

// Only the files tab can hold unsaved edits, so any other content lets go without a question.
QCoro::Task<bool> ServerPage::mayDiscardEdits() {
    if (auto* files = qobject_cast<FilesTab*>(_content.data()))
        co_return co_await files->mayDiscardEdits();
    co_return true;
}

// Answers whether the page may be left, and on a yes with transfers running also stops them. With
// none running, only the unsaved edits are asked about.
QCoro::Task<bool> ServerPage::mayClose() {
    QPointer<ServerPage> self(this);
    const int running = _transfers->running();
    if (running == 0)
        co_return co_await mayDiscardEdits();
    auto* files = qobject_cast<FilesTab*>(_content.data());
    bool yes = false;
    if (files != nullptr && files->hasUnsavedChanges()) {
        // One question for both, so that no answer is half-taken.
        const QString text =
            running == 1 ? QStringLiteral("1 transfer has not finished; it will be stopped.")
                         : QStringLiteral("%1 transfers have not finished; they will be stopped.")
                               .arg(running);
        yes = co_await dialogs::confirm(this, QStringLiteral("Discard unsaved changes?"), text,
                                        QStringLiteral("Discard"));
    } else {
        yes = co_await dialogs::confirmStopTransfers(this, running);
    }
    // The page is checked first, as it may have gone while the question was open. The transfers
    // are stopped only after a yes.
    if (!self || !yes)
        co_return false;
    _transfers->stopAll();
    co_return true;
}

// Covers the same two reasons as mayClose(), but answers at once, without asking the user or
// stopping anything.
bool ServerPage::holdsWork() const {
    auto* files = qobject_cast<FilesTab*>(_content.data());
    return _transfers->running() > 0 || (files != nullptr && files->hasUnsavedChanges());
}

QCoro::Task<> ServerPage::switchWhenAllowed(int position) {
    QPointer<ServerPage> self(this);
    const int from = _shown;
    const bool allowed = co_await mayDiscardEdits();
    // If another switch finished while the question was open, this one is out of date and is
    // dropped, so that it does not replace the newer tab.
    if (!self || _shown != from)
        co_return;
    // Kept: the pill goes back to the tab that stays.
    showTab(allowed ? position : _shown);
}

void ServerPage::showTab(int position) {
    // Set before the early return below: after a refused switch this call gets the tab that stays,
    // and its only work is to put the pill back.
    _tab = position;
    _tabs->setIndex(position);
    if (position == _shown)
        return; // the same content, as it is
    // The old content goes for good before the new one starts its own loading.
    delete _content.data();
    _content = makeContent(position);
    _shown = position;
    _contentArea->addWidget(_content);
}

// Content built after the permissions arrived would miss them, so they are handed over here;
// setPermissions() covers the content that was there before.
QWidget* ServerPage::makeContent(int position) {
    QWidget* content = buildContent(position);
    if (auto* aware = dynamic_cast<PermissionAware*>(content))
        aware->setPermissions(_permissions);
    return content;
}

QWidget* ServerPage::buildContent(int position) {
    switch (position) {
    case 0: {
        auto* console = new ConsoleTab(_server, _owner, this);
        // The console is built anew on each visit, so it is given the state the page already
        // knows.
        console->setPowerState(_live.state());
        return console;
    }
    case 1:
        return new FilesTab(_server, _api, *_transfers, this);
    case 2: {
        auto* vars = new VarsTab(_server, _api, this);
        // The page keeps its own copy of the server for building tabs. Without this the next tab
        // would be built with the old image.
        connect(vars, &VarsTab::imageChanged, this,
                [this](const QString& image) { takeChange(_server.withDockerImage(image)); });
        return vars;
    }
    case 3:
        return new BackupsTab(_server, _api, *_transfers, this);
    case 4:
        return new DatabasesTab(_server, _api, this);
    case 5:
        return new NetworkTab(_server, _api, this);
    case 7:
        return new SchedulesTab(_server, _api, this);
    case 8:
        return new ActivityView(_server.identifier(), _api, this);
    case 9:
        return new UsersTab(_server, _api, VantorPermissions::everything(), this);
    default: {
        auto* settings = new SettingsTab(_server, _api, this);
        connect(settings, &SettingsTab::renamed, this,
                [this](const QString& name, const QString& description) {
                    takeChange(_server.renamed(name, description));
                });
        return settings;
    }
    }
}

// Replaces the page's copy, from which later tabs are built, then the title, and last tells the
// outside. The identifier in the header is not redrawn.
void ServerPage::takeChange(VantorServer server) {
    _server = std::move(server);
    _title->setText(outside(_server.name()));
    _title->setToolTip(_title->text());
    Q_EMIT serverChanged(_server);
}
