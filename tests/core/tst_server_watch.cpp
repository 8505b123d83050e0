// Watching servers: what is told and when, on a clock of the test's own (states and memory fed
// as a session or the poll hands them on), then against the simulator: how many watched servers
// get a console socket and how many are polled, and a crash the daemon reports on either road.

#include "await.h"
#include "profile.h"

#include "core/console_session.h"
#include "core/live_servers.h"
#include "core/server_watch.h"
#include "panel_sim.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// A watch over one polled server of a client that reaches no panel: the samples come only from
// the test. A failed poll tells the watch nothing.
struct Fed {
    VantorApi api{QUrl(QStringLiteral("http://127.0.0.1:9"))};
    LiveServers live{api};
    ServerWatch watch{live};
    qint64 now = 1'000'000;
    QStringList told;

    explicit Fed(qint64 limitMb = 1024) {
        watch.setClock([this] { return now; });
        ServerWatch::Timing timing;
        timing.pollMs = 3'600'000; // the test feeds what a poll would read
        watch.setTiming(timing);
        watch.setSessionLimit(0);
        watch.setServers({server("s1", "Survival", limitMb)});
        watch.setWatched({QStringLiteral("s1")});
        QObject::connect(&watch, &ServerWatch::noticed, &watch,
                         [this](ServerWatch::Event e, const QString& id, const QString& name) {
                             const char* kind = e == ServerWatch::Event::Crashed ? "crashed"
                                                : e == ServerWatch::Event::Back  ? "back"
                                                                                 : "memory";
                             told << QStringLiteral("%1:%2:%3").arg(QLatin1String(kind), id, name);
                         });
    }
    static VantorServer server(const char* id, const char* name, qint64 limitMb) {
        return VantorServer::fromJson(Json{{"object", "server"},
                                           {"attributes",
                                            {{"identifier", id},
                                             {"uuid", std::string(id) + "-uuid"},
                                             {"name", name},
                                             {"node", "Node 1"},
                                             {"limits", {{"memory", limitMb}, {"disk", 1024}}}}}});
    }
};

// Signs `api` in to the simulator as its demo user; the servers it then lists.
std::vector<VantorServer> signIn(PanelSim& sim, VantorApi& api) {
    await(api.init());
    await(api.login(sim.demoUser(), sim.demoPassword()));
    return await(api.servers());
}

// One of `servers` that the simulator has running; "" when none is.
QString runningOf(PanelSim& sim, const std::vector<VantorServer>& servers) {
    QString running;
    for (const VantorServer& s : servers)
        if (sim.server(s.identifier())->state == sim::PowerState::Running)
            running = s.identifier();
    return running;
}

const QString kId = QStringLiteral("s1");

} // namespace

class TestServerWatch : public QObject {
    Q_OBJECT

    std::unique_ptr<IsolatedProfile> _profile;

private Q_SLOTS:
    void initTestCase() { _profile = std::make_unique<IsolatedProfile>(); }

