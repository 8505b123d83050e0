// The page that shows the server list's arrangement: headings, folding, the card menu, dropping on
// a group, the keyboard. The arrangement's file is tested without widgets (tests/view_state).

#include "core/live_servers.h"
#include "home_fixture.h"
#include "screen.h"
#include "theme.h"
#include "ui/controls/vantor_field.h"
#include "ui/pages/home/card_grid.h"
#include "ui/pages/home/group_rail.h"
#include "ui/pages/home/home_page.h"
#include "ui/pages/home/server_card.h"
#include "view_state/home_store.h"

#include <QAction>
#include <QMenu>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using home_detail::Card;
using home_detail::CardGrid;
using home_detail::GroupEntry;
using namespace home_test;

namespace {

// Drives the home page through its widgets and checks both what the grid shows and what the store
// then holds. A test opens a store in a temporary folder, hands it and some made-up servers to a
// page, then clicks, drops or types. Widgets are found by object name, server identifier or
// heading index, so those strings and orders are part of what is tested. The keyboard test sets no
// store, which gives a plain list without headings.
const QString kPanel = QStringLiteral("https://panel.example.com");
const QString kAccount = QStringLiteral("ada@example.com");

// Reads the identifiers in the order the grid lays them out. Servers in a folded group are absent,
// which is how the tests see folding.
QStringList names(const CardGrid& grid) {
    QStringList out;
    for (const VantorServer& s : grid.servers())
        out << s.identifier();
    return out;
}

// The cast is unchecked: it relies on the grid putting nothing but GroupEntry widgets in
// headers().
QStringList headings(const CardGrid& grid) {
    QStringList out;
    for (QWidget* w : grid.headers())
        out << static_cast<GroupEntry*>(w)->name();
    return out;
}

} // namespace

// Qt Test runs initTestCase once, then init and cleanup around each test slot, so the members
// below are new for every test.
class TestHomeArrangement : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<ResourcePanel> panel;
    std::unique_ptr<VantorApi> api;
    // Built from a reference to the api, so it has to be created after it and released before it.
    std::unique_ptr<LiveServers> live;

    // Stores opened in one test share its folder and are told apart by account and panel address.
    // Another account therefore starts with no arrangement, which pageSections uses for its plain
    // list.
    std::unique_ptr<HomeStore> open(const QString& account = kAccount,
                                    const QString& panelUrl = kPanel) {
        return std::make_unique<HomeStore>(panelUrl, account, nullptr, dir->path());
    }

