// The server list against a scripted panel that records every request: the grid's columns and
// card shapes, each card's figures before and after its one fetch, silent failures, cards that
// follow their server across a search, the power buttons, the search field, the empty text and
// the virtual grid that only builds (and only fetches for) the rows in or near view.

#include "await.h"
#include "core/errors.h"
#include "home_fixture.h"
#include "panel_sim.h"
#include "screen.h"
#include "theme.h"
#include "ui/controls/elided_label.h"
#include "ui/controls/pwr.h"
#include "ui/controls/status_orb.h"
#include "ui/controls/vantor_field.h"
#include "ui/pages/home/card_grid.h"
#include "ui/pages/home/home_page.h"
#include "ui/pages/home/memory_bar.h"
#include "ui/pages/home/server_card.h"
#include "ui/pages/home/stat_tile.h"
#include "view_state/live_state.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

#include <map>
#include <memory>

using home_detail::Card;
using home_detail::CardGrid;
using home_detail::MemoryBar;
using home_detail::Stat;

using namespace home_test;

class TestHome : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<ResourcePanel> panel;
    std::unique_ptr<VantorApi> api;
    std::unique_ptr<LiveServers> live;
    Calls calls;

    std::unique_ptr<HomePage> makePage(QString query = {}) {
        auto page = std::make_unique<HomePage>(*live, std::move(query));
        connect(page.get(), &HomePage::searchChanged, this,
                [this](const QString& text) { calls.searches << text; });
        connect(page.get(), &HomePage::openRequested, this,
                [this](const VantorServer& s) { calls.opened << s.identifier(); });
        return page;
    }

    // Sizes the page so that its grid is `gridWidth` wide, and shows it.
    static void showWithGridWidth(HomePage& page, int gridWidth, int height = 760) {
        page.resize(gridWidth + 56, height);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        const int extra = page.width() - page.grid()->width();
        page.resize(gridWidth + extra, height);
        QTRY_COMPARE(page.grid()->width(), gridWidth);
    }

