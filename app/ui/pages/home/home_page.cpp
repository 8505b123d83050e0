/*
 * Builds the server list page: a header with the search field, notices, and a stack that shows
 * either the card grid or a line of text. The page does no filtering; it reports search changes
 * and is handed the servers to show through setServers. The centre is arrange, which sorts those
 * servers into favourites, groups and the rest by what the store says and passes them to the grid
 * as sections. It runs after new servers, a new store, a store change or a fold. Without a store
 * the grid gets one untitled section, and card menus and starring do nothing.
 */
#include "ui/pages/home/home_page.h"

#include "core/task.h"
#include "theme.h"
#include "ui/controls/labels.h"
#include "ui/controls/link_button.h"
#include "ui/controls/vantor_field.h"
#include "ui/dialogs/prompt.h"
#include "ui/pages/home/card_grid.h"
#include "ui/pages/home/group_rail.h"
#include "view_state/home_store.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QShortcut>
#include <QStackedLayout>
#include <QVBoxLayout>

HomePage::HomePage(LiveServers& live, QString query, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("homePage"));
    auto* col = new QVBoxLayout(this);
    _page = col;
    col->setContentsMargins(28, 24, 28, 0);
    col->setSpacing(0);

    auto* header = new QBoxLayout(QBoxLayout::LeftToRight);
    _header = header;
    header->setSpacing(24);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    auto* title = vantorLabel(QStringLiteral("Servers"), TextSlot::MediumHeadline, this);
    title->setObjectName(QStringLiteral("homeTitle"));
    titles->addWidget(title);
    auto* subtitle = vantorLabel(QStringLiteral("Your machines only. Search, power, open console."),
                                 VantorTheme::uiFont(14), palette::mutedText(), this);
    subtitle->setWordWrap(true); // a narrow frame keeps the search field in the row
    titles->addWidget(subtitle);
    header->addLayout(titles, 1);
    _search = vantorField(QStringLiteral("Search servers"), this);
    _search->setObjectName(QStringLiteral("homeSearch"));
    _search->setText(query);
    // Connected after the kept text is in: only the user's changes are reported.
    connect(_search, &QLineEdit::textChanged, this, &HomePage::searchChanged);
    // Shares the row's spare width with the titles up to 280, so the row never holds the window
    // wider than the narrow layout needs.
    header->addWidget(_search, 1, Qt::AlignVCenter);
    col->addLayout(header);
    col->addSpacing(22);

    _incomplete = new QWidget(this);
    _incomplete->setObjectName(QStringLiteral("homeIncomplete"));
    auto* notice = new QHBoxLayout(_incomplete);
    notice->setContentsMargins(0, 0, 0, 16);
    notice->setSpacing(12);
    _problem = vantorLabel(QString(), VantorTheme::uiFont(13, 500), palette::danger(), this);
    _problem->setWordWrap(true);
    notice->addWidget(_problem, 1);
    auto* retry = new LinkButton(QStringLiteral("Retry"), palette::secondary(), this);
    retry->setObjectName(QStringLiteral("homeRetry"));
    connect(retry, &QAbstractButton::clicked, this, &HomePage::retryRequested);
    // Adding both to this layout makes them children of _incomplete, so hiding it hides the
    // message and the link together.
    notice->addWidget(retry, 0, Qt::AlignVCenter);
    _incomplete->hide();
    col->addWidget(_incomplete);

    _storeNotice = vantorLabel(QString(), VantorTheme::uiFont(13), palette::mutedText(), this);
    _storeNotice->setObjectName(QStringLiteral("homeStoreNotice"));
    _storeNotice->setWordWrap(true);
    _storeNotice->setContentsMargins(0, 0, 0, 12);
    _storeNotice->hide();
    col->addWidget(_storeNotice);

    _stack = new QStackedLayout;
    _empty = vantorLabel(QStringLiteral("No servers on this account yet."), VantorTheme::uiFont(14),
                         palette::mutedText(), this);
    _empty->setObjectName(QStringLiteral("homeEmpty"));
    _empty->setAlignment(Qt::AlignCenter);
    _empty->setWordWrap(true);
    _empty->setTextFormat(Qt::PlainText); // the search text is shown as typed
    _grid = new home_detail::CardGrid(live, this);
    connect(_grid, &home_detail::CardGrid::openRequested, this, &HomePage::openRequested);
    _stack->addWidget(_empty);
    _stack->addWidget(_grid);
    _stack->setCurrentWidget(_empty);
    col->addLayout(_stack, 1);

    using home_detail::CardGrid;
    // A key such as g:web names the store's group web, whose fold state the store keeps; the page
    // redraws on arrangementChanged. The folds of the other sections live in _folded, which has no
    // signal, so arrange is called directly.
    connect(_grid, &CardGrid::sectionToggled, this, [this](const QString& key, bool collapsed) {
        if (key.startsWith(QLatin1String("g:")) && _store) {
            _store->setCollapsed(key.mid(2), collapsed);
            return;
        }
        if (collapsed)
            _folded.insert(key);
        else
            _folded.remove(key);
        arrange();
    });
    connect(_grid, &CardGrid::favouriteToggled, this, [this](const QString& id, bool on) {
        if (_store)
            _store->setFavourite(id, on);
    });
    connect(_grid, &CardGrid::menuRequested, this, [this](const QString& id, const QPoint& at) {
        if (QMenu* menu = cardMenu(id))
            menu->popup(at);
    });
    auto* slash = new QShortcut(QKeySequence(Qt::Key_Slash), this);
    slash->setContext(Qt::WidgetWithChildrenShortcut);
    connect(slash, &QShortcut::activated, this, [this] {
        _search->setFocus(Qt::ShortcutFocusReason);
        _search->selectAll();
    });
    chooseLayout();
}

