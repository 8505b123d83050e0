// The tray: its menu, its tooltip and notification texts, and what closing the window does with
// and without a tray to come back from (the decision apart from the desktop's icon). Then the
// program around it against the simulator: watched servers followed once signed in, a crash told
// with the server's name and exit code, the settings on the account page, nothing watched after
// signing out.

#include "recorded_notices.h"
#include "screen.h"

#include "await.h"
#include "panel_sim.h"

#include "core/live_servers.h"
#include "core/server_watch.h"
#include "core/task.h"
#include "theme.h"
#include "ui/app.h"
#include "ui/pages/watch_settings_panel.h"
#include "ui/shell/notices.h"
#include "ui/shell/tray.h"
#include "view_state/notice_list.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>

#include <memory>

namespace {

VantorServer server(const char* id, const char* name) {
    return VantorServer::fromJson(Json{{"object", "server"},
                                       {"attributes",
                                        {{"identifier", id},
                                         {"uuid", std::string(id) + "-uuid"},
                                         {"name", name},
                                         {"limits", {{"memory", 1024}, {"disk", 1024}}}}}});
}

std::vector<std::unique_ptr<NoticeDelivery>> noDesktop() {
    return {};
}

// A top-level window as the host's: its own close handler ends the program.
struct HostWindow : QWidget {
    int closes = 0;
    void closeEvent(QCloseEvent* event) override {
        ++closes;
        event->accept();
    }
};

// A watch over polled servers whose samples the test gives; its client reaches no panel.
struct Watching {
    VantorApi api{QUrl(QStringLiteral("http://127.0.0.1:9"))};
    LiveServers live{api};
    ServerWatch watch{live};
    Watching() {
        ServerWatch::Timing timing;
        timing.pollMs = 3'600'000;
        watch.setTiming(timing);
        watch.setSessionLimit(0);
        watch.setServers({server("s1", "Survival"), server("s2", "Lobby")});
    }
};

} // namespace