private Q_SLOTS:
    void initTestCase() { screen_test::setUp(); }

    void init() {
        panel = std::make_unique<ResourcePanel>();
        QVERIFY(panel->url().port() > 0);
        api = std::make_unique<VantorApi>(panel->url());
        live = std::make_unique<LiveServers>(*api);
        calls = {};
    }

    void cleanup() {
        live.reset();
        api.reset();
        panel.reset();
    }

    // Columns follow the grid's own width; the cards keep one shape per column count, share the
    // width equally and never overlap.
    void columns_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("columns");
        QTest::addColumn<double>("aspect");
        QTest::newRow("1400") << 1400 << 3 << 1.35;
        QTest::newRow("1180") << 1180 << 3 << 1.35;
        QTest::newRow("1179") << 1179 << 2 << 1.35;
        QTest::newRow("720") << 720 << 2 << 1.35;
        QTest::newRow("719") << 719 << 1 << 1.55;
        QTest::newRow("500") << 500 << 1 << 1.55;
    }
    void columns() {
        QFETCH(int, width);
        QFETCH(int, columns);
        QFETCH(double, aspect);
        auto page = makePage();
        page->setServers(manyServers(7));
        showWithGridWidth(*page, width);
        CardGrid* grid = page->grid();
        QCOMPARE(grid->columns(), columns);

        const std::vector<Card*> cards = grid->cards();
        QVERIFY(!cards.empty());
        const QRect first = cards.front()->geometry();
        QVERIFY2(std::abs(double(first.width()) / first.height() - aspect) < 0.01,
                 qPrintable(QStringLiteral("%1x%2").arg(first.width()).arg(first.height())));
        // The first row holds `columns` cards of one size side by side, inside the viewport,
        // and the next card starts a new row below.
        QVERIFY(int(cards.size()) > columns);
        for (int i = 0; i < columns; ++i) {
            const QRect r = cards[size_t(i)]->geometry();
            QCOMPARE(r.size(), first.size());
            QCOMPARE(r.top(), first.top());
            if (i > 0)
                QVERIFY(r.left() > cards[size_t(i - 1)]->geometry().right());
        }
        QVERIFY(cards[size_t(columns - 1)]->geometry().right() < grid->viewport()->width());
        // Little room is left unused at the right: the columns fill the width.
        QVERIFY(grid->viewport()->width() - cards[size_t(columns - 1)]->geometry().right() <= 16);
        QVERIFY(cards[size_t(columns)]->geometry().top() > first.bottom());
        QCOMPARE(cards[size_t(columns)]->geometry().left(), first.left());
    }

    // A card shows placeholders until its fetch answers, then the figures of the answer.
    void cardFigures_data() {
        QTest::addColumn<QString>("state");
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<double>("cpu");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<QString>("stateText");
        QTest::addColumn<QString>("cpuText");
        QTest::addColumn<QString>("memText");
        QTest::addColumn<double>("bar");
        QTest::newRow("half") << "running" << qint64(536870912) << 12.5 << qint64(1024) << "RUNNING"
                              << "13%"
                              << "512 MB" << 0.5;
        QTest::newRow("low clamp")
            << "running" << qint64(1048576) << 0.4 << qint64(4096) << "RUNNING"
            << "0%"
            << "1 MB" << 0.06;
        QTest::newRow("high clamp")
            << "stopping" << qint64(5) * 1073741824 << 2.5 << qint64(1024) << "STOPPING"
            << "3%"
            << "5120 MB" << 1.0;
        QTest::newRow("no limit") << "offline" << qint64(536870912) << 0.5 << qint64(0) << "OFFLINE"
                                  << "1%"
                                  << "512 MB" << 0.08;
        QTest::newRow("halves up")
            << "starting" << qint64(1572864) << 99.5 << qint64(2) << "STARTING"
            << "100%"
            << "2 MB" << 0.75;
        QTest::newRow("negative") << "Running" << qint64(0) << -2.5 << qint64(1024) << "RUNNING"
                                  << "-3%"
                                  << "0 MB" << 0.06;
        QTest::newRow("tiny negative") << "" << qint64(0) << -0.4 << qint64(1024) << ""
                                       << "0%"
                                       << "0 MB" << 0.06;
    }
    void cardFigures() {
        QFETCH(QString, state);
        QFETCH(qint64, bytes);
        QFETCH(double, cpu);
        QFETCH(qint64, limit);
        QFETCH(QString, stateText);
        QFETCH(QString, cpuText);
        QFETCH(QString, memText);
        QFETCH(double, bar);

        const QString id = QStringLiteral("a1b2c3d4");
        panel->setUsage(id, state, bytes, cpu, 50);
        auto page = makePage();
        page->setServers({makeServer(id, QStringLiteral("Survival"), limit)});
        showWithGridWidth(*page, 900);
        Card* card = page->grid()->card(id);
        QVERIFY(card);

        // Before the answer.
        Shown before = shown(card);
        QCOMPARE(before.state, kEllipsis);
        QCOMPARE(before.orbState, kEllipsis);
        QCOMPARE(StatusOrb::colorFor(before.orbState), palette::danger());
        QCOMPARE(before.cpu, QStringLiteral("0%"));
        QCOMPARE(before.mem, QStringLiteral("0 MB"));
        QCOMPARE(before.bar, 0.08);

        QTRY_COMPARE(shown(card).state, stateText);
        const Shown after = shown(card);
        QCOMPARE(after.cpu, cpuText);
        QCOMPARE(after.orbState, state); // the orb gets the state as it is
        QCOMPARE(after.mem, memText);
        QCOMPARE(after.bar, bar);
        QCOMPARE(panel->fetched(), QStringList{id});
    }

    void cardDetails() {
        auto page = makePage();
        page->setServers({makeServer(QStringLiteral("x1"), QStringLiteral("Creative Build"), 2048,
                                     QStringLiteral("eu-1"), 10240)});
        showWithGridWidth(*page, 900);
        const Shown s = shown(page->grid()->card(QStringLiteral("x1")));
        QCOMPARE(s.name, QStringLiteral("Creative Build"));
        QCOMPARE(s.details, QStringLiteral("eu-1  \u00B7  2048 MB RAM  \u00B7  10240 MB disk"));
        QCOMPARE(page->grid()
                     ->card(QStringLiteral("x1"))
                     ->findChild<Stat*>(QStringLiteral("cardCpu"))
                     ->label(),
                 QStringLiteral("CPU"));
    }

    // A server held by its status says so on its card and in its workspace header, and the
    // card asks nothing of the panel (which would answer 409); a usable one shows its state.
    void stateTexts_data() {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("cardText");
        QTest::addColumn<QString>("headerText");
        QTest::addColumn<QColor>("orb");
        QTest::newRow("installing") << "installing"
                                    << "INSTALLING"
                                    << "Installing" << palette::transition();
        QTest::newRow("install failed") << "install_failed"
                                        << "INSTALL FAILED"
                                        << "Install failed" << palette::danger();
        QTest::newRow("reinstall failed") << "reinstall_failed"
                                          << "REINSTALL FAILED"
                                          << "Reinstall failed" << palette::danger();
        QTest::newRow("suspended") << "suspended"
                                   << "SUSPENDED"
                                   << "Suspended" << palette::danger();
        QTest::newRow("restoring backup") << "restoring_backup"
                                          << "RESTORING BACKUP"
                                          << "Restoring backup" << palette::transition();
        QTest::newRow("usable") << ""
                                << "RUNNING" << QStringLiteral("Connecting\u2026")
                                << palette::running();
    }
    void stateTexts() {
        QFETCH(QString, status);
        QFETCH(QString, cardText);
        QFETCH(QString, headerText);
        QFETCH(QColor, orb);
        const QString id = QStringLiteral("h1");
        panel->setUsage(id, QStringLiteral("running"), 0, 0);
        auto page = makePage();
        page->setServers({heldServer(id, status)});
        showWithGridWidth(*page, 900);
        Card* card = page->grid()->card(id);
        if (status.isEmpty())
            QTRY_COMPARE(shown(card).state, cardText);
        else
            QTest::qWait(100);
        QCOMPARE(shown(card).state, cardText);
        QCOMPARE(StatusOrb::colorFor(shown(card).orbState), orb);
        QCOMPARE(panel->fetched().size(), status.isEmpty() ? 1 : 0);

        LiveState header;
        header.setServerStatus(heldServer(id, status).status());
        QCOMPARE(header.stateText(), headerText);
        // The socket's word does not hide what holds the server back.
        header.setState(QStringLiteral("offline"));
        QCOMPARE(header.stateText(), status.isEmpty() ? QStringLiteral("Offline") : headerText);
    }

    // Older panels mark a suspension by the flag alone.
    void suspendedFlag() {
        Json record = serverJson(QStringLiteral("f1"), QStringLiteral("Old"), QStringLiteral("n"),
                                 1024, 1024);
        record["attributes"]["is_suspended"] = true;
        QCOMPARE(VantorServer::fromJson(record).status(), QStringLiteral("suspended"));
        record["attributes"]["status"] = "installing";
        QCOMPARE(VantorServer::fromJson(record).status(), QStringLiteral("installing"));
    }

    // A limit of 0 is unlimited: "∞" on the details line, and however much is in use the bar
    // keeps the primary colour; a real limit warns from 90 %.
    void unlimitedMemory_data() {
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<qint64>("disk");
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("details");
        QTest::addColumn<bool>("warns");
        QTest::newRow("unlimited, heavy use")
            << qint64(0) << qint64(10240) << qint64(8) * 1073741824
            << QStringLiteral("eu-1  \u00B7  \u221E MB RAM  \u00B7  10240 MB disk") << false;
        QTest::newRow("both unlimited")
            << qint64(0) << qint64(0) << qint64(0)
            << QStringLiteral("eu-1  \u00B7  \u221E MB RAM  \u00B7  \u221E MB disk") << false;
        QTest::newRow("limit, 89 %")
            << qint64(1000) << qint64(10240) << qint64(890) * 1048576
            << QStringLiteral("eu-1  \u00B7  1000 MB RAM  \u00B7  10240 MB disk") << false;
        QTest::newRow("limit, 90 %")
            << qint64(1000) << qint64(10240) << qint64(900) * 1048576
            << QStringLiteral("eu-1  \u00B7  1000 MB RAM  \u00B7  10240 MB disk") << true;
    }
    void unlimitedMemory() {
        QFETCH(qint64, limit);
        QFETCH(qint64, disk);
        QFETCH(qint64, bytes);
        QFETCH(QString, details);
        QFETCH(bool, warns);
        const QString id = QStringLiteral("u1");
        panel->setUsage(id, QStringLiteral("running"), bytes, 5);
        auto page = makePage();
        page->setServers(
            {makeServer(id, QStringLiteral("Big"), limit, QStringLiteral("eu-1"), disk)});
        showWithGridWidth(*page, 900);
        Card* card = page->grid()->card(id);
        QTRY_COMPARE(shown(card).state, QStringLiteral("RUNNING"));
        QCOMPARE(shown(card).details, details);
        QCOMPARE(shown(card).mem, wholeMb(bytes));
        auto* bar = card->findChild<MemoryBar*>(QStringLiteral("cardBar"));
        QCOMPARE(bar->warning(), warns);
        if (limit == 0)
            QCOMPARE(bar->fill(), 0.08);
    }

    void longNameIsCut() {
        const QString name = QString(200, QLatin1Char('W'));
        auto page = makePage();
        page->setServers({makeServer(QStringLiteral("x1"), name)});
        showWithGridWidth(*page, 719);
        auto* label = page->grid()
                          ->card(QStringLiteral("x1"))
                          ->findChild<ElidedLabel*>(QStringLiteral("cardName"));
        QCOMPARE(label->text(), name);
        QVERIFY(label->shownText().endsWith(kEllipsis));
        QVERIFY(label->fontMetrics().horizontalAdvance(label->shownText()) <= label->width());
        // The state at the right keeps its room.
        auto* state = page->grid()
                          ->card(QStringLiteral("x1"))
                          ->findChild<QLabel*>(QStringLiteral("cardState"));
        QVERIFY(state->geometry().left() > label->geometry().right());
    }

    // Failures of every kind leave the card as it was before, without a message.
    void failedFetchIsSilent_data() {
        QTest::addColumn<int>("kind");
        QTest::newRow("panel error") << 0;
        QTest::newRow("server error") << 1;
        QTest::newRow("not json") << 2;
        QTest::newRow("dropped") << 3;
    }
    void failedFetchIsSilent() {
        QFETCH(int, kind);
        const QString bad = QStringLiteral("bad");
        switch (kind) {
        case 0:
            panel->set(bad,
                       SimResponse::json(
                           404, Json{{"errors",
                                      {{{"code", "NotFoundHttpException"},
                                        {"detail", "The requested resource was not found."}}}}}));
            break;
        case 1:
            panel->set(bad, SimResponse::text(502, "Bad Gateway"));
            break;
        case 2:
            panel->set(bad, SimResponse::text(200, "{not json", "application/json"));
            break;
        default:
            panel->set(bad, SimResponse::drop());
        }
        // The good card answers later than the failing one, so once it shows its figures the
        // failure has been handled.
        panel->setUsage(QStringLiteral("good"), QStringLiteral("running"), 0, 1, 300);
        auto page = makePage();
        page->setServers({makeServer(bad), makeServer(QStringLiteral("good"))});
        showWithGridWidth(*page, 900);
        QTRY_COMPARE(shown(page->grid()->card(QStringLiteral("good"))).state,
                     QStringLiteral("RUNNING"));

        const Shown s = shown(page->grid()->card(bad));
        QCOMPARE(s.state, kEllipsis);
        QCOMPARE(s.cpu, QStringLiteral("0%"));
        QCOMPARE(s.mem, QStringLiteral("0 MB"));
        QCOMPARE(s.bar, 0.08);
        for (QWidget* w : QApplication::topLevelWidgets())
            QVERIFY2(!(w->isVisible() && qobject_cast<QDialog*>(w)), "no dialog may open");
        QVERIFY(calls.opened.isEmpty());
        // Not asked again (the HTTP stack itself repeats a GET once when a kept-alive
        // connection closes without an answer).
        if (kind == 3)
            QVERIFY(panel->fetched().count(bad) <= 2);
        else
            QCOMPARE(panel->fetched().count(bad), 1);
        QCOMPARE(page->grid()->cardsCreated(), 2);
    }

    // An answer that arrives after its card was dropped goes nowhere (not onto the card now in
    // its place); a new card for the same server fetches afresh.
    void lateAnswerIsDropped() {
        const QString id = QStringLiteral("late");
        panel->setUsage(id, QStringLiteral("running"), 536870912, 40, 300);
        panel->setUsage(QStringLiteral("other"), QStringLiteral("offline"), 0, 0);
        auto page = makePage();
        page->setServers({makeServer(id), makeServer(QStringLiteral("other"))});
        showWithGridWidth(*page, 1180);
        QTRY_COMPARE(panel->fetched().size(), 2);
        QPointer<Card> old = page->grid()->card(id);
        const QRect oldPlace = old->geometry();
        page->setServers({makeServer(QStringLiteral("other"))});
        QVERIFY(!page->grid()->card(id));
        QTRY_VERIFY(!old);

        // A server asked for after the drop, answered after the stale answer has landed.
        panel->setUsage(QStringLiteral("marker"), QStringLiteral("stopping"), 0, 0, 500);
        page->setServers(
            {makeServer(QStringLiteral("marker")), makeServer(QStringLiteral("other"))});
        Card* marker = page->grid()->card(QStringLiteral("marker"));
        QCOMPARE(marker->geometry(), oldPlace);
        QTRY_COMPARE(shown(marker).state, QStringLiteral("STOPPING"));
        QCOMPARE(shown(marker).mem, QStringLiteral("0 MB"));
        QCOMPARE(shown(page->grid()->card(QStringLiteral("other"))).state,
                 QStringLiteral("OFFLINE"));

        panel->setUsage(id, QStringLiteral("offline"), 2147483648, 0);
        page->setServers({makeServer(id)});
        Card* fresh = page->grid()->card(id);
        QVERIFY(fresh);
        QCOMPARE(shown(fresh).state, kEllipsis);
        QTRY_COMPARE(shown(fresh).state, QStringLiteral("OFFLINE"));
        QCOMPARE(shown(fresh).mem, QStringLiteral("2048 MB"));
        QCOMPARE(panel->fetched().count(id), 2);
    }

    // A search keeps the cards of the servers that stay: same card, same figures, new place,
    // no new request. A server that comes back gets a new card that fetches.
    void cardFollowsItsServer() {
        panel->setUsage(QStringLiteral("aa"), QStringLiteral("running"), 104857600, 10, 0);
        panel->setUsage(QStringLiteral("bb"), QStringLiteral("offline"), 0, 0, 0);
        panel->setUsage(QStringLiteral("cc"), QStringLiteral("starting"), 209715200, 30, 0);
        auto page = makePage();
        page->setServers({makeServer(QStringLiteral("aa"), QStringLiteral("Alpha")),
                          makeServer(QStringLiteral("bb"), QStringLiteral("Bravo")),
                          makeServer(QStringLiteral("cc"), QStringLiteral("Charlie"))});
        showWithGridWidth(*page, 1180);
        CardGrid* grid = page->grid();
        QTRY_COMPARE(shown(grid->card(QStringLiteral("cc"))).state, QStringLiteral("STARTING"));
        QTRY_COMPARE(shown(grid->card(QStringLiteral("aa"))).state, QStringLiteral("RUNNING"));
        Card* a = grid->card(QStringLiteral("aa"));
        Card* c = grid->card(QStringLiteral("cc"));
        const QRect firstPlace = a->geometry();
        QPointer<Card> b = grid->card(QStringLiteral("bb"));

        // What the controller hands over for a search that keeps Charlie and Alpha, reordered
        // as a reload might.
        page->setServers({makeServer(QStringLiteral("cc"), QStringLiteral("Charlie")),
                          makeServer(QStringLiteral("aa"), QStringLiteral("Alpha"))});
        QCOMPARE(grid->card(QStringLiteral("cc")), c);
        QCOMPARE(grid->card(QStringLiteral("aa")), a);
        QCOMPARE(c->geometry(), firstPlace);
        QVERIFY(a->geometry().left() > c->geometry().right());
        QCOMPARE(shown(c).state, QStringLiteral("STARTING"));
        QCOMPARE(shown(c).mem, QStringLiteral("200 MB"));
        QCOMPARE(shown(c).name, QStringLiteral("Charlie"));
        QCOMPARE(shown(a).state, QStringLiteral("RUNNING"));
        QCOMPARE(shown(a).mem, QStringLiteral("100 MB"));
        QCOMPARE(grid->cardCount(), 2);
        QTRY_VERIFY(!b);
        QCOMPARE(panel->fetched().size(), 3);

        // A reload with a renamed record keeps the usage too.
        page->setServers({makeServer(QStringLiteral("cc"), QStringLiteral("Charlie 2"), 400)});
        QCOMPARE(grid->card(QStringLiteral("cc")), c);
        QCOMPARE(shown(c).name, QStringLiteral("Charlie 2"));
        QCOMPARE(shown(c).state, QStringLiteral("STARTING"));
        QCOMPARE(shown(c).bar, 0.5); // 200 MB of the new 400 MB limit

        panel->setUsage(QStringLiteral("bb"), QStringLiteral("running"), 0, 0, 0);
        page->setServers({makeServer(QStringLiteral("bb"), QStringLiteral("Bravo")),
                          makeServer(QStringLiteral("cc"), QStringLiteral("Charlie 2"), 400)});
        QCOMPARE(grid->card(QStringLiteral("cc")), c);
        QCOMPARE(shown(grid->card(QStringLiteral("bb"))).state, kEllipsis);
        QTRY_COMPARE(shown(grid->card(QStringLiteral("bb"))).state, QStringLiteral("RUNNING"));
        QCOMPARE(panel->fetched(), (QStringList{QStringLiteral("aa"), QStringLiteral("bb"),
                                                QStringLiteral("cc"), QStringLiteral("bb")}));
    }

    // Two servers with one identifier each get a card; neither shows the other's place.
    void repeatedIdentifier() {
        auto page = makePage();
        page->setServers({makeServer(QStringLiteral("dup"), QStringLiteral("One")),
                          makeServer(QStringLiteral("dup"), QStringLiteral("Two"))});
        showWithGridWidth(*page, 1180);
        const std::vector<Card*> cards = page->grid()->cards();
        QCOMPARE(int(cards.size()), 2);
        QCOMPARE(shown(cards[0]).name, QStringLiteral("One"));
        QCOMPARE(shown(cards[1]).name, QStringLiteral("Two"));
        QVERIFY(cards[0]->geometry() != cards[1]->geometry());
    }

    // The power buttons send their signal for their server straight to the panel, without
    // opening the workspace and without a refetch, and only those that make sense in the state
    // are enabled; a click elsewhere on the card opens it.
    void powerButtons_data() {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("signal");
        QTest::addColumn<QStringList>("enabled");
        const QStringList up{"powerRestart", "powerStop"};
        QTest::newRow("start") << "offline"
                               << "powerStart"
                               << "start" << QStringList{"powerStart"};
        QTest::newRow("restart") << "running"
                                 << "powerRestart"
                                 << "restart" << up;
        QTest::newRow("stop") << "running"
                              << "powerStop"
                              << "stop" << up;
    }
    void powerButtons() {
        QFETCH(QString, state);
        QFETCH(QString, button);
        QFETCH(QString, signal);
        QFETCH(QStringList, enabled);
        panel->setUsage(QStringLiteral("p1"), state, 0, 0, 0);
        auto page = makePage();
        page->setServers({makeServer(QStringLiteral("p1"))});
        showWithGridWidth(*page, 900);
        Card* card = page->grid()->card(QStringLiteral("p1"));
        QTRY_COMPARE(shown(card).state, state.toUpper());
        QStringList on;
        for (Pwr* pwr : card->findChildren<Pwr*>())
            if (pwr->isEnabled())
                on << pwr->objectName();
        QCOMPARE(on, enabled);

        auto* pwr = card->findChild<Pwr*>(button);
        QVERIFY(pwr);
        QTest::mouseClick(pwr, Qt::LeftButton);
        using Power = std::pair<QString, QString>;
        QTRY_COMPARE(panel->powers(), QList<Power>{Power(QStringLiteral("p1"), signal)});
        QVERIFY(calls.opened.isEmpty());
        // Busy while the outcome is awaited: a second click sends nothing, and the cached usage
        // is not asked for again at once.
        QVERIFY(card->powerBusy());
        for (Pwr* other : card->findChildren<Pwr*>())
            QVERIFY(!other->isEnabled());
        QTest::mouseClick(pwr, Qt::LeftButton);
        QTest::qWait(50);
        QCOMPARE(panel->powers().size(), 1);

        // A click on the details line opens the workspace of this server.
        QTest::mouseClick(card->findChild<QWidget*>(QStringLiteral("cardDetails")), Qt::LeftButton);
        QCOMPARE(calls.opened, QStringList{QStringLiteral("p1")});
        QCOMPARE(panel->powers().size(), 1);
    }

    // A card held by its status (installing, suspended, a failed install) takes no power
    // signal: every button is disabled.
    void heldCardsTakeNoPower_data() {
        QTest::addColumn<QString>("status");
        QTest::newRow("installing") << "installing";
        QTest::newRow("suspended") << "suspended";
        QTest::newRow("install failed") << "install_failed";
    }
    void heldCardsTakeNoPower() {
        QFETCH(QString, status);
        auto page = makePage();
        page->setServers({heldServer(QStringLiteral("h1"), status)});
        showWithGridWidth(*page, 900);
        Card* card = page->grid()->card(QStringLiteral("h1"));
        const QList<Pwr*> buttons = card->findChildren<Pwr*>();
        QCOMPARE(buttons.size(), 3);
        for (Pwr* pwr : buttons)
            QVERIFY2(!pwr->isEnabled(), qPrintable(pwr->objectName()));
    }

    // A page on a simulated clock: the grid ticks only when the test says so.
    std::unique_ptr<HomePage> clockedPage(std::vector<VantorServer> servers, qint64* now,
                                          int gridWidth = 1180, int height = 760) {
        auto page = makePage();
        page->grid()->setTicking(false);
        page->grid()->setClock([now] { return *now; });
        page->setServers(std::move(servers));
        showWithGridWidth(*page, gridWidth, height);
        return page;
    }

    // Waits until no card has a request under way (a card asks again only once answered).
    static void settle(CardGrid& grid) {
        auto busy = [&] {
            for (Card* card : grid.cards())
                if (card->fetching())
                    return true;
            return false;
        };
        QTRY_VERIFY(!busy());
    }

    // Every card on screen asks when it appears, then at most every 30 s; a minimised window's
    // cards ask nothing, and ask again (when due) once it is restored.
    void refreshTiming_data() {
        QTest::addColumn<QList<int>>("ticks");  // seconds on the clock at which the grid ticks
        QTest::addColumn<int>("minimisedFrom"); // the tick index from which it is minimised
        QTest::addColumn<int>("restoredFrom");
        QTest::addColumn<int>("perCard");
        QTest::newRow("not yet due") << QList<int>{1, 15, 29} << -1 << -1 << 1;
        QTest::newRow("every 30 s") << QList<int>{30, 45, 59, 60} << -1 << -1 << 3;
        QTest::newRow("late tick") << QList<int>{100} << -1 << -1 << 2;
        QTest::newRow("due again from the last ask") << QList<int>{40, 69, 70} << -1 << -1 << 3;
        QTest::newRow("minimised") << QList<int>{30, 60, 300} << 0 << -1 << 1;
        QTest::newRow("restored") << QList<int>{30, 60, 61, 90} << 0 << 2 << 2;
    }
    void refreshTiming() {
        QFETCH(QList<int>, ticks);
        QFETCH(int, minimisedFrom);
        QFETCH(int, restoredFrom);
        QFETCH(int, perCard);
        qint64 now = 0;
        auto page = clockedPage(manyServers(3), &now);
        QTRY_COMPARE(panel->fetched().size(), 3);
        settle(*page->grid());
        for (int i = 0; i < ticks.size(); ++i) {
            now = qint64(ticks[i]) * 1000;
            if (i == minimisedFrom) {
                page->showMinimized();
                QTRY_VERIFY(page->isMinimized());
            }
            if (i == restoredFrom) {
                page->showNormal();
                QTRY_VERIFY(!page->isMinimized());
            }
            page->grid()->tick();
            settle(*page->grid());
        }
        QTRY_COMPARE(panel->fetched().size(), 3 * perCard);
        QTest::qWait(100);
        QCOMPARE(panel->fetched().size(), 3 * perCard);
        for (const QString& id :
             {QStringLiteral("s0000"), QStringLiteral("s0001"), QStringLiteral("s0002")})
            QCOMPARE(panel->fetched().count(id), perCard);
    }

    // Cards in the margin above and below the viewport never ask, however long the page stays;
    // one that scrolls into view asks at once.
    void offScreenNeverAsks() {
        qint64 now = 0;
        auto page = clockedPage(manyServers(60), &now, 1180, 700);
        CardGrid* grid = page->grid();
        QSet<QString> margin, visible;
        for (Card* card : grid->cards())
            (grid->onScreen(card) ? visible : margin).insert(card->server().identifier());
        QVERIFY(!margin.isEmpty());
        QTRY_COMPARE(panel->fetched().size(), int(visible.size()));
        settle(*grid);
        for (int t = 1; t <= 150; ++t) {
            now = qint64(t) * 1000;
            grid->tick();
            settle(*grid);
        }
        QTest::qWait(100);
        for (const QString& id : panel->fetched())
            QVERIFY2(visible.contains(id), qPrintable(id));
        QCOMPARE(panel->fetched().size(), int(visible.size()) * 6); // at 0, 30, …, 150 s

        const int before = panel->fetched().size();
        grid->verticalScrollBar()->setValue(grid->cardSize().height() + CardGrid::kGap);
        QSet<QString> arrived;
        for (Card* card : grid->cards())
            if (grid->onScreen(card) && !visible.contains(card->server().identifier()))
                arrived.insert(card->server().identifier());
        QVERIFY(!arrived.isEmpty());
        QTRY_COMPARE(panel->fetched().size(), before + int(arrived.size()));
    }

    // A failing refresh keeps the last figures, greyed, with their age; the next good answer
    // makes them current again.
    void failedRefreshAgesFigures() {
        const QString id = QStringLiteral("s0000");
        panel->setUsage(id, QStringLiteral("running"), 536870912, 12);
        qint64 now = 0;
        auto page = clockedPage({makeServer(id)}, &now, 900);
        Card* card = page->grid()->card(id);
        QTRY_COMPARE(shown(card).state, QStringLiteral("RUNNING"));
        settle(*page->grid());
        auto* note = card->findChild<ElidedLabel*>(QStringLiteral("cardNote"));
        auto* mem = card->findChild<Stat*>(QStringLiteral("cardMem"));
        auto* bar = card->findChild<MemoryBar*>(QStringLiteral("cardBar"));
        QVERIFY(!note->isVisible());
        QVERIFY(!mem->dimmed());

        panel->set(id, SimResponse::text(504, "Gateway Timeout"));
        now = 30000;
        page->grid()->tick();
        QTRY_VERIFY(card->state().stale);
        QCOMPARE(shown(card).state, QStringLiteral("RUNNING"));
        QCOMPARE(shown(card).mem, QStringLiteral("512 MB"));
        QCOMPARE(shown(card).cpu, QStringLiteral("12%"));
        QVERIFY(mem->dimmed());
        QVERIFY(card->findChild<Stat*>(QStringLiteral("cardCpu"))->dimmed());
        QVERIFY(bar->dimmed());
        QVERIFY(note->isVisible());
        QCOMPARE(note->text(), QStringLiteral("Last figures 30 s ago"));
        QCOMPARE(note->color(), palette::mutedText());

        // The age moves on with the clock, between and through failed refreshes.
        now = 12 * 60000 + 5000;
        page->grid()->tick();
        QCOMPARE(note->text(), QStringLiteral("Last figures 12 min ago"));
        QTRY_VERIFY(!card->fetching());
        QCOMPARE(panel->fetched().size(), 3);
        QCOMPARE(shown(card).mem, QStringLiteral("512 MB"));

        panel->setUsage(id, QStringLiteral("offline"), 0, 0);
        settle(*page->grid());
        now += 30000;
        page->grid()->tick();
        QTRY_COMPARE(shown(card).state, QStringLiteral("OFFLINE"));
        QVERIFY(!mem->dimmed());
        QVERIFY(!bar->dimmed());
        QVERIFY(!note->isVisible());
    }

    // After a power request goes through, the card asks at once and again 5 s later, then on
    // the usual 30 s; a refused request shows the panel's message and asks nothing.
    void refreshAfterPower_data() {
        QTest::addColumn<QString>("error");
        QTest::newRow("went through") << QString();
        QTest::newRow("refused") << QStringLiteral("Another power action is in progress.");
    }
    void refreshAfterPower() {
        QFETCH(QString, error);
        const QString id = QStringLiteral("s0000");
        const bool ok = error.isEmpty();
        if (!ok)
            panel->powerAnswer =
                SimResponse::json(409, Json{{"errors",
                                             {{{"code", "ConflictHttpException"},
                                               {"status", "409"},
                                               {"detail", error.toStdString()}}}}});
        panel->setUsage(id, QStringLiteral("running"), 0, 0);
        qint64 now = 0;
        auto page = clockedPage({makeServer(id)}, &now, 900);
        Card* card = page->grid()->card(id);
        QTRY_COMPARE(panel->fetched().size(), 1);
        settle(*page->grid());
        now = 10000;
        QTest::mouseClick(card->findChild<Pwr*>(QStringLiteral("powerRestart")), Qt::LeftButton);
        QVERIFY(card->powerBusy());
        QTRY_COMPARE(panel->powers().size(), 1);
        auto* note = card->findChild<ElidedLabel*>(QStringLiteral("cardNote"));
        if (!ok) {
            QTRY_VERIFY(!card->powerBusy());
            QTRY_COMPARE(note->text(), error);
            QVERIFY(note->isVisible());
            QCOMPARE(note->color(), palette::danger());
        }
        QTRY_COMPARE(panel->fetched().size(), ok ? 2 : 1);
        settle(*page->grid());
        if (ok)
            QVERIFY(!note->isVisible());

        const QList<std::pair<int, int>> steps =
            ok ? QList<std::pair<int, int>>{{14999, 2}, {15000, 3}, {44999, 3}, {45000, 4}}
               : QList<std::pair<int, int>>{{15000, 1}, {29999, 1}, {30000, 2}};
        for (const auto& [at, total] : steps) {
            now = at;
            page->grid()->tick();
            QTRY_COMPARE(panel->fetched().size(), total);
            settle(*page->grid());
        }
        QTest::qWait(50);
        QCOMPARE(panel->fetched().size(), steps.last().second);
    }

    void searchField() {
        auto page = makePage();
        page->setServers(manyServers(2));
        showWithGridWidth(*page, 900);
        VantorField* field = page->searchField();
        QCOMPARE(field->label(), QStringLiteral("Search servers"));
        QCOMPARE(field->width(), 280);
        QVERIFY(field->text().isEmpty());
        QVERIFY(calls.searches.isEmpty());

        field->setFocus();
        QTest::keyClicks(field, QStringLiteral("ab"));
        QCOMPARE(calls.searches, (QStringList{QStringLiteral("a"), QStringLiteral("ab")}));
        QTest::keyClick(field, Qt::Key_Backspace);
        QCOMPARE(calls.searches.last(), QStringLiteral("a"));
        field->selectAll();
        QTest::keyClick(field, Qt::Key_X, Qt::ControlModifier); // cut
        QCOMPARE(calls.searches.last(), QString());
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("a"));
        QGuiApplication::clipboard()->setText(QStringLiteral(" mc"));
        QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier); // paste
        QCOMPARE(calls.searches.last(), QStringLiteral(" mc")); // spaces kept
        field->clear();
        QCOMPARE(calls.searches,
                 (QStringList{QStringLiteral("a"), QStringLiteral("ab"), QStringLiteral("a"),
                              QString(), QStringLiteral(" mc"), QString()}));
    }

    // A page built anew shows the kept search text and does not report it as a change.
    void keptQuery() {
        auto page = makePage(QStringLiteral("Surv"));
        page->setServers({makeServer(QStringLiteral("s1"), QStringLiteral("Survival"))});
        showWithGridWidth(*page, 900);
        QCOMPARE(page->searchField()->text(), QStringLiteral("Surv"));
        QVERIFY(calls.searches.isEmpty());
        page->searchField()->setFocus();
        QTest::keyClick(page->searchField(), Qt::Key_I);
        QCOMPARE(calls.searches, QStringList{QStringLiteral("Survi")});
    }

    void emptyText() {
        auto page = makePage();
        page->resize(900, 700);
        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(page.get()));
        auto* empty = page->findChild<QLabel*>(QStringLiteral("homeEmpty"));
        QVERIFY(empty);
        QCOMPARE(empty->text(), QStringLiteral("No servers on this account yet."));
        QVERIFY(empty->isVisible());
        QVERIFY(!page->grid()->isVisible());
        QCOMPARE(empty->palette().color(QPalette::WindowText), palette::mutedText());
        QVERIFY(empty->alignment() & Qt::AlignHCenter);
        QVERIFY(empty->alignment() & Qt::AlignVCenter);

        page->setServers(manyServers(3));
        QVERIFY(!empty->isVisible());
        QVERIFY(page->grid()->isVisible());
        QCOMPARE(page->grid()->cardCount(), 3);

        // An account without servers, whatever the search.
        page->setServers({});
        QVERIFY(empty->isVisible());
        QCOMPARE(page->grid()->cardCount(), 0);
    }

    // The empty text tells an empty account from a search that matched nothing, and shows the
    // search as typed.
    void emptyTexts_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("accountHasServers");
        QTest::addColumn<QString>("text");
        QTest::newRow("empty account") << "" << false << "No servers on this account yet.";
        QTest::newRow("empty account, searched")
            << "mc" << false << "No servers on this account yet.";
        QTest::newRow("no match") << "zzz" << true
                                  << QStringLiteral("No servers match \u201Czzz\u201D.");
        QTest::newRow("markup shown as typed")
            << "<b>x</b>" << true << QStringLiteral("No servers match \u201C<b>x</b>\u201D.");
    }
    void emptyTexts() {
        QFETCH(QString, query);
        QFETCH(bool, accountHasServers);
        QFETCH(QString, text);
        auto page = makePage(query);
        page->setServers({}, accountHasServers);
        page->resize(900, 700);
        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(page.get()));
        auto* empty = page->findChild<QLabel*>(QStringLiteral("homeEmpty"));
        QCOMPARE(empty->text(), text);
        QCOMPARE(empty->textFormat(), Qt::PlainText);
        QVERIFY(empty->isVisible());
    }

    // With many servers only the rows in view plus half a screen above and below have cards,
    // and only those cards asked for usage; scrolling moves that window.
    void virtualGrid() {
        const int n = 600;
        auto page = makePage();
        page->setServers(manyServers(n));
        showWithGridWidth(*page, 1180, 800);
        CardGrid* grid = page->grid();
        const int view = grid->viewport()->height();
        const int pitch = grid->cardSize().height() + CardGrid::kGap;
        QVERIFY(view > pitch);
        QVERIFY(grid->widget()->height() >= (n / 3) * pitch);

        auto check = [&](const char* where) {
            const int top = grid->verticalScrollBar()->value();
            const int zoneTop = top - view / 2, zoneBottom = top + view + view / 2;
            for (Card* card : grid->cards()) {
                const QRect r = card->geometry();
                QVERIFY2(r.bottom() >= zoneTop && r.top() < zoneBottom, where);
            }
            // Every server whose row meets the zone has its card.
            QSet<QString> expected;
            QSet<int> rows;
            for (int pos = 0; pos < int(grid->servers().size()); ++pos) {
                const int y = pos / 3 * pitch;
                if (y + grid->cardSize().height() > zoneTop && y < zoneBottom) {
                    expected.insert(grid->servers()[size_t(pos)].identifier());
                    rows.insert(y);
                }
            }
            QSet<QString> made;
            for (Card* card : grid->cards())
                made.insert(card->server().identifier());
            QCOMPARE(made, expected);
            // Never more than two screens' worth of rows, plus the rows cut at either edge.
            QVERIFY2(rows.size() <= 2 * view / pitch + 2, where);
        };

        // Only the cards on screen ask; those in the margin wait until they come into view.
        auto onScreen = [&] {
            QSet<QString> ids;
            for (Card* card : grid->cards())
                if (grid->onScreen(card))
                    ids.insert(card->server().identifier());
            return ids;
        };
        auto fetchedSet = [&] {
            const QStringList fetched = panel->fetched();
            return QSet<QString>(fetched.begin(), fetched.end());
        };

        check("top");
        if (QTest::currentTestFailed())
            return;
        const int atTop = grid->cardCount();
        QVERIFY(atTop < 40);
        const QSet<QString> seenAtTop = onScreen();
        QVERIFY(seenAtTop.size() < atTop);
        QTRY_COMPARE(panel->fetched().size(), int(seenAtTop.size()));
        QCOMPARE(fetchedSet(), seenAtTop);

        grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum() / 2);
        check("middle");
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(grid->cardsCreated(), atTop + grid->cardCount());
        QTRY_COMPARE(fetchedSet(), seenAtTop + onScreen());
        QCOMPARE(panel->fetched().size(), int((seenAtTop + onScreen()).size()));

        grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum());
        check("bottom");
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(grid->cards().back()->server().identifier(), QStringLiteral("s0599"));

        // A search that keeps a third of them, while scrolled to the end.
        std::vector<VantorServer> third;
        for (int i = 0; i < n; i += 3)
            third.push_back(makeServer(QStringLiteral("s%1").arg(i, 4, 10, QLatin1Char('0'))));
        page->setServers(std::move(third));
        check("after search");
        if (QTest::currentTestFailed())
            return;
        QVERIFY(grid->cardsCreated() < 200);
        for (const QString& id : onScreen())
            QTRY_VERIFY(panel->fetched().contains(id));
        QVERIFY(panel->fetched().size() < grid->cardsCreated());
    }

    // Against the simulator: signed in, the account's servers show as cards with the
    // simulator's own states.
    void withSimulator() {
        PanelSim sim;
        QVERIFY(sim.start());
        VantorApi simApi(sim.url());
        await(simApi.init());
        await(simApi.login(sim.demoUser(), sim.demoPassword()));
        std::vector<VantorServer> servers = await(simApi.servers());
        QVERIFY(servers.size() >= 10);

        LiveServers simLive(simApi);
        auto page = std::make_unique<HomePage>(simLive, QString());
        page->setServers(servers);
        showWithGridWidth(*page, 1180, 2400);
        CardGrid* grid = page->grid();
        QCOMPARE(grid->cardCount(), int(servers.size()));
        const QStringList states = {QStringLiteral("offline"), QStringLiteral("starting"),
                                    QStringLiteral("running"), QStringLiteral("stopping")};
        for (Card* card : grid->cards()) {
            QTRY_VERIFY(shown(card).state != kEllipsis);
            const sim::Server* s = sim.server(card->server().identifier());
            QVERIFY(s);
            QVERIFY(states.contains(shown(card).orbState));
            // Running and offline servers stay so on their own; those the card must match.
            if (s->state == sim::PowerState::Running || s->state == sim::PowerState::Offline)
                QCOMPARE(shown(card).orbState, sim::stateName(s->state));
            QCOMPARE(shown(card).name, s->name);
        }
    }

    // Against a panel that serves usage from its 20 s cache, as deployed panels do: a card's
    // Start says "Starting…" at the click and the new state as soon as the daemon reports it,
    // with the card's own clock standing still (no poll could bring it, and a poll would get
    // the cached "offline" for 20 s anyway).
    void startShowsTheDaemonsWord() {
        PanelSim sim;
        QVERIFY(sim.start());
        sim.timings().startMs = 1500;
        VantorApi simApi(sim.url());
        await(simApi.init());
        await(simApi.login(sim.demoUser(), sim.demoPassword()));
        const std::vector<VantorServer> servers = await(simApi.servers());
        QString id;
        for (const VantorServer& server : servers)
            if (server.status().isEmpty() &&
                sim.server(server.identifier())->state == sim::PowerState::Offline)
                id = server.identifier();
        QVERIFY(!id.isEmpty());

        LiveServers simLive(simApi);
        auto page = std::make_unique<HomePage>(simLive, QString());
        page->grid()->setTicking(false);
        qint64 now = 0;
        page->grid()->setClock([&now] { return now; });
        page->setServers(servers);
        showWithGridWidth(*page, 1180, 2400);
        Card* card = page->grid()->card(id);
        QTRY_COMPARE(shown(card).state, QStringLiteral("OFFLINE"));
        const auto* start = card->findChild<Pwr*>(QStringLiteral("powerStart"));
        QVERIFY(start->isEnabled());

        QTest::mouseClick(const_cast<Pwr*>(start), Qt::LeftButton);
        // In the same turn as the click: nothing has been answered yet.
        QCOMPARE(shown(card).state, QStringLiteral("STARTING\u2026"));
        QVERIFY(card->powerBusy());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        screen_test::screenshot(card, QStringLiteral("home_card_starting"));
        for (Pwr* pwr : card->findChildren<Pwr*>())
            QVERIFY(!pwr->isEnabled());

        // The daemon goes through starting to running on its own time; the card follows it.
        QTRY_COMPARE_WITH_TIMEOUT(sim.server(id)->state, sim::PowerState::Running, 10'000);
        QElapsedTimer sinceRunning;
        sinceRunning.start();
        QTRY_COMPARE_WITH_TIMEOUT(shown(card).state, QStringLiteral("RUNNING"), 10'000);
        qInfo("card showed running %lld ms after the daemon", sinceRunning.elapsed());
        QVERIFY(!card->powerBusy());
        QCOMPARE(card->findChild<Pwr*>(QStringLiteral("powerStart"))->isEnabled(), false);
        QVERIFY(card->findChild<Pwr*>(QStringLiteral("powerStop"))->isEnabled());

        // The follow-up reads after the request got the cached answer; it never wins.
        now += Card::kAfterPower;
        page->grid()->tick();
        QTRY_VERIFY(!card->fetching());
        QCOMPARE(shown(card).state, QStringLiteral("RUNNING"));
        int usageReads = 0;
        for (const SimRequest& r : sim.requests())
            usageReads += r.path.endsWith(QStringLiteral("/%1/resources").arg(id));
        QVERIFY(usageReads >= 2);
    }
};

QTEST_MAIN(TestHome)
#include "tst_home.moc"