HomePage::~HomePage() {
    // The rail holds it while this page is shown; it goes with the page.
    delete _groupRail.data();
}

void HomePage::setStore(HomeStore* store) {
    if (_store == store)
        return;
    // Cuts the old store's signals to this page, so that a later change there cannot rearrange it.
    if (_store)
        disconnect(_store, nullptr, this, nullptr);
    // A rail keeps a reference to the store it was built with, so each store gets its own rail.
    delete _groupRail.data();
    _store = store;
    if (_store) {
        connect(_store, &HomeStore::arrangementChanged, this, &HomePage::arrange);
        connect(_store, &HomeStore::problemChanged, this, &HomePage::showStoreNotice);
        // Made without a parent, so this page must delete it unless a later parent does so first.
        _groupRail = new home_detail::GroupRail(*_store);
    }
    showStoreNotice();
    arrange();
}

void HomePage::setProfileProblem(const QString& problem) {
    _profileProblem = problem;
    showStoreNotice();
}

void HomePage::showStoreNotice() {
    QStringList lines;
    if (_store && !_store->problem().isEmpty())
        lines << _store->problem();
    if (!_profileProblem.isEmpty())
        lines << _profileProblem;
    _storeNotice->setText(lines.join(QLatin1Char('\n')));
    _storeNotice->setVisible(!lines.isEmpty());
}

// Puts each shown server into exactly one section, in the order favourites, groups, others. A star
// outranks a group: a starred server of the group web appears under Favourites only, and if web
// has no other server here its section is left out. Servers keep their list order within a
// section.
void HomePage::arrange() {
    using Section = home_detail::CardGrid::Section;
    std::vector<Section> sections;
    QSet<QString> favourites;
    if (_store) {
        favourites = QSet<QString>(_store->favourites().begin(), _store->favourites().end());
        Section pinned{
            kFavourites, QStringLiteral("Favourites"), _folded.contains(kFavourites), {}};
        std::vector<Section> groups;
        QHash<QString, size_t> groupAt;
        for (const HomeStore::Group& g : _store->groups()) {
            // groups.size() is the index this group will get when it is pushed below. An
            // identifier listed in two groups ends up in the later one, since insert replaces the
            // value.
            for (const QString& id : g.servers)
                groupAt.insert(id, groups.size());
            groups.push_back(Section{QStringLiteral("g:") + g.name, g.name, g.collapsed, {}});
        }
        Section others{kOthers, QStringLiteral("Other servers"), _folded.contains(kOthers), {}};
        for (const VantorServer& server : _shown) {
            if (favourites.contains(server.identifier()))
                pinned.servers.push_back(server);
            else if (const auto it = groupAt.constFind(server.identifier());
                     it != groupAt.constEnd())
                groups[*it].servers.push_back(server);
            else
                others.servers.push_back(server);
        }
        if (!pinned.servers.empty())
            sections.push_back(std::move(pinned));
        for (Section& g : groups)
            if (!g.servers.empty()) // a group with nothing here (search, other servers) is left out
                sections.push_back(std::move(g));
        // The rest get a heading only when there is another section to tell them apart from. With
        // no other section they form one untitled section, which may be empty.
        if (!sections.empty() && !others.servers.empty())
            sections.push_back(std::move(others));
        else if (sections.empty())
            sections.push_back(Section{{}, {}, false, std::move(others.servers)});
    } else {
        sections.push_back(Section{{}, {}, false, _shown});
    }
    // Favourites go first, because the cards that setSections makes read them when they are
    // created.
    _grid->setFavourites(std::move(favourites));
    _grid->setSections(std::move(sections));
}