class TestTray : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { screen_test::setUp(); }

    void closeDecision_data() {
        QTest::addColumn<bool>("tray");
        QTest::addColumn<bool>("keep");
        QTest::addColumn<int>("watched");
        QTest::addColumn<bool>("keepsRunning");
        QTest::newRow("tray, setting on, servers watched") << true << true << 2 << true;
        QTest::newRow("no tray on this desktop") << false << true << 2 << false;
        QTest::newRow("setting off") << true << false << 2 << false;
        QTest::newRow("nothing watched") << true << true << 0 << false;
    }
    void closeDecision() {
        QFETCH(bool, tray);
        QFETCH(bool, keep);
        QFETCH(int, watched);
        QFETCH(bool, keepsRunning);
        QCOMPARE(closeKeepsRunning(tray, keep, watched), keepsRunning);

        // The same through a window's close.
        Watching w;
        QSet<QString> marked;
        if (watched > 0)
            marked = {QStringLiteral("s1"), QStringLiteral("s2")};
        w.watch.setWatched(marked);
        HostWindow window;
        window.show();
        AppTray appTray(&window, w.watch, [keep] { return keep; });
        appTray.setAvailableForTesting(tray);
        QCOMPARE(window.close(), !keepsRunning);
        QVERIFY(!window.isVisible());
        QCOMPARE(window.closes, keepsRunning ? 0 : 1);
        if (!keepsRunning)
            return; // the host has ended the program

        // The menu brings it back; closing hides it again; Quit reaches the host's close from
        // the hidden window.
        appTray.openAction()->trigger();
        QVERIFY(window.isVisible());
        QVERIFY(!window.close());
        QCOMPARE(window.closes, 0);
        appTray.quitAction()->trigger();
        QCOMPARE(window.closes, 1);
    }

    // Without a desktop tray (the offscreen platform has none) nothing is hidden.
    void noTrayClosesAsBefore() {
        Watching w;
        w.watch.setWatched({QStringLiteral("s1")});
        QWidget window;
        window.show();
        AppTray appTray(&window, w.watch, [] { return true; });
        QVERIFY(!appTray.available());
        QVERIFY(window.close());
    }

    void menu() {
        Watching w;
        QWidget window;
        AppTray appTray(&window, w.watch, [] { return true; });
        QStringList entries;
        for (QAction* action : appTray.menu()->actions())
            entries << (action->isSeparator() ? QStringLiteral("--") : action->text());
        QCOMPARE(entries, (QStringList{QStringLiteral("Open Vantor Hosting"), QStringLiteral("--"),
                                       QStringLiteral("Quit")}));
        QCOMPARE(appTray.openAction()->objectName(), QStringLiteral("trayOpen"));
        QCOMPARE(appTray.quitAction()->objectName(), QStringLiteral("trayQuit"));
    }

    void toolTip_data() {
        QTest::addColumn<int>("running");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << 0 << "Vantor Hosting: no servers running";
        QTest::newRow("one") << 1 << "Vantor Hosting: 1 server running";
        QTest::newRow("several") << 12 << "Vantor Hosting: 12 servers running";
    }
    void toolTip() {
        QFETCH(int, running);
        QFETCH(QString, text);
        QCOMPARE(trayToolTip(running), text);
        // The icon: the badge is drawn only with servers running.
        const QImage none = trayPixmap(0).toImage();
        const QImage icon = trayPixmap(running).toImage();
        QCOMPARE(icon == none, running == 0);
        QLabel shown;
        shown.setPixmap(trayPixmap(running));
        shown.setStyleSheet(QStringLiteral("background:#333;"));
        shown.resize(64, 64);
        screen_test::screenshot(&shown, QStringLiteral("tray_icon_") + QTest::currentDataTag());
    }

    // The keep-in-tray box: filled and ticked when on, an empty frame when off. The tick is the
    // dark mark inside the filled square.
    void keepInTrayBox_data() {
        QTest::addColumn<bool>("on");
        QTest::newRow("on") << true;
        QTest::newRow("off") << false;
    }
    void keepInTrayBox() {
        QFETCH(bool, on);
        WatchSettings settings;
        settings.keepInTray = on;
        WatchSettingsPanel panel(settings);
        panel.setStyleSheet(QStringLiteral("background:%1;").arg(palette::surface().name()));
        panel.resize(520, 140);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        auto* keep = panel.findChild<QCheckBox*>(QStringLiteral("keepInTray"));
        QVERIFY(keep);
        QCOMPARE(keep->isChecked(), on);
        screen_test::screenshot(&panel, QStringLiteral("watch_keep_in_tray_") +
                                            QLatin1String(QTest::currentDataTag()));
        const QImage image = keep->grab().toImage();
        // The filled square: pixels of the primary colour, and where they lie.
        const QColor fill = palette::primary();
        auto near = [](QColor a, QColor b, int by) {
            return qAbs(a.red() - b.red()) <= by && qAbs(a.green() - b.green()) <= by &&
                   qAbs(a.blue() - b.blue()) <= by;
        };
        QRect square;
        int filled = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (near(image.pixelColor(x, y), fill, 8)) {
                    ++filled;
                    square |= QRect(x, y, 1, 1);
                }
        if (!on) {
            QCOMPARE(filled, 0);
            return;
        }
        QVERIFY2(filled > 100, qPrintable(QString::number(filled)));
        QVERIFY(square.width() <= 24 && square.height() <= 24);
        int tick = 0;
        for (int y = square.top(); y <= square.bottom(); ++y)
            for (int x = square.left(); x <= square.right(); ++x)
                if (near(image.pixelColor(x, y), palette::onPrimary(), 24))
                    ++tick;
        QVERIFY2(tick >= 12, qPrintable(QString::number(tick)));
    }

    // What the watch tells reaches the desktop with the server's name, once.
    void notifications_data() {
        QTest::addColumn<QStringList>("states");
        QTest::addColumn<QStringList>("titles");
        QTest::newRow("offline") << QStringList{"running", "offline"}
                                 << QStringList{"Survival went offline"};
        QTest::newRow("offline and back")
            << QStringList{"running", "offline", "starting", "running"}
            << QStringList{"Survival went offline", "Survival is running again"};
        QTest::newRow("running on") << QStringList{"running", "running"} << QStringList{};
    }
    void notifications() {
        QFETCH(QStringList, states);
        QFETCH(QStringList, titles);
        Watching w;
        w.watch.setWatched({QStringLiteral("s1")});
        QWidget window;
        AppTray appTray(&window, w.watch, [] { return true; });
        NoticeList list;
        std::vector<std::unique_ptr<NoticeDelivery>> ways;
        auto* desktop = new RecordedNotices;
        ways.emplace_back(desktop);
        Notices notices(w.watch, list, std::move(ways));
        for (const QString& state : states)
            w.watch.observeState(QStringLiteral("s1"), state);
        QCOMPARE(desktop->titles(), titles);
        for (const Notice& n : std::as_const(desktop->offered))
            QVERIFY(!n.text.isEmpty());
        QCOMPARE(appTray.toolTip(), trayToolTip(states.last() == "running" ? 1 : 0));
    }

    void memoryMessage() {
        WatchNotice notice;
        notice.event = WatchNotice::Event::MemoryHigh;
        notice.name = QStringLiteral("Lobby");
        const auto [title, text] = noticeWords(notice);
        QCOMPARE(title, QStringLiteral("Lobby is short of memory"));
        QVERIFY(text.contains(QStringLiteral("95 %")));
    }

    // The program: signed in, a watched server's crash comes as a notification with its name;
    // the account page's settings are kept and applied; signing out watches nothing.
    void program() {
        screen_test::freshProfile();
        PanelSim sim;
        QVERIFY(sim.start());
        sim.timings().stopMs = 200;
        sim.timings().startMs = 200;
        VantorNativeApp app(std::make_unique<VantorApi>(sim.url()));
        // No desktop here: the notices wait in the window's list.
        app.setNoticeWays([](QSystemTrayIcon*) { return noDesktop(); });
        app.resize(1100, 1000);
        app.show();
        QTRY_COMPARE(app.state().page(), VantorNativeAppState::Page::login);
        QVERIFY(!app.tray());
        runTask(&app.state(), app.state()._login(sim.demoUser(), sim.demoPassword()));
        QTRY_COMPARE_WITH_TIMEOUT(app.state().page(), VantorNativeAppState::Page::home, 10000);
        QVERIFY(app.tray());

        QString running, name;
        for (const VantorServer& s : app.state().servers())
            if (sim.server(s.identifier())->state == sim::PowerState::Running) {
                running = s.identifier();
                name = s.name();
            }
        QVERIFY(!running.isEmpty());
        app.state().setWatched({running});
        QCOMPARE(app.state().watch().liveServers(), QStringList{running});
        const auto stateOf = [&] { return app.state().watch().knownState(running); };
        QTRY_COMPARE_WITH_TIMEOUT(stateOf(), QStringLiteral("running"), 10000);
        // The cards' own usage answers count too: every running server the grid has read.
        QTRY_VERIFY_WITH_TIMEOUT(app.state().watch().runningCount() >= 1, 10000);
        QStringList shown;
        connect(&app.noticeList(), &NoticeList::changed, this, [&] {
            shown.clear();
            for (const Notice& n : app.noticeList().notices())
                shown.prepend(n.title);
        });

        // A stop from the card goes through the controller: no notification.
        runTask(&app.state(), app.state().power(running, QStringLiteral("stop")));
        QTRY_COMPARE_WITH_TIMEOUT(stateOf(), QStringLiteral("offline"), 10000);
        QTest::qWait(200);
        QCOMPARE(shown, QStringList{});
        await(app.state().live().power(running, QStringLiteral("start")));
        QTRY_COMPARE_WITH_TIMEOUT(stateOf(), QStringLiteral("running"), 10000);
        // A crash, as the node reports it, restarted by the node: told once, then its return.
        QVERIFY(sim.crash(running, 137, true));
        QTRY_COMPARE_WITH_TIMEOUT(shown,
                                  (QStringList{name + QStringLiteral(" crashed"),
                                               name + QStringLiteral(" is running again")}),
                                  10000);
        QCOMPARE(app.noticeList().notices().back().text,
                 QStringLiteral("Exit code 137, out of memory. The node is starting it again."));

        app.state().toAccount();
        auto* panel = app.findChild<WatchSettingsPanel*>(QStringLiteral("watchSettings"));
        QVERIFY(panel);
        auto* limit = panel->findChild<QSpinBox*>(QStringLiteral("sessionLimit"));
        auto* keep = panel->findChild<QCheckBox*>(QStringLiteral("keepInTray"));
        QCOMPARE(limit->value(), 10);
        QVERIFY(keep->isChecked());
        QTest::qWait(50);
        screen_test::screenshot(&app, QStringLiteral("account_watch_settings"));
        limit->setValue(0);
        keep->setChecked(false);
        QCOMPARE(app.state().watch().liveServers(), QStringList{});
        QCOMPARE(app.state().watch().polledServers(), QStringList{running});
        QCOMPARE(WatchSettings::load().sessionLimit, 0);
        QCOMPARE(WatchSettings::load().keepInTray, false);
        auto* problem = panel->findChild<QLabel*>(QStringLiteral("watchSettingsProblem"));
        QVERIFY(problem && problem->isHidden());

        // A settings file that cannot be written (here a folder in its place) is said; the
        // change still holds for this run.
        QVERIFY(QFile::remove(WatchSettings::file()));
        QVERIFY(QDir().mkdir(WatchSettings::file()));
        limit->setValue(2);
        QVERIFY(problem->isVisible());
        QVERIFY2(problem->text().contains(QLatin1String("could not be saved")),
                 qPrintable(problem->text()));
        QCOMPARE(app.state().watch().sessionLimit(), 2);
        screen_test::screenshot(&app, QStringLiteral("account_watch_settings_unsaved"));
        QVERIFY(QDir().rmdir(WatchSettings::file()));
        limit->setValue(0);
        QVERIFY(problem->isHidden());
        QCOMPARE(WatchSettings::load().sessionLimit, 0);

        runTask(&app.state(), app.state().signOut());
        QTRY_COMPARE(app.state().page(), VantorNativeAppState::Page::login);
        QCOMPARE(app.state().watch().watchedCount(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(sim.consoles().sessionCount(), 0, 10000);
    }
};

QTEST_MAIN(TestTray)
#include "tst_tray.moc"