    // Steps: a state as the daemon says it, "!signal" for a power request of this client,
    // "+Ns" for time passing.
    void transitions_data() {
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QStringList>("told");
        const QStringList crashed{QStringLiteral("crashed:s1:Survival")};
        const QStringList none;
        QTest::newRow("stop nobody asked for") << "running offline" << crashed;
        QTest::newRow("told once however often offline is read")
            << "running offline offline stopping offline" << crashed;
        QTest::newRow("stop from the web panel, through stopping")
            << "running stopping offline" << crashed;
        QTest::newRow("stop from this client") << "running !stop stopping offline" << none;
        QTest::newRow("kill from this client") << "running !kill offline" << none;
        QTest::newRow("restart from this client")
            << "running !restart stopping offline starting running" << none;
        QTest::newRow("start asked for hides nothing") << "running !start offline" << crashed;
        QTest::newRow("first seen offline") << "offline" << none;
        QTest::newRow("failed boot never ran") << "offline starting offline" << none;
        QTest::newRow("client's stop used up by its own offline")
            << "running !stop offline starting running offline"
            << QStringList{QStringLiteral("crashed:s1:Survival")};
        QTest::newRow("a stop long ago no longer covers a crash")
            << "running !stop +601s offline" << crashed;
        QTest::newRow("a stop of a server already offline does not cover the next crash")
            << "offline !stop starting running offline" << crashed;
        QTest::newRow("back after a crash") << "running offline starting running"
                                            << QStringList{QStringLiteral("crashed:s1:Survival"),
                                                           QStringLiteral("back:s1:Survival")};
        QTest::newRow("back when this client starts it")
            << "running offline !start starting running"
            << QStringList{QStringLiteral("crashed:s1:Survival"),
                           QStringLiteral("back:s1:Survival")};
        QTest::newRow("no back after a stop asked for")
            << "running !stop offline starting running" << none;
        QTest::newRow("two crashes") << "running offline running running offline"
                                     << QStringList{QStringLiteral("crashed:s1:Survival"),
                                                    QStringLiteral("back:s1:Survival"),
                                                    QStringLiteral("crashed:s1:Survival")};
    }
    void transitions() {
        QFETCH(QString, steps);
        QFETCH(QStringList, told);
        Fed fed;
        for (const QString& step : steps.split(QLatin1Char(' '))) {
            if (step.startsWith(QLatin1Char('!')))
                fed.watch.powerRequested(kId, step.mid(1));
            else if (step.startsWith(QLatin1Char('+')))
                fed.now += step.mid(1).chopped(1).toLongLong() * 1000;
            else
                fed.watch.observeState(kId, step);
            fed.now += 1000;
        }
        QCOMPARE(fed.told, told);
    }

