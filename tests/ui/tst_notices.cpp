// Notices: how each is worded, where it goes (the desktop's notification service, the tray, the
// window's list) and what opening one does; the freedesktop service on a session bus of the
// test's own; then the program with no desktop at all: a crash made in the simulator kept once in
// the bell's list with its exit code, and a click on it opening the server's console.

#include "recorded_notices.h"
#include "screen.h"

#include "await.h"
#include "panel_sim.h"

#include "core/live_servers.h"
#include "core/server_watch.h"
#include "core/task.h"
#include "ui/app.h"
#include "ui/pages/server/console_tab.h"
#include "ui/pages/server/server_page.h"
#include "ui/shell/notice_bell.h"
#include "ui/shell/notices.h"
#include "ui/shell/panel_shell.h"
#include "ui/shell/tray.h"
#include "view_state/notice_list.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Feeds state readings into a ServerWatch and checks what comes out at the other end. A fall from
// running to offline becomes a WatchNotice, which Notices puts into words, offers to its
// NoticeDelivery objects in order and records in a NoticeList; a click travels back as
// openRequested with the server's identifier. Most of the delivery tests share the Watching
// fixture and stand recorders in for the desktop, while the last test drives the same path through
// the whole program against PanelSim. The watch and the list are used by Notices while it lives,
// so tests declare them before it and they are destroyed after it.
VantorServer server(const char* id, const char* name) {
    // The shape follows one entry of the panel's server list. The uuid is derived from the
    // identifier, so "s1" gets "s1-uuid" and two servers made here differ in both.
    return VantorServer::fromJson(Json{{"object", "server"},
                                       {"attributes",
                                        {{"identifier", id},
                                         {"uuid", std::string(id) + "-uuid"},
                                         {"name", name},
                                         {"limits", {{"memory", 1024}, {"disk", 1024}}}}}});
}

// A watch over one polled server whose readings the test gives; its client reaches no panel.
struct Watching {
    // Declaration order matters in this struct: live is built on api and watch on live, so they
    // must be constructed in this order and are destroyed in reverse.
    VantorApi api{QUrl(QStringLiteral("http://127.0.0.1:9"))};
    LiveServers live{api};
    ServerWatch watch{live};
    Watching() {
        ServerWatch::Timing timing;
        // An hour between polls, far longer than a test runs, so a scheduled reading of the
        // unreachable panel does not mix with the states the test hands in.
        timing.pollMs = 3'600'000;
        watch.setTiming(timing);
        watch.setSessionLimit(0);
        // The server must be known by name as well as watched by identifier: the titles checked
        // below start with "Survival", while the observed states carry just "s1".
        watch.setServers({server("s1", "Survival")});
        watch.setWatched({QStringLiteral("s1")});
    }
    // Running, then offline with no stop asked for: one "went offline".
    void goOffline() {
        // The running reading comes first because an offline one needs something to fall from. It
        // makes no notice itself on a fresh watch, which is why callers expect a single entry
        // afterwards.
        watch.observeState(QStringLiteral("s1"), QStringLiteral("running"));
        watch.observeState(QStringLiteral("s1"), QStringLiteral("offline"));
    }
};

// The desktop's notification service as a program of the session offers it, recording calls.
class FakeService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // One recorded Notify call, with the id handed back for it so that a test can later send a
    // click for that same notice.
    struct Call {
        QString summary, body;
        QStringList actions;
        uint id = 0;
    };
    QList<Call> calls;

public Q_SLOTS:
    // The parameter types fix the D-Bus signature, and the unnamed ones must stay although they
    // are not recorded: without them the client's call would no longer match this slot.
    Q_SCRIPTABLE uint Notify(const QString&, uint, const QString&, const QString& summary,
                             const QString& body, const QStringList& actions, const QVariantMap&,
                             int) {
        // The size is read before the append, so the first call gets id 100 and the second 101.
        // Starting there keeps the ids well apart from 999, which a test uses for a foreign
        // notice.
        calls.append({summary, body, actions, uint(100 + calls.size())});
        return calls.last().id;
    }
};

// No ways at all, not ways that fail: Notices then has nothing to offer to and can just keep the
// notice in its list.
std::vector<std::unique_ptr<NoticeDelivery>> noDesktop() {
    return {};
}

} // namespace