private Q_SLOTS:
    void initTestCase() { screen_test::setUp(); }

    void init() {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        panel = std::make_unique<ResourcePanel>();
        api = std::make_unique<VantorApi>(panel->url());
        live = std::make_unique<LiveServers>(*api);
    }

    // Releases in the reverse order of init, so that nothing outlives what it was built on. The
    // folder goes last.
    void cleanup() {
        live.reset();
        api.reset();
        panel.reset();
        dir.reset();
    }

    // Favourites first, then the groups in their order, then the rest, each under a heading;
    // a folded heading hides its cards; a search that leaves a group empty leaves its heading
    // out.
    void pageSections() {
        // Moving a server to an unknown group creates the group. s0003 is moved before s0001, yet
        // s0001 is expected first: cards in a group follow the server list, not the order of the
        // moves. s0004 is not among the four servers, so its group has nothing to show and gets no
        // heading.
        auto store = open();
        store->moveToGroup(QStringLiteral("s0003"), QStringLiteral("Lobbies"));
        store->moveToGroup(QStringLiteral("s0001"), QStringLiteral("Lobbies"));
        store->moveToGroup(QStringLiteral("s0004"), QStringLiteral("Empty here"));
        store->setFavourite(QStringLiteral("s0002"), true);
        HomePage page(*live, QString());
        page.setStore(store.get());
        std::vector<VantorServer> servers = manyServers(4); // s0000..s0003
        page.setServers(servers);
        page.resize(1300, 900);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        CardGrid& grid = *page.grid();
        QCOMPARE(headings(grid),
                 (QStringList{QStringLiteral("Favourites"), QStringLiteral("Lobbies"),
                              QStringLiteral("Other servers")}));
        QCOMPARE(names(grid), (QStringList{QStringLiteral("s0002"), QStringLiteral("s0001"),
                                           QStringLiteral("s0003"), QStringLiteral("s0000")}));
        QVERIFY(grid.card(QStringLiteral("s0002"))->isFavourite());
        QVERIFY(!grid.card(QStringLiteral("s0001"))->isFavourite());
        // Each heading stands above its cards.
        const std::vector<QWidget*> heads = grid.headers();
        // Index 1 is Lobbies, since Favourites takes index 0.
        QVERIFY(heads[1]->geometry().bottom() < grid.card(QStringLiteral("s0001"))->y());
        QVERIFY(heads[1]->geometry().top() >
                grid.card(QStringLiteral("s0002"))->geometry().bottom());

        // Folding a group from its heading is kept in the store.
        QTest::mouseClick(heads[1], Qt::LeftButton);
        // The store's groups do not include Favourites, so Lobbies is index 0 here but 1 among the
        // headings.
        QVERIFY(store->groups()[0].collapsed);
        QCOMPARE(names(grid), (QStringList{QStringLiteral("s0002"), QStringLiteral("s0000")}));
        QCOMPARE(headings(grid).size(), 3);
        // The list of servers changes at once, but the card widget may go only after events are
        // processed, hence the wait.
        QTRY_VERIFY(!grid.card(QStringLiteral("s0001")));
        // Headings are fetched again because the earlier copy was taken before the fold and may
        // hold replaced widgets.
        QTest::mouseClick(grid.headers()[1], Qt::LeftButton);
        QVERIFY(!store->groups()[0].collapsed);
        QCOMPARE(grid.servers().size(), std::size_t(4));

        // The star on a card pins it.
        QTest::mouseClick(
            grid.card(QStringLiteral("s0000"))->findChild<QWidget*>(QStringLiteral("cardStar")),
            Qt::LeftButton);
        QVERIFY(store->isFavourite(QStringLiteral("s0000")));
        QCOMPARE(names(grid).mid(0, 2),
                 (QStringList{QStringLiteral("s0000"), QStringLiteral("s0002")}));
        // s0000 was the last server without a group or star, so "Other servers" has lost its only
        // card and its heading.
        QCOMPARE(headings(grid),
                 (QStringList{QStringLiteral("Favourites"), QStringLiteral("Lobbies")}));

        // Without favourites or groups: one plain run of cards, no headings.
        auto plain = open(QStringLiteral("plain@example.com"));
        page.setStore(plain.get());
        QVERIFY(grid.headers().empty());
        QCOMPARE(grid.servers().size(), std::size_t(4));
    }

    // The card menu stars, moves to a group (also a new one), takes out of it and watches.
    void cardMenu() {
        auto store = open();
        store->addGroup(QStringLiteral("Lobbies"));
        HomePage page(*live, QString());
        page.setStore(store.get());
        page.setServers(manyServers(3));
        page.resize(1300, 900);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        const QString id = QStringLiteral("s0001");
        // Builds a new menu for every action, so its ticks and texts reflect the store as it is
        // now. The caller owns the menu. A failed check leaves only the lambda, not the test.
        auto trigger = [&](const char* action) {
            QMenu* menu = page.cardMenu(id);
            QVERIFY(menu);
            auto* a = menu->findChild<QAction*>(QString::fromLatin1(action));
            QVERIFY2(a, action);
            a->trigger();
            delete menu;
        };
        trigger("menuGroup:Lobbies");
        QCOMPARE(store->groupOf(id), QStringLiteral("Lobbies"));
        // The group stands before the ungrouped servers, so s0001 moves ahead of s0000.
        QCOMPARE(names(*page.grid()).first(), id);
        {
            std::unique_ptr<QMenu> menu(page.cardMenu(id));
            QVERIFY(menu->findChild<QAction*>(QStringLiteral("menuGroup:Lobbies"))->isChecked());
            QVERIFY(menu->findChild<QAction*>(QStringLiteral("menuNoGroup"))->isEnabled());
            QCOMPARE(menu->findChild<QAction*>(QStringLiteral("menuFavourite"))->text(),
                     QStringLiteral("Add to favourites"));
        }
        trigger("menuNoGroup");
        QCOMPARE(store->groupOf(id), QString());
        trigger("menuFavourite");
        QVERIFY(store->isFavourite(id));
        // The same action toggles: the first trigger added the star, this one removes it.
        trigger("menuFavourite");
        QVERIFY(!store->isFavourite(id));
        // Created just before the trigger, so the count covers that one change.
        QSignalSpy watched(store.get(), &HomeStore::watchedChanged);
        trigger("menuWatch");
        QVERIFY(store->isWatched(id));
        QCOMPARE(watched.size(), 1);
        {
            std::unique_ptr<QMenu> menu(page.cardMenu(id));
            QVERIFY(menu->findChild<QAction*>(QStringLiteral("menuWatch"))->isChecked());
        }
        trigger("menuWatch");
        QVERIFY(!store->isWatched(id));
    }

    // A card dropped on a group of the rail moves into it; the rail's entry folds the group.
    void dropOnRailGroup() {
        auto store = open();
        store->addGroup(QStringLiteral("Lobbies"));
        HomePage page(*live, QString());
        page.setStore(store.get());
        page.setServers(manyServers(3));
        auto* rail = page.groupRail();
        QVERIFY(rail);
        rail->resize(200, 200);
        rail->show();
        QVERIFY(QTest::qWaitForWindowExposed(rail));
        auto* entry = rail->findChild<GroupEntry*>(QStringLiteral("railGroup:Lobbies"));
        QVERIFY(entry);

        // The right identifier as plain text must be refused: the entry goes by the data's type,
        // not its content.
        QMimeData other;
        other.setText(QStringLiteral("s0002"));
        QDragEnterEvent refused(QPoint(5, 5), Qt::MoveAction, &other, Qt::LeftButton,
                                Qt::NoModifier);
        QApplication::sendEvent(entry, &refused);
        QVERIFY(!refused.isAccepted());

        QMimeData mime;
        mime.setData(QString::fromLatin1(home_detail::kServerMime), QByteArray("s0002"));
        // The enter event must come first, since QApplication delivers a drop to the widget that
        // accepted the last enter.
        QDragEnterEvent enter(QPoint(5, 5), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(entry, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(5, 5), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(entry, &drop);
        QCOMPARE(store->groupOf(QStringLiteral("s0002")), QStringLiteral("Lobbies"));

        // Looked up again because the drop changes the groups and the rail may have rebuilt its
        // entries.
        entry = rail->findChild<GroupEntry*>(QStringLiteral("railGroup:Lobbies"));
        QTRY_VERIFY(entry && entry->isVisible());
        QTest::mouseClick(entry, Qt::LeftButton);
        QVERIFY(store->groups()[0].collapsed);
        QTRY_VERIFY(rail->findChild<GroupEntry*>(QStringLiteral("railGroup:Lobbies")) &&
                    rail->findChild<GroupEntry*>(QStringLiteral("railGroup:Lobbies"))
                        ->property("collapsed")
                        .toBool());
        delete rail; // the page would; here the rail stood alone
    }

    // Arrows move the focus between cards (across rows and into the rows built as it
    // scrolls), Enter opens the focused card, "/" goes to the search field.
    void keyboard() {
        HomePage page(*live, QString());
        QStringList opened;
        connect(&page, &HomePage::openRequested, this,
                [&](const VantorServer& s) { opened << s.identifier(); });
        page.setServers(manyServers(40));
        page.resize(1300, 700);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        CardGrid& grid = *page.grid();
        // The positions below depend on three columns: Right 0 to 1, Down 1 to 4, Left 4 to 3, Up
        // 3 to 0.
        QCOMPARE(grid.columns(), 3);
        grid.setFocus();
        // With focus on the grid itself, the first arrow only enters the list at card 0.
        QTest::keyClick(&grid, Qt::Key_Down);
        QCOMPARE(grid.focusedPosition(), 0);
        // Sends the key to whichever widget has focus at that moment, as each arrow hands focus to
        // another card.
        auto key = [&](Qt::Key k) {
            QWidget* focus = QApplication::focusWidget();
            QVERIFY(focus);
            QTest::keyClick(focus, k);
        };
        key(Qt::Key_Right);
        QCOMPARE(grid.focusedPosition(), 1);
        key(Qt::Key_Down);
        QCOMPARE(grid.focusedPosition(), 4);
        key(Qt::Key_Left);
        QCOMPARE(grid.focusedPosition(), 3);
        key(Qt::Key_Up);
        QCOMPARE(grid.focusedPosition(), 0);
        key(Qt::Key_Up); // nothing above
        QCOMPARE(grid.focusedPosition(), 0);
        for (int i = 0; i < 12; ++i)
            key(Qt::Key_Down);
        // Twelve rows of three: 12 * 3 = 36, in the last full row of the 40 cards.
        QCOMPARE(grid.focusedPosition(), 36);
        QVERIFY(grid.onScreen(grid.card(QStringLiteral("s0036"))));
        key(Qt::Key_Return);
        // Exactly one entry also shows that the arrows opened nothing.
        QCOMPARE(opened, QStringList{QStringLiteral("s0036")});

        key(Qt::Key_Slash);
        QVERIFY(page.searchField()->hasFocus());
        QTest::keyClicks(page.searchField(), QStringLiteral("a/b"));
        // An exact match also shows that the slash which moved the focus was not typed into the
        // field.
        QCOMPARE(page.searchField()->text(), QStringLiteral("a/b")); // typed, not a shortcut
    }
};

QTEST_MAIN(TestHomeArrangement)
#include "tst_home_arrangement.moc"