    // A line typed into this client's console, sent through the client, between running and
    // offline: the games' stop commands count as a stop asked for, anything else does not.
    void consoleLines_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("crash");
        QTest::newRow("stop") << "stop" << false;
        QTest::newRow("upper case, spaces around") << "  STOP \n" << false;
        QTest::newRow("end") << "End" << false;
        QTest::newRow("quit") << "quit" << false;
        QTest::newRow("exit") << "EXIT" << false;
        QTest::newRow("with a slash") << "/stop" << false;
        QTest::newRow("a word in a message") << "say stop" << true;
        QTest::newRow("a longer word") << "stopwatch" << true;
        QTest::newRow("two slashes") << "//stop" << true;
        QTest::newRow("another command") << "save-all" << true;
        QTest::newRow("empty") << "" << true;
    }
    void consoleLines() {
        QFETCH(QString, line);
        QFETCH(bool, crash);
        Fed fed;
        fed.watch.observeState(kId, QStringLiteral("running"));
        fed.now += 1000;
        try {
            // Nothing answers on the client's address; what counts is that the line was sent.
            await(fed.live.command(kId, line));
        } catch (...) {
        }
        fed.now += 1000;
        fed.watch.observeState(kId, QStringLiteral("offline"));
        QCOMPARE(fed.told,
                 crash ? QStringList{QStringLiteral("crashed:s1:Survival")} : QStringList{});
        // A stop typed into another server's console covers nothing here.
        Fed other;
        other.watch.observeState(kId, QStringLiteral("running"));
        other.watch.commandSent(QStringLiteral("s2"), line);
        other.watch.observeState(kId, QStringLiteral("offline"));
        QCOMPARE(other.told, QStringList{QStringLiteral("crashed:s1:Survival")});
    }

    // Samples "seconds:percent of the limit", or "seconds:offline" for a state.
    void memoryHigh_data() {
        QTest::addColumn<QString>("samples");
        QTest::addColumn<qint64>("limitMb");
        QTest::addColumn<int>("told");
        QTest::newRow("a minute above") << "0:96 30:97 60:96" << qint64(1024) << 1;
        QTest::newRow("59 s above") << "0:96 30:99 59:96" << qint64(1024) << 0;
        QTest::newRow("exactly 95 % is not above") << "0:95 30:95 90:95" << qint64(1024) << 0;
        QTest::newRow("a dip starts the minute again")
            << "0:96 30:90 60:96 100:96" << qint64(1024) << 0;
        QTest::newRow("told once while it stays high")
            << "0:96 60:96 90:99 120:96 300:97" << qint64(1024) << 1;
        QTest::newRow("again after it went down")
            << "0:96 60:96 70:50 80:96 140:96" << qint64(1024) << 2;
        QTest::newRow("no limit") << "0:96 60:96 120:96" << qint64(0) << 0;
        QTest::newRow("offline between") << "0:96 30:offline 31:96 60:96" << qint64(1024) << 0;
    }
    void memoryHigh() {
        QFETCH(QString, samples);
        QFETCH(qint64, limitMb);
        QFETCH(int, told);
        Fed fed(limitMb);
        const qint64 start = fed.now;
        fed.watch.observeState(kId, QStringLiteral("running"));
        const qint64 limit = limitMb * 1024 * 1024;
        // A limit of 0 is read as a percentage of 1 GiB, so that usage is there to be high.
        const qint64 base = limit > 0 ? limit : qint64(1024) * 1024 * 1024;
        for (const QString& sample : samples.split(QLatin1Char(' '))) {
            const QStringList parts = sample.split(QLatin1Char(':'));
            fed.now = start + parts[0].toLongLong() * 1000;
            if (parts[1] == QLatin1String("offline")) {
                fed.watch.observeState(kId, parts[1]);
                continue;
            }
            fed.watch.observeState(kId, QStringLiteral("running"));
            fed.watch.observeMemory(kId, base / 100 * parts[1].toLongLong() + 1, limit);
        }
        // An offline between samples is told as a crash too; only memory counts here.
        QCOMPARE(fed.told.count(QStringLiteral("memory:s1:Survival")), told);
    }

    // The tray's count follows the states known, watched or not, and forgets servers that left
    // the list.
    void runningCount() {
        Fed fed;
        QSignalSpy counts(&fed.watch, &ServerWatch::runningCountChanged);
        fed.watch.setServers({Fed::server("s1", "Survival", 1024), Fed::server("s2", "Lobby", 0),
                              Fed::server("s3", "Creative", 0)});
        fed.watch.observeState(kId, QStringLiteral("running"));
        fed.watch.noteState(QStringLiteral("s2"), QStringLiteral("running"));
        fed.watch.noteState(QStringLiteral("s3"), QStringLiteral("offline"));
        QCOMPARE(fed.watch.runningCount(), 2);
        // A watched server keeps to its own sources: a card's older figure changes nothing.
        fed.watch.noteState(kId, QStringLiteral("offline"));
        QCOMPARE(fed.watch.runningCount(), 2);
        fed.watch.setServers({Fed::server("s1", "Survival", 1024)});
        QCOMPARE(fed.watch.runningCount(), 1);
        QCOMPARE(counts.size(), 3);
        QCOMPARE(counts.last().at(0).toInt(), 1);
    }

    void settingsKept() {
        QFile::remove(WatchSettings::file());
        const WatchSettings fresh = WatchSettings::load();
        QCOMPARE(fresh.sessionLimit, 10);
        QCOMPARE(fresh.keepInTray, true);
        WatchSettings changed;
        changed.sessionLimit = 3;
        changed.keepInTray = false;
        QCOMPARE(changed.save(), QString());
        const WatchSettings again = WatchSettings::load();
        QCOMPARE(again.sessionLimit, 3);
        QCOMPARE(again.keepInTray, false);
        QVERIFY(WatchSettings::file().startsWith(
            QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)));
        QFile::remove(WatchSettings::file());
    }

    // A profile the settings cannot be written to is said, not taken for saved.
    void settingsThatCannotBeSavedSaySo() {
        const QString folder = QFileInfo(WatchSettings::file()).path();
        QDir(folder).removeRecursively();
        {
            QFile blocker(folder); // a file where the profile folder should be
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        WatchSettings changed;
        changed.sessionLimit = 4;
        const QString problem = changed.save();
        QFile::remove(folder);
        QVERIFY2(problem.contains(QLatin1String("cannot be made")), qPrintable(problem));
        QVERIFY(problem.contains(folder));
        QCOMPARE(changed.save(), QString()); // and with the folder back, it is saved
        QCOMPARE(WatchSettings::load().sessionLimit, 4);
        QFile::remove(WatchSettings::file());
    }

    // N watched servers get a socket each, in list order; the rest are asked for their usage.
    void watchLimit_data() {
        QTest::addColumn<int>("limit");
        QTest::newRow("none live") << 0;
        QTest::newRow("three live, two polled") << 3;
        QTest::newRow("all live") << 10;
    }
    void watchLimit() {
        QFETCH(int, limit);
        PanelSim sim;
        QVERIFY(sim.start());
        sim.setServerCount(8);
        VantorApi api(sim.url());
        const std::vector<VantorServer> servers = signIn(sim, api);
        QCOMPARE(int(servers.size()), 8);
        QSet<QString> watched;
        QStringList order;
        for (int i = 2; i < 7; ++i) {
            watched.insert(servers[size_t(i)].identifier());
            order.append(servers[size_t(i)].identifier());
        }

        LiveServers owner(api);
        ServerWatch watch(owner);
        ServerWatch::Timing timing;
        timing.pollMs = 300;
        watch.setTiming(timing);
        watch.setSessionLimit(limit);
        watch.setServers(servers);
        watch.setWatched(watched);
        const int live = std::min(limit, 5);
        QCOMPARE(watch.liveServers(), order.mid(0, live));
        QCOMPARE(watch.polledServers(), order.mid(live));
        QTRY_COMPARE_WITH_TIMEOUT(sim.consoles().sessionCount(), live, 10000);
        for (int i = 0; i < live; ++i)
            QCOMPARE(sim.consoles().sessionCount(sim.server(order[i])->uuid), 1);

        // Two rounds of the poll: each polled server asked, no live one.
        sim.clearRequests();
        QTest::qWait(700);
        QHash<QString, int> asked;
        for (const SimRequest& r : sim.requests())
            if (r.path.endsWith(QStringLiteral("/resources")))
                ++asked[r.path.section(QLatin1Char('/'), 4, 4)];
        for (int i = 0; i < 5; ++i)
            QVERIFY2(i < live ? asked.value(order[i]) == 0 : asked.value(order[i]) >= 2,
                     qPrintable(order[i]));
        QCOMPARE(asked.size(), 5 - live);

        // Unwatched: sockets closed, no more polling.
        watch.setWatched({});
        QTRY_COMPARE_WITH_TIMEOUT(sim.consoles().sessionCount(), 0, 10000);
        QTest::qWait(100);
        sim.clearRequests();
        QTest::qWait(700);
        QCOMPARE(sim.requests().size(), 0);
    }

    // A crash as the daemon reports it (status "offline", no power request) and a stop from this
    // client, on a live session and through the poll.
    void crashFromDaemon_data() {
        QTest::addColumn<int>("limit");
        QTest::newRow("live") << 1;
        QTest::newRow("polled") << 0;
    }
    void crashFromDaemon() {
        QFETCH(int, limit);
        PanelSim sim;
        QVERIFY(sim.start());
        sim.timings().startMs = 300;
        sim.timings().stopMs = 300;
        VantorApi api(sim.url());
        const std::vector<VantorServer> servers = signIn(sim, api);
        const QString running = runningOf(sim, servers);
        QVERIFY(!running.isEmpty());

        LiveServers live(api);
        // The panel's usage cache and the owner's distrust of it age together when the test
        // lets that time pass.
        qint64 ahead = 0;
        const Clock steady = steadyClock();
        live.setClock([&] { return steady() + ahead; });
        const auto letCacheAge = [&] {
            sim.advanceClock(sim.timings().usageCacheMs);
            ahead += LiveServers::kUsageCacheMs;
        };
        ServerWatch watch(live);
        ServerWatch::Timing timing;
        timing.pollMs = 100;
        watch.setTiming(timing);
        watch.setSessionLimit(limit);
        watch.setServers(servers);
        watch.setWatched({running});
        QStringList told;
        connect(&watch, &ServerWatch::noticed, &watch,
                [&told](ServerWatch::Event e, const QString&, const QString&) {
                    told << (e == ServerWatch::Event::Crashed ? QStringLiteral("crashed")
                             : e == ServerWatch::Event::Back  ? QStringLiteral("back")
                                                              : QStringLiteral("memory"));
                });
        QTRY_COMPARE_WITH_TIMEOUT(watch.runningCount(), 1, 10000);

        sim::transition(sim.state(), *sim.server(running), sim::PowerState::Offline);
        // The poll reads what the panel has cached; its cache ages meanwhile.
        letCacheAge();
        QTRY_COMPARE_WITH_TIMEOUT(told, QStringList{QStringLiteral("crashed")}, 10000);
        await(live.power(running, QStringLiteral("start")));
        QTRY_COMPARE_WITH_TIMEOUT(
            told, (QStringList{QStringLiteral("crashed"), QStringLiteral("back")}), 10000);

        await(live.power(running, QStringLiteral("stop")));
        QTRY_COMPARE_WITH_TIMEOUT(sim.server(running)->state, sim::PowerState::Offline, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(watch.runningCount(), 0, 10000);
        QTest::qWait(300);
        QCOMPARE(told.size(), 2);

        // The game's own stop command, typed into this client's console, is no crash either.
        QString stopCommand;
        for (const auto& [word, command] : sim.server(running)->profile->commands)
            if (command.power == QLatin1String("stop"))
                stopCommand = word;
        QVERIFY(!stopCommand.isEmpty());
        await(live.power(running, QStringLiteral("start")));
        QTRY_COMPARE_WITH_TIMEOUT(watch.runningCount(), 1, 10000);
        await(live.command(running, stopCommand));
        QTRY_COMPARE_WITH_TIMEOUT(sim.server(running)->state, sim::PowerState::Offline, 10000);
        letCacheAge();
        QTRY_COMPARE_WITH_TIMEOUT(watch.runningCount(), 0, 10000);
        QTest::qWait(300);
        QCOMPARE(told.size(), 2);
    }

    // A watched server open in a workspace: the node sees one socket, shared through the
    // live-servers owner; a crash is still told through it; when the workspace lets go the
    // watch keeps the socket, and when the server is no longer watched it closes.
    void workspaceSessionIsShared() {
        PanelSim sim;
        QVERIFY(sim.start());
        VantorApi api(sim.url());
        const std::vector<VantorServer> servers = signIn(sim, api);
        const QString running = runningOf(sim, servers);
        QVERIFY(!running.isEmpty());
        const QString uuid = sim.server(running)->uuid;

        LiveServers live(api);
        ServerWatch watch(live);
        watch.setSessionLimit(1);
        watch.setServers(servers);
        watch.setWatched({running});
        QStringList told;
        connect(&watch, &ServerWatch::noticed, &watch,
                [&told](ServerWatch::Event e, const QString&, const QString&) {
                    told << (e == ServerWatch::Event::Crashed ? QStringLiteral("crashed")
                                                              : QStringLiteral("other"));
                });
        QTRY_COMPARE_WITH_TIMEOUT(watch.runningCount(), 1, 10000);
        QCOMPARE(sim.consoles().sessionCount(uuid), 1);

        std::shared_ptr<ConsoleSession> workspace = live.console(running);
        QCOMPARE(watch.liveServers(), QStringList{running});
        QTest::qWait(300);
        QCOMPARE(sim.consoles().sessionCount(uuid), 1);
        QCOMPARE(live.connectionCount(), 1);

        sim::transition(sim.state(), *sim.server(running), sim::PowerState::Offline);
        QTRY_COMPARE_WITH_TIMEOUT(told, QStringList{QStringLiteral("crashed")}, 10000);

        workspace.reset();
        QCOMPARE(watch.liveServers(), QStringList{running});
        QTest::qWait(300);
        QCOMPARE(sim.consoles().sessionCount(uuid), 1);
        await(live.power(running, QStringLiteral("start")));
        QTRY_COMPARE_WITH_TIMEOUT(watch.runningCount(), 1, 10000);

        watch.setWatched({});
        QTRY_COMPARE_WITH_TIMEOUT(sim.consoles().sessionCount(uuid), 0, 10000);
    }
};

QTEST_GUILESS_MAIN(TestServerWatch)
#include "tst_server_watch.moc"