// Builds the menu from the store's state at this moment; the page is its parent, and it deletes
// itself when closed. The store can go away while the menu or the group prompt is open, so the
// actions hold a QPointer and test it.
QMenu* HomePage::cardMenu(const QString& identifier) {
    if (!_store)
        return nullptr;
    QPointer<HomeStore> store = _store;
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("cardMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const bool favourite = store->isFavourite(identifier);
    QAction* star = menu->addAction(favourite ? QStringLiteral("Remove from favourites")
                                              : QStringLiteral("Add to favourites"));
    star->setObjectName(QStringLiteral("menuFavourite"));
    // Flips the state that the label was made from, not the one at the time of the click.
    connect(star, &QAction::triggered, this, [store, identifier, favourite] {
        if (store)
            store->setFavourite(identifier, !favourite);
    });
    QMenu* move = menu->addMenu(QStringLiteral("Move to group"));
    const QString current = store->groupOf(identifier);
    for (const HomeStore::Group& g : store->groups()) {
        QAction* to = move->addAction(g.name);
        to->setObjectName(QStringLiteral("menuGroup:") + g.name);
        to->setCheckable(true);
        to->setChecked(g.name == current);
        connect(to, &QAction::triggered, this, [store, identifier, name = g.name] {
            if (store)
                store->moveToGroup(identifier, name);
        });
    }
    if (!store->groups().empty())
        move->addSeparator();
    QAction* none = move->addAction(QStringLiteral("No group"));
    none->setObjectName(QStringLiteral("menuNoGroup"));
    none->setEnabled(!current.isEmpty());
    connect(none, &QAction::triggered, this, [store, identifier] {
        if (store)
            store->moveToGroup(identifier, QString());
    });
    QAction* fresh = move->addAction(QStringLiteral("New group\u2026"));
    fresh->setObjectName(QStringLiteral("menuNewGroup"));
    connect(fresh, &QAction::triggered, this, [this, store, identifier] {
        // The answer comes later, so the store is tested then rather than when the prompt opens; a
        // missing or empty name does nothing.
        runTask(this, dialogs::_prompt(this, QStringLiteral("Group name")),
                [store, identifier](std::optional<QString> name) {
                    if (store && name && !name->isEmpty())
                        store->moveToGroup(identifier, *name);
                });
    });
    menu->addSeparator();
    QAction* watch = menu->addAction(QStringLiteral("Watch"));
    watch->setObjectName(QStringLiteral("menuWatch"));
    watch->setCheckable(true);
    // Set before toggled is connected, so that showing the present state does not write it back.
    watch->setChecked(store->isWatched(identifier));
    connect(watch, &QAction::toggled, this, [store, identifier](bool on) {
        if (store)
            store->setWatched(identifier, on);
    });
    return menu;
}

void HomePage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    chooseLayout();
}

// Acts only when the width crosses kNarrowFrom, although each resize calls it. _laidOut lets the
// first call through, since _narrow alone cannot tell whether a layout has been applied.
void HomePage::chooseLayout() {
    const bool narrow = width() < kNarrowFrom;
    if (_laidOut && narrow == _narrow)
        return;
    _laidOut = true;
    _narrow = narrow;
    // Narrow: the field under the heading, as wide as the page; the margins shrink.
    _header->setDirection(narrow ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    _header->setSpacing(narrow ? 14 : 24);
    _page->setContentsMargins(narrow ? 16 : 28, narrow ? 16 : 24, narrow ? 16 : 28, 0);
    // Both branches set the field's minimum, maximum and alignment, because each must undo what
    // the other left.
    if (narrow) {
        _search->setMinimumWidth(0);
        _search->setMaximumWidth(QWIDGETSIZE_MAX);
        _header->setAlignment(_search, Qt::Alignment());
    } else {
        _search->setMinimumWidth(180);
        _search->setMaximumWidth(280);
        _header->setAlignment(_search, Qt::AlignVCenter);
    }
}

void HomePage::setListProblem(const QString& problem) {
    _problem->setText(problem);
    _incomplete->setVisible(!problem.isEmpty());
}

void HomePage::setServers(std::vector<VantorServer> servers,
                          std::optional<bool> accountHasServers) {
    // Read here because servers is moved from below.
    const bool empty = servers.empty();
    // Without an answer from the caller, an empty list is taken to mean an account without
    // servers. With true, an empty list and the search text db, the page says that no servers
    // match db.
    _accountHasServers = accountHasServers.value_or(!empty);
    _shown = std::move(servers);
    // Runs for an empty list too, so that the grid drops its old cards.
    arrange();
    showEmptyText();
    // The grid makes no cards while the empty text is shown in its place; becoming the current
    // widget shows it, and its show event lays them out.
    _stack->setCurrentWidget(empty ? static_cast<QWidget*>(_empty) : _grid);
}

void HomePage::showEmptyText() {
    _empty->setText(_accountHasServers && !_search->text().isEmpty()
                        ? QStringLiteral("No servers match \u201C%1\u201D.").arg(_search->text())
                        : QStringLiteral("No servers on this account yet."));
}
