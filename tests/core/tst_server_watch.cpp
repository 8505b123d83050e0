// Watching servers: what is told and when, on a clock of the test's own (states and memory fed
// as a session or the poll hands them on), how a connection's states and daemon lines read as a
// crash or not, then against the simulator: how many watched servers get a console socket and how
// many are polled, and crashes and stops from anywhere on either road.

#include "await.h"
#include "profile.h"

#include "core/console_session.h"
#include "core/crash_reader.h"
#include "core/live_servers.h"
#include "core/server_watch.h"
#include "panel_sim.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

QString kindOf(WatchNotice::Event e) {
    switch (e) {
    case WatchNotice::Event::Crashed:
        return QStringLiteral("crashed");
    case WatchNotice::Event::WentOffline:
        return QStringLiteral("offline");
    case WatchNotice::Event::Back:
        return QStringLiteral("back");
    case WatchNotice::Event::MemoryHigh:
        break;
    }
    return QStringLiteral("memory");
}

// A notice with what the daemon said: "crashed:137:oom:restarting", "-" for what it did not say.
QString detailOf(const WatchNotice& n) {
    QString out = kindOf(n.event);
    if (n.event != WatchNotice::Event::Crashed && n.event != WatchNotice::Event::WentOffline)
        return out;
    out += u':' + (n.exit.exitCode ? QString::number(*n.exit.exitCode) : QStringLiteral("-"));
    out += u':' + (!n.exit.outOfMemory   ? QStringLiteral("-")
                   : *n.exit.outOfMemory ? QStringLiteral("oom")
                                         : QStringLiteral("mem"));
    switch (n.exit.restart) {
    case ServerExit::Restart::Restarting:
        return out + QStringLiteral(":restarting");
    case ServerExit::Restart::TooSoon:
        return out + QStringLiteral(":too-soon");
    case ServerExit::Restart::Disabled:
        return out + QStringLiteral(":disabled");
    case ServerExit::Restart::Unknown:
        break;
    }
    return out + QStringLiteral(":-");
}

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
        QObject::connect(&watch, &ServerWatch::noticed, &watch, [this](const WatchNotice& n) {
            told << QStringLiteral("%1:%2:%3").arg(kindOf(n.event), n.server, n.name);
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
// Declared after the watcher, so it goes first: no more rounds, and the one under way ends while
// the panel still answers (a read left waiting when the client goes is never resumed).
struct Drain {
    ServerWatch& watch;
    ~Drain() {
        watch.setWatched({});
        if (!QTest::qWaitFor([this] { return !watch.polling(); }, 10000))
            qWarning("a round of usage reads did not end");
    }
};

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

    // A server only polled: two readings are all there is, so an offline nobody here asked for
    // is told as "went offline", never as a crash. Steps: a state as read, "!signal" for a power
    // request of this client, "+Ns" for time passing.
    void transitions_data() {
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QStringList>("told");
        const QStringList offline{QStringLiteral("offline:s1:Survival")};
        const QStringList none;
        QTest::newRow("stop nobody asked for") << "running offline" << offline;
        QTest::newRow("told once however often offline is read")
            << "running offline offline stopping offline" << offline;
        QTest::newRow("stop from the web panel, through stopping")
            << "running stopping offline" << offline;
        QTest::newRow("stop from this client") << "running !stop stopping offline" << none;
        QTest::newRow("kill from this client") << "running !kill offline" << none;
        QTest::newRow("restart from this client")
            << "running !restart stopping offline starting running" << none;
        QTest::newRow("start asked for hides nothing") << "running !start offline" << offline;
        QTest::newRow("first seen offline") << "offline" << none;
        QTest::newRow("failed boot never ran") << "offline starting offline" << none;
        QTest::newRow("client's stop used up by its own offline")
            << "running !stop offline starting running offline"
            << QStringList{QStringLiteral("offline:s1:Survival")};
        QTest::newRow("a stop long ago no longer covers a crash")
            << "running !stop +601s offline" << offline;
        QTest::newRow("a stop of a server already offline does not cover the next crash")
            << "offline !stop starting running offline" << offline;
        QTest::newRow("back after a crash") << "running offline starting running"
                                            << QStringList{QStringLiteral("offline:s1:Survival"),
                                                           QStringLiteral("back:s1:Survival")};
        QTest::newRow("back when this client starts it")
            << "running offline !start starting running"
            << QStringList{QStringLiteral("offline:s1:Survival"),
                           QStringLiteral("back:s1:Survival")};
        QTest::newRow("no back after a stop asked for")
            << "running !stop offline starting running" << none;
        QTest::newRow("two crashes") << "running offline running running offline"
                                     << QStringList{QStringLiteral("offline:s1:Survival"),
                                                    QStringLiteral("back:s1:Survival"),
                                                    QStringLiteral("offline:s1:Survival")};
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
                 crash ? QStringList{QStringLiteral("offline:s1:Survival")} : QStringList{});
        // A stop typed into another server's console covers nothing here.
        Fed other;
        other.watch.observeState(kId, QStringLiteral("running"));
        other.watch.commandSent(QStringLiteral("s2"), line);
        other.watch.observeState(kId, QStringLiteral("offline"));
        QCOMPARE(other.told, QStringList{QStringLiteral("offline:s1:Survival")});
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
        Drain drain{watch};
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

    // What is told of a running watched server, against the simulator, followed live (over its
    // console connection) or polled. Steps: "crash:CODE[:oom]" (the server's process dies),
    // "nodetect" (the node's crash detection off for it), "outside:SIGNAL" (a power signal from
    // the web interface or another user), "client:SIGNAL" (this client's), "typed-stop" (the
    // game's stop command typed into this client's console), "down" / "up" (until the watch
    // reads offline / running), "cycle" (until the server has been down and is up again),
    // "+61s" (the node's clock moves on). The node's restart after a crash is immediate: such a
    // server is never seen offline by the test.
    void daemonWord_data() {
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QStringList>("told");
        const QStringList none;
        QTest::newRow("live: crash, restarted by the node")
            << 1 << "crash:137:oom up" << QStringList{"crashed:137:oom:restarting", "back"};
        QTest::newRow("live: two crashes within a minute, the second left offline")
            << 1 << "crash:1 up crash:3 down"
            << QStringList{"crashed:1:mem:restarting", "back", "crashed:3:mem:too-soon"};
        QTest::newRow("live: two crashes a minute apart")
            << 1 << "crash:1 up +61s crash:2 up"
            << QStringList{"crashed:1:mem:restarting", "back", "crashed:2:mem:restarting", "back"};
        QTest::newRow("live: crash with the node's detection off")
            << 1 << "nodetect crash:1 down client:start up"
            << QStringList{"crashed:-:-:disabled", "back"};
        QTest::newRow("live: stop from the web interface") << 1 << "outside:stop down" << none;
        QTest::newRow("live: restart from the web interface")
            << 1 << "outside:restart cycle" << none;
        QTest::newRow("live: kill from the web interface") << 1 << "outside:kill down" << none;
        QTest::newRow("live: stop from this client") << 1 << "client:stop down" << none;
        QTest::newRow("live: the game's stop typed here") << 1 << "typed-stop down" << none;
        // Polled, the crash and the node's restart fall between two readings unless it stays
        // offline; what is seen is an offline, told as such.
        QTest::newRow("polled: crash left offline")
            << 0 << "nodetect crash:1 down client:start up" << QStringList{"offline:-:-:-", "back"};
        QTest::newRow("polled: stop from the web interface")
            << 0 << "outside:stop down" << QStringList{"offline:-:-:-"};
        QTest::newRow("polled: stop from this client") << 0 << "client:stop down" << none;
        QTest::newRow("polled: the game's stop typed here") << 0 << "typed-stop down" << none;
    }
    void daemonWord() {
        QFETCH(int, limit);
        QFETCH(QString, steps);
        QFETCH(QStringList, told);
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
        Drain drain{watch};
        ServerWatch::Timing timing;
        timing.pollMs = 100;
        watch.setTiming(timing);
        watch.setSessionLimit(limit);
        watch.setServers(servers);
        watch.setWatched({running});
        QStringList seen;
        connect(&watch, &ServerWatch::noticed, &watch,
                [&seen](const WatchNotice& n) { seen << detailOf(n); });
        QTRY_COMPARE_WITH_TIMEOUT(watch.knownState(running), QStringLiteral("running"), 10000);
        QCOMPARE(watch.liveServers().size(), limit);

        sim::Server* server = sim.server(running);
        for (const QString& step : steps.split(QLatin1Char(' '))) {
            const QStringList parts = step.split(QLatin1Char(':'));
            if (parts[0] == QLatin1String("crash")) {
                QVERIFY(sim.crash(running, parts[1].toInt(), parts.size() > 2));
            } else if (step == QLatin1String("nodetect")) {
                server->crashDetection = false;
            } else if (parts[0] == QLatin1String("outside")) {
                QVERIFY(sim.powerFromOutside(running, parts[1]));
            } else if (parts[0] == QLatin1String("client")) {
                await(live.power(running, parts[1]));
            } else if (step == QLatin1String("typed-stop")) {
                QString stopCommand;
                for (const auto& [word, command] : server->profile->commands)
                    if (command.power == QLatin1String("stop"))
                        stopCommand = word;
                QVERIFY(!stopCommand.isEmpty());
                await(live.command(running, stopCommand));
            } else if (step == QLatin1String("cycle")) {
                QTRY_VERIFY_WITH_TIMEOUT(server->state != sim::PowerState::Running, 10000);
                QTRY_COMPARE_WITH_TIMEOUT(server->state, sim::PowerState::Running, 10000);
                QTRY_COMPARE_WITH_TIMEOUT(watch.knownState(running), QStringLiteral("running"),
                                          10000);
            } else if (step == QLatin1String("+61s")) {
                sim.advanceClock(61'000);
            } else {
                const bool up = step == QLatin1String("up");
                QTRY_COMPARE_WITH_TIMEOUT(
                    server->state, up ? sim::PowerState::Running : sim::PowerState::Offline, 10000);
                // The poll reads what the panel has cached; its cache ages meanwhile.
                letCacheAge();
                QTRY_COMPARE_WITH_TIMEOUT(
                    watch.knownState(running),
                    up ? QStringLiteral("running") : QStringLiteral("offline"), 10000);
            }
        }
        QTRY_COMPARE_WITH_TIMEOUT(seen, told, 10000);
        // Nothing more comes of it: one notice per crash.
        QTest::qWait(300);
        QCOMPARE(seen, told);
    }

    // The daemon's word read from one connection's states and lines, as they come. Steps: a
    // state ("running", "stopping", "offline", "starting"), a daemon line (">text"), a line of the
    // game's ("=text"), "lost" (the connection ended), "wait" (the wait for lines ran out).
    void crashReader_data() {
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QStringList>("told");
        const QString crash =
            QStringLiteral(" >---------- Detected server process in a crashed state! ----------"
                           " >Exit code: 137 >Out of memory: true");
        QTest::newRow("crash, then the restart")
            << "running offline" + crash + " starting" << QStringList{"crash:137:oom:restarting"};
        QTest::newRow("crash, a daemon line on the way to the restart")
            << "running offline" + crash + " >Updating process configuration files..."
            << QStringList{"crash:137:oom:restarting"};
        QTest::newRow("crash, restart refused")
            << "running offline" + crash +
                   " >Aborting automatic restart, last crash occurred less than 60 seconds ago."
            << QStringList{"crash:137:oom:too-soon"};
        QTest::newRow("crash detection off: its one line")
            << "running offline >Aborting automatic restart, crash detection is disabled for "
               "this instance."
            << QStringList{"crash:-:-:disabled"};
        QTest::newRow("crash while starting")
            << "starting offline" + crash + " starting" << QStringList{"crash:137:oom:restarting"};
        QTest::newRow("the node's own state lines in between")
            << "running offline >Server marked as offline..." + crash + " starting"
            << QStringList{"crash:137:oom:restarting"};
        QTest::newRow("lines lost, the start seen")
            << "running offline starting" << QStringList{"exit:-:-:restarting"};
        QTest::newRow("offline with no word from the daemon")
            << "running offline wait" << QStringList{"exit:-:-:-"};
        QTest::newRow("the connection ends half-way")
            << "running offline >---------- Detected server process in a crashed state! "
               "---------- lost"
            << QStringList{"crash:-:-:-"};
        QTest::newRow("stop through stopping") << "running stopping offline" << QStringList{};
        QTest::newRow("a stop, then the lines of an old crash")
            << "running stopping offline" + crash << QStringList{};
        QTest::newRow("an old crash in the replayed log") << "running" + crash << QStringList{};
        QTest::newRow("offline as the connection opens") << "offline" + crash << QStringList{};
        QTest::newRow("offline after a lost connection")
            << "running lost offline" + crash << QStringList{};
        QTest::newRow("the game printing the same words")
            << "running offline =---------- Detected server process in a crashed state! "
               "---------- =Exit code: 3 wait"
            << QStringList{"exit:-:-:-"};
        QTest::newRow("two crashes")
            << "running offline" + crash + " starting running offline" + crash + " starting"
            << QStringList{"crash:137:oom:restarting", "crash:137:oom:restarting"};
        QTest::newRow("told once, however it ends")
            << "running offline" + crash + " starting wait lost"
            << QStringList{"crash:137:oom:restarting"};
    }
    void crashReader() {
        QFETCH(QString, steps);
        QFETCH(QStringList, told);
        CrashReader reader;
        QStringList seen;
        connect(&reader, &CrashReader::exited, &reader, [&seen](const ServerExit& e) {
            WatchNotice n;
            n.event = e.crash ? WatchNotice::Event::Crashed : WatchNotice::Event::WentOffline;
            n.exit = e;
            seen << detailOf(n)
                        .replace(QLatin1String("crashed"), QLatin1String("crash"))
                        .replace(QLatin1String("offline"), QLatin1String("exit"));
        });
        // Each line as the daemon colours its notices.
        const auto daemon = [](const QString& text) {
            return QStringLiteral("\x1b[33m\x1b[1m[Node Daemon]:\x1b[39m ") + text +
                   QStringLiteral("\x1b[0m");
        };
        // Lines hold spaces: the steps are cut before each state, ">" or "=".
        static const QRegularExpression cut(
            QStringLiteral(" (?=[>=]|(?:running|offline|stopping|starting|lost|wait)(?: |$))"));
        for (const QString& step : steps.split(cut)) {
            if (step.startsWith(u'>'))
                reader.line(daemon(step.mid(1)));
            else if (step.startsWith(u'='))
                reader.line(step.mid(1));
            else if (step == QLatin1String("lost"))
                reader.connectionLost();
            else if (step == QLatin1String("wait"))
                reader.finish();
            else
                reader.state(step);
        }
        QCOMPARE(seen, told);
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
        Drain drain{watch};
        watch.setSessionLimit(1);
        watch.setServers(servers);
        watch.setWatched({running});
        QStringList told;
        connect(&watch, &ServerWatch::noticed, &watch,
                [&told](const WatchNotice& n) { told << kindOf(n.event); });
        QTRY_COMPARE_WITH_TIMEOUT(watch.runningCount(), 1, 10000);
        QCOMPARE(sim.consoles().sessionCount(uuid), 1);

        std::shared_ptr<ConsoleSession> workspace = live.console(running);
        QCOMPARE(watch.liveServers(), QStringList{running});
        QTest::qWait(300);
        QCOMPARE(sim.consoles().sessionCount(uuid), 1);
        QCOMPARE(live.connectionCount(), 1);

        // Left offline, so that the test starts it again itself.
        sim.server(running)->crashDetection = false;
        QVERIFY(sim.crash(running, 1));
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