// Slots named with a _data suffix supply the rows for the slot of the same name, which Qt Test
// then runs once per row. Other slots run once, and each builds its own watch, list and notices,
// so no test depends on what another left behind.
class TestNotices : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { screen_test::setUp(); }

    // Title and text: the name escaped, and what the daemon said of a crash.
    void words_data() {
        // The enums travel as int columns, which needs no metatype registration; words() casts
        // them back.
        QTest::addColumn<int>("event");
        QTest::addColumn<bool>("crash");
        QTest::addColumn<int>("code"); // -1: not said
        QTest::addColumn<int>("oom");  // -1: not said, 0, 1
        QTest::addColumn<int>("restart");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        using E = WatchNotice::Event;
        using R = ServerExit::Restart;
        QTest::newRow("crash, code and memory, restarted")
            << int(E::Crashed) << true << 137 << 1 << int(R::Restarting) << "Survival"
            << "Survival crashed"
            << "Exit code 137, out of memory. The node is starting it again.";
        // Memory is 0 here, so the daemon did say the crash was not for lack of it. The text then
        // leaves memory out, just as it does when nothing was said.
        QTest::newRow("crash, code only, left offline")
            << int(E::Crashed) << true << 1 << 0 << int(R::TooSoon) << "Survival"
            << "Survival crashed"
            << "Exit code 1. The node left it offline: it crashed less than a minute before.";
        // With neither code nor memory known, the sentence about the exit disappears completely
        // and the text starts with what the node did.
        QTest::newRow("crash with detection off")
            << int(E::Crashed) << true << -1 << -1 << int(R::Disabled) << "Survival"
            << "Survival crashed"
            << "The node left it offline: crash detection is off for it.";
        QTest::newRow("crash and nothing more said")
            << int(E::Crashed) << true << -1 << -1 << int(R::Unknown) << "Survival"
            << "Survival crashed"
            << "Its node reported a crash.";
        QTest::newRow("went offline")
            << int(E::WentOffline) << false << -1 << -1 << int(R::Unknown) << "Survival"
            << "Survival went offline"
            << "It stopped without a stop from this app.";
        QTest::newRow("back") << int(E::Back) << false << -1 << -1 << int(R::Unknown) << "Lobby"
                              << "Lobby is running again"
                              << "It is back after going offline.";
        // The expected strings hold a literal backslash followed by u202E or n, so the title stays
        // on one line and reads left to right. The text does not carry the name.
        QTest::newRow("a name that would turn the text around")
            << int(E::Crashed) << true << 2 << 0 << int(R::Restarting) << "\u202Eevil\nname"
            << "\\u202Eevil\\nname crashed"
            << "Exit code 2. The node is starting it again.";
    }
    void words() {
        QFETCH(int, event);
        QFETCH(bool, crash);
        QFETCH(int, code);
        QFETCH(int, oom);
        QFETCH(int, restart);
        QFETCH(QString, name);
        QFETCH(QString, title);
        QFETCH(QString, text);
        WatchNotice n;
        n.event = WatchNotice::Event(event);
        n.name = name;
        n.exit.crash = crash;
        // A code of -1 leaves the field unset rather than storing -1. Zero would still be stored,
        // since it is a real exit code.
        if (code >= 0)
            n.exit.exitCode = code;
        // Three cases come out of one int: -1 leaves the field unset, 0 sets false and 1 sets
        // true.
        if (oom >= 0)
            n.exit.outOfMemory = oom == 1;
        n.exit.restart = ServerExit::Restart(restart);
        const auto [shownTitle, shownText] = noticeWords(n);
        QCOMPARE(shownTitle, title);
        QCOMPARE(shownText, text);
    }

    // Each way is tried in turn until one shows the notice; the list keeps it either way, unread
    // unless the desktop showed it. "y": a way that shows it, "n": one that cannot.
    void delivery_data() {
        QTest::addColumn<QString>("ways");
        QTest::addColumn<QList<int>>("offered");
        QTest::addColumn<int>("unread");
        QTest::newRow("no service, no tray") << "" << QList<int>{} << 1;
        // The second way would show it too, but is offered nothing: {1, 0} proves that the search
        // stops at the first success and the user is not told twice.
        QTest::newRow("the service shows it") << "yy" << QList<int>{1, 0} << 0;
        QTest::newRow("no service, the tray shows it") << "ny" << QList<int>{1, 1} << 0;
        // Both ways are asked and both refuse, so the notice stays unread and the bell has to draw
        // attention to it.
        QTest::newRow("nothing on the desktop takes it") << "nn" << QList<int>{1, 1} << 1;
    }
    void delivery() {
        QFETCH(QString, ways);
        QFETCH(QList<int>, offered);
        QFETCH(int, unread);
        Watching w;
        NoticeList list;
        std::vector<std::unique_ptr<NoticeDelivery>> made;
        QList<RecordedNotices*> recorded;
        // The vector owns the recorders and the raw pointers just look at them. Moving the vector
        // into Notices does not move the recorders themselves, so the pointers hold for as long as
        // notices lives.
        for (const QChar c : ways) {
            recorded << new RecordedNotices(c == u'y');
            made.emplace_back(recorded.last());
        }
        Notices notices(w.watch, list, std::move(made));
        w.goOffline();
        // Checked without waiting: with recorders as the ways, the whole path from the reading to
        // the list runs inside goOffline().
        QCOMPARE(int(list.notices().size()), 1);
        QCOMPARE(list.notices().front().title, QStringLiteral("Survival went offline"));
        QCOMPARE(list.unread(), unread);
        QList<int> counts;
        for (RecordedNotices* r : std::as_const(recorded))
            counts << int(r->offered.size());
        QCOMPARE(counts, offered);
    }

    // A click on the desktop's notice opens its server, and marks it read; one gone from the
    // list opens nothing.
    void desktopClickOpens() {
        Watching w;
        NoticeList list;
        std::vector<std::unique_ptr<NoticeDelivery>> made;
        auto* desktop = new RecordedNotices(false); // shown nowhere: stays unread until opened
        made.emplace_back(desktop);
        Notices notices(w.watch, list, std::move(made));
        QSignalSpy opened(&notices, &Notices::openRequested);
        w.goOffline();
        QCOMPARE(list.unread(), 1);
        // The recorder keeps the notice it was offered even though it refused it, so its id can
        // still be clicked.
        desktop->click(desktop->offered.first().id);
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened.first().first().toString(), QStringLiteral("s1"));
        QCOMPARE(list.unread(), 0);
        list.clear();
        // The same id as before, but the list no longer holds it. The desktop may keep a notice on
        // screen longer than the list does, so an unknown id has to be ignored.
        desktop->click(desktop->offered.first().id);
        QCOMPARE(opened.size(), 1);
    }

    // The list keeps the newest notices, newest first.
    void listKeepsTheNewest() {
        NoticeList list;
        WatchNotice n;
        n.event = WatchNotice::Event::WentOffline;
        // Five more than fit, numbered from 0 to kKept + 4. The five oldest, 0 to 4, fall off the
        // end, which leaves "server 5" at the back.
        for (int i = 0; i < NoticeList::kKept + 5; ++i) {
            n.name = QStringLiteral("server %1").arg(i);
            list.add(n, QDateTime::currentDateTime());
        }
        QCOMPARE(int(list.notices().size()), NoticeList::kKept);
        // Notices that were dropped while unread no longer count, otherwise this would be kKept +
        // 5.
        QCOMPARE(list.unread(), NoticeList::kKept);
        QCOMPARE(list.notices().front().title,
                 QStringLiteral("server %1 went offline").arg(NoticeList::kKept + 4));
        QCOMPARE(list.notices().back().title, QStringLiteral("server 5 went offline"));
        list.markRead(list.notices().back().id);
        QCOMPARE(list.unread(), NoticeList::kKept - 1);
        list.markAllRead();
        QCOMPARE(list.unread(), 0);
    }

    // The freedesktop service on a session bus of the test's own: the notice with its actions, a
    // click on it (the default action or "Open console") opening its server, another program's
    // click ignored; when the service is gone, the next way takes over.
    void freedesktopService() {
        // A bus of its own, which starts no service it does not know: the desktop's own
        // notification program is never asked.
        // A bus address holds no spaces, and the program's name has one.
        QTemporaryDir work(QDir::tempPath() + QStringLiteral("/vantor-bus-XXXXXX"));
        QVERIFY(work.isValid());
        QFile config(work.filePath(QStringLiteral("session.conf")));
        QVERIFY(config.open(QIODevice::WriteOnly));
        // The socket is created inside the temporary directory. The own rule is what lets the fake
        // service claim the notification name on this bus.
        config.write(
            QStringLiteral(
                "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
                "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/"
                "busconfig.dtd\">\n<busconfig><type>session</type>"
                "<listen>unix:dir=%1</listen><auth>EXTERNAL</auth>"
                "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n")
                .arg(work.path())
                .toUtf8());
        // Closing writes out the buffered text, which must be on disk before the daemon reads it.
        config.close();
        QProcess daemon;
        // Without forking, the daemon stays a direct child that kill() below can reach. It prints
        // its address to standard output, so the first line read from it tells both where to
        // connect and that the bus is up.
        daemon.start(QStringLiteral("dbus-daemon"),
                     {QStringLiteral("--config-file=") + config.fileName(),
                      QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (!daemon.waitForStarted(5000))
            QSKIP("no dbus-daemon here");
        QVERIFY2(daemon.waitForReadyRead(5000), daemon.readAllStandardError().constData());
        const QString address = QString::fromUtf8(daemon.readLine()).trimmed();
        QVERIFY(!address.isEmpty());
        {
            // Two separately named connections, so the call and the signals really cross the bus
            // as they would between two programs. The enclosing block ends the objects that use
            // them before the connections are closed by name.
            QDBusConnection serviceBus =
                QDBusConnection::connectToBus(address, QStringLiteral("fake-notifications"));
            QDBusConnection clientBus =
                QDBusConnection::connectToBus(address, QStringLiteral("vantor-notices"));
            QVERIFY(serviceBus.isConnected() && clientBus.isConnected());
            FakeService fake;
            QVERIFY(serviceBus.registerService(FreedesktopNotices::kService));
            // Just slots marked Q_SCRIPTABLE are exported, which here means Notify.
            QVERIFY(serviceBus.registerObject(FreedesktopNotices::kPath, &fake,
                                              QDBusConnection::ExportScriptableSlots));

            Watching w;
            NoticeList list;
            std::vector<std::unique_ptr<NoticeDelivery>> made;
            made.push_back(std::make_unique<FreedesktopNotices>(clientBus));
            auto* fallback = new RecordedNotices;
            made.emplace_back(fallback);
            Notices notices(w.watch, list, std::move(made));
            QSignalSpy opened(&notices, &Notices::openRequested);

            w.goOffline();
            // Service and client share this thread, so Notify runs when the event loop turns; the
            // waiting macro turns it.
            QTRY_COMPARE_WITH_TIMEOUT(fake.calls.size(), 1, 5000);
            QCOMPARE(fake.calls[0].summary, QStringLiteral("Survival went offline"));
            QCOMPARE(fake.calls[0].body,
                     QStringLiteral("It stopped without a stop from this app."));
            // The actions list alternates keys and labels: "default" is a key, "Open console" the
            // label a user reads.
            QVERIFY(fake.calls[0].actions.contains(QStringLiteral("default")));
            QVERIFY(fake.calls[0].actions.contains(QStringLiteral("Open console")));
            // A second wait, because the call arriving at the service does not yet mean that the
            // client knows it was shown.
            QTRY_COMPARE_WITH_TIMEOUT(list.unread(), 0, 5000);
            QCOMPARE(fallback->offered.size(), 0);

            // Sends the signal the way a notification program reports a click: the notice's id,
            // then the key of the chosen action. A failed check in here leaves the lambda, not the
            // test.
            const auto click = [&](uint id, const QString& action) {
                QDBusMessage signal = QDBusMessage::createSignal(FreedesktopNotices::kPath,
                                                                 FreedesktopNotices::kService,
                                                                 QStringLiteral("ActionInvoked"));
                signal << id << action;
                QVERIFY(serviceBus.send(signal));
            };
            click(999, QStringLiteral("default")); // another program's notice
            // Signals from one connection arrive in the order sent, so the foreign id 999 has been
            // handled before this one.
            click(fake.calls[0].id, QStringLiteral("default"));
            QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 1, 5000);
            QCOMPARE(opened.first().first().toString(), QStringLiteral("s1"));
            click(fake.calls[0].id, QStringLiteral("open-console"));
            QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 2, 5000);

            // The service goes away: the tray (here the recorder) takes the next one.
            QVERIFY(serviceBus.unregisterService(FreedesktopNotices::kService));
            // The watch last saw the server offline, so this pair makes two notices, a return and
            // a new fall, where the first pair made one.
            w.watch.observeState(QStringLiteral("s1"), QStringLiteral("running"));
            w.watch.observeState(QStringLiteral("s1"), QStringLiteral("offline"));
            QTRY_COMPARE_WITH_TIMEOUT(fallback->titles(),
                                      (QStringList{QStringLiteral("Survival is running again"),
                                                   QStringLiteral("Survival went offline")}),
                                      5000);
            QCOMPARE(fake.calls.size(), 1);
            // Still 2, so neither the foreign click nor the later notices opened anything.
            QCOMPARE(opened.size(), 2);
        }
        // Closed by name after the block, when the local copies of both connections are gone.
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-notifications"));
        QDBusConnection::disconnectFromBus(QStringLiteral("vantor-notices"));
        daemon.kill();
        // Waiting lets the process end before its QProcess is destroyed and the temporary
        // directory removed.
        daemon.waitForFinished(5000);
    }

    // The program on a desktop with no notification service and no tray: a crash made in the
    // simulator is kept in the bell's list, once, with its exit code; the bell counts it; its
    // list shows it; a click on it opens the server's console.
    void bellWithoutDesktop_data() {
        QTest::addColumn<int>("width");
        // The two widths fall on either side of PanelShell::kWideFrom, so the bell is tried in
        // both layouts.
        QTest::newRow("wide rail") << 1100;
        QTest::newRow("compact bar") << 760;
    }
    void bellWithoutDesktop() {
        QFETCH(int, width);
        screen_test::freshProfile();
        PanelSim sim;
        QVERIFY(sim.start());
        // Short start and stop times keep the test quick and make the restart after the crash fall
        // well inside the waits below.
        sim.timings().startMs = 200;
        sim.timings().stopMs = 200;
        VantorNativeApp app(std::make_unique<VantorApi>(sim.url()));
        // Set before signing in, so no notice can reach the real desktop of the machine running
        // the test.
        app.setNoticeWays([](QSystemTrayIcon*) { return noDesktop(); });
        app.resize(width, 760);
        app.show();
        QTRY_COMPARE(app.state().page(), VantorNativeAppState::Page::login);
        runTask(&app.state(), app.state()._login(sim.demoUser(), sim.demoPassword()));
        QTRY_COMPARE_WITH_TIMEOUT(app.state().page(), VantorNativeAppState::Page::home, 10000);
        QVERIFY(app.tray() && !app.tray()->available());

        QString running, name;
        // The loop does not stop at the first match: the last running server wins, and identifier
        // and name are taken together so they belong to the same one.
        for (const VantorServer& s : app.state().servers())
            if (sim.server(s.identifier())->state == sim::PowerState::Running) {
                running = s.identifier();
                name = s.name();
            }
        QVERIFY(!running.isEmpty());
        app.state().setWatched({running});
        QCOMPARE(app.state().watch().liveServers(), QStringList{running});
        // The watch must have seen the server running first, as a fall is judged against the last
        // known state.
        QTRY_COMPARE_WITH_TIMEOUT(app.state().watch().knownState(running),
                                  QStringLiteral("running"), 10000);
        app.state().toAccount();
        auto* bell = app.findChild<NoticeBell*>(QStringLiteral("noticeBell"));
        QVERIFY(bell);
        QCOMPARE(bell->unread(), 0);

        // A stop from the web interface is no notice; a crash is one, and its return another.
        QVERIFY(sim.powerFromOutside(running, QStringLiteral("stop")));
        // Waiting for offline before starting again makes sure that the watch saw both changes.
        // Otherwise a quick restart could pass unseen and the zero below would prove nothing.
        QTRY_COMPARE_WITH_TIMEOUT(app.state().watch().knownState(running),
                                  QStringLiteral("offline"), 10000);
        QVERIFY(sim.powerFromOutside(running, QStringLiteral("start")));
        QTRY_COMPARE_WITH_TIMEOUT(app.state().watch().knownState(running),
                                  QStringLiteral("running"), 10000);
        QCOMPARE(bell->unread(), 0);
        QVERIFY(sim.crash(running, 137, true));
        bell = app.findChild<NoticeBell*>(QStringLiteral("noticeBell"));
        // Two, because the simulated node restarts the server: the crash is one notice and the
        // return the second.
        QTRY_COMPARE_WITH_TIMEOUT(bell->unread(), 2, 10000);
        // Longer than the 200 ms start time, so a late duplicate would have arrived before the
        // count is taken again.
        QTest::qWait(300);
        // A reference to the program's own list, not a copy. Newest comes first, so kept[0] is the
        // return and kept[1] the crash.
        const std::deque<Notice>& kept = app.noticeList().notices();
        QCOMPARE(int(kept.size()), 2);
        QCOMPARE(kept[1].title, name + QStringLiteral(" crashed"));
        QCOMPARE(kept[1].text,
                 QStringLiteral("Exit code 137, out of memory. The node is starting it again."));
        QCOMPARE(kept[0].title, name + QStringLiteral(" is running again"));
        QCOMPARE(bell->accessibleName(), QStringLiteral("Notices, 2 unread"));

        QTest::mouseClick(bell, Qt::LeftButton);
        auto* panel = app.findChild<NoticePanel*>(QStringLiteral("noticePanel"));
        QVERIFY(panel && panel->isVisible());
        QTRY_COMPARE(panel->findChildren<QAbstractButton*>(QStringLiteral("noticeRow")).size(), 2);
        QTest::qWait(50);
        const QImage shot = screen_test::screenshot(&app, QStringLiteral("notices_open_%1")
                                                              .arg(width < PanelShell::kWideFrom
                                                                       ? QStringLiteral("compact")
                                                                       : QStringLiteral("wide")));
        // A panel that is visible but painted blank would pass the checks above; the spread of
        // lightness within its area shows that something was drawn.
        QVERIFY(screen_test::lightnessSpread(shot, screen_test::regionOf(shot, &app, panel)) >=
                screen_test::kInk);

        QAbstractButton* crashRow = nullptr;
        // Rows are matched by notice id rather than by position, so the test does not depend on
        // the order in which children are found.
        for (QAbstractButton* row :
             panel->findChildren<QAbstractButton*>(QStringLiteral("noticeRow")))
            if (row->property("noticeId").toULongLong() == kept[1].id)
                crashRow = row;
        QVERIFY(crashRow);
        QTest::mouseClick(crashRow, Qt::LeftButton);
        QTRY_COMPARE(app.state().page(), VantorNativeAppState::Page::server);
        QCOMPARE(app.state().selected()->identifier(), running);
        ServerPage* page = nullptr;
        // The page is looked for repeatedly, since the state can change before the widget for it
        // exists.
        QTRY_VERIFY((page = app.findChild<ServerPage*>()) != nullptr);
        QCOMPARE(page->tab(), 0);
        QCOMPARE(ServerPage::tabLabels().at(page->tab()), QStringLiteral("Console"));
        QVERIFY(qobject_cast<ConsoleTab*>(page->content()));
        QVERIFY(panel->isHidden());
        // Looked up again because the page has changed, and the earlier pointer need not be the
        // bell now on screen.
        bell = app.findChild<NoticeBell*>(QStringLiteral("noticeBell"));
        // Zero rather than one: the return notice counts as read too, although its row was not
        // clicked.
        QCOMPARE(bell->unread(), 0);

        runTask(&app.state(), app.state().signOut());
        QTRY_COMPARE(app.state().page(), VantorNativeAppState::Page::login);
        // Signing out empties the list, so server names from one account are not left for the
        // next. From here on, kept refers to an empty list and must not be indexed.
        QCOMPARE(int(app.noticeList().notices().size()), 0);
    }
};

// The generated code is included below because both Q_OBJECT classes are declared in this source
// file, and one of them sits in an unnamed namespace that no other source could reach.
QTEST_MAIN(TestNotices)
#include "tst_notices.moc"
