// Schedules and the activity log through the client, against the simulator: a schedule of three
// tasks run now reaching the console, the backups and the server's state, and the log telling
// it; the panel's refusals as the client reads them; the log page by page.

#include "await.h"
#include "profile.h"
#include "signed_in.h"

#include "core/client.h"

#include <QTest>

#include <memory>

// Drives a signed-in client against a simulated panel and checks what the panel then reports back.
// init() starts a new simulator for each test and finds a running server, and cleanup() drops it,
// so logs and schedules begin afresh. Two kinds of time matter: task offsets pass when a test
// moves the simulator's clock, while starts, stops and backups take a short real time and are
// polled for. Refusals come as exceptions, with ValidationError for named fields and PanelError
// for the rest.
Q_DECLARE_METATYPE(ScheduleDraft)

namespace {

// Four o'clock each day, active, and not limited to a server that is online. The refusal rows copy
// it and spoil a field or two, so the rest of the draft is known to be good.
const ScheduleDraft kNightly{QStringLiteral("Nightly restart"),
                             {QStringLiteral("0"), QStringLiteral("4"), QStringLiteral("*"),
                              QStringLiteral("*"), QStringLiteral("*")},
                             true,
                             false};

// Keeps the order of the page, so a comparison also checks that the newest entry comes first.
QStringList eventsOf(const ActivityPage& page) {
    QStringList out;
    for (const VantorActivity& entry : page.entries)
        out << entry.event();
    return out;
}

} // namespace

class TestClientSchedules : public QObject {
    Q_OBJECT

    IsolatedProfile _profile;
    std::unique_ptr<SignedIn> _panel;
    QString _server; // running, with room for backups

private Q_SLOTS:
    void init() {
        _panel = std::make_unique<SignedIn>();
        // A failed check in init() makes QTest skip the test function, so the tests can rely on
        // the client and the server id.
        QVERIFY(_panel->start());
        sim::Timings& t = _panel->sim->timings();
        // These pass in real time, so they are kept far below the five seconds that QTRY_VERIFY
        // waits by default.
        t.startMs = 200;
        t.stopMs = 100;
        t.backupMs = 50;
        const std::optional<VantorServer> running = _panel->running();
        QVERIFY(running);
        _server = running->identifier();
    }
    void cleanup() { _panel.reset(); }

    // The command reaches the console inside the request; the backup and the restart follow
    // after their offsets on the panel's clock; the log names the run and the node's backup.
    void runNowReachesConsoleBackupsPowerAndLog() {
        VantorApi& api = *_panel->api;
        PanelSim& sim = *_panel->sim;
        std::unique_ptr<ConsoleChannel> console = await(api.console(_server));
        QVERIFY(console);
        QStringList frames;
        connect(console.get(), &ConsoleChannel::textReceived, this,
                [&frames](const QString& text) { frames << text; });
        // The run must wait until the console is signed in, or the command's output could come too
        // early to be seen.
        QTRY_VERIFY(frames.join('\n').contains("auth success"));

        const VantorSchedule made = await(api.createSchedule(_server, kNightly));
        // Made out of order on purpose. The restart comes first, the command then takes place 1
        // and moves it down, and the backup takes place 2 between them, which gives command,
        // backup, power.
        await(api.createTask(_server, made.id(), {"power", "restart", 30, false, {}}));
        await(api.createTask(_server, made.id(), {"command", "say Restarting soon", 0, false, 1}));
        await(api.createTask(_server, made.id(), {"backup", "logs/\ncache/", 60, false, 2}));
        std::vector<VantorSchedule> listed = await(api.schedules(_server));
        QCOMPARE(listed.size(), std::size_t(1));
        QStringList order;
        for (const VantorTask& task : listed.front().tasks())
            order << task.action();
        QCOMPARE(order, (QStringList{"command", "backup", "power"}));

        const std::size_t backups = await(api.backups(_server)).size();
        await(api.runSchedule(_server, made.id()));
        QTRY_VERIFY(frames.join('\n').contains("[Server] Restarting soon"));
        // The command has run, but two tasks still wait for their offsets, so the schedule counts
        // as processing and there is no new backup yet.
        QVERIFY(await(api.schedules(_server)).front().processing());
        QCOMPARE(await(api.backups(_server)).size(), backups);

        // Offsets count from the task before: the backup is due at 60 seconds and the restart 30
        // after it, at 90. Were they counted from the start of the run, the server would already
        // be stopping here.
        sim.advanceClock(60'000);
        const std::vector<VantorBackup> after = await(api.backups(_server));
        QCOMPARE(after.size(), backups + 1);
        // The backup is listed at once but takes a moment to finish, so the list is fetched again
        // on each try.
        QTRY_VERIFY(await(api.backups(_server)).back().completed());
        QVERIFY(!frames.join('\n').contains("\"stopping\""));

        sim.advanceClock(30'000);
        QTRY_VERIFY(frames.join('\n').contains(R"({"event":"status","args":["stopping"]})"));
        QTRY_VERIFY(frames.join('\n').contains(R"({"event":"status","args":["running"]})"));
        listed = await(api.schedules(_server));
        QVERIFY(!listed.front().processing());
        QVERIFY(listed.front().lastRun().isValid());

        // Tasks a run carries out are not the user's doing: the log has the run and what the
        // node reported, newest first.
        const ActivityPage all = await(api.activity(_server, 1, {}));
        QCOMPARE(eventsOf(all), (QStringList{"server:backup.complete", "server:schedule.execute",
                                             "server:task.create", "server:task.create",
                                             "server:task.create", "server:schedule.create"}));
        // Second on the page, since the backup's completion is newer than the run.
        const VantorActivity& execute = all.entries.at(1);
        QCOMPARE(execute.actor(), sim.demoUser());
        QCOMPARE(execute.ip(), QString("127.0.0.1"));
        QCOMPARE(execute.properties()["name"].get<std::string>(), std::string("Nightly restart"));
        // The node reported this one, so it has neither a user nor an address.
        QVERIFY(all.entries.front().actor().isEmpty());
        QVERIFY(all.entries.front().ip().isEmpty());
        QCOMPARE(all.lastPage, 1);

        // The filter ignores case and matches part of an event's name; either of the two words is
        // enough.
        QCOMPARE(eventsOf(await(api.activity(_server, 1, "BACKUP,execute"))),
                 (QStringList{"server:backup.complete", "server:schedule.execute"}));
    }

    void refusalsReadByField_data() {
        QTest::addColumn<ScheduleDraft>("draft");
        QTest::addColumn<QStringList>("fields"); // empty: no field named
        QTest::addColumn<QString>("message");
        ScheduleDraft blank = kNightly;
        // The client trims the blank to nothing, so both fields reach the panel empty. The
        // expected names are sorted like the ones they are compared with, while the message is
        // about the minute.
        blank.cron.minute = " ";
        blank.cron.dayOfWeek = "";
        QTest::newRow("blank cron fields")
            << blank << QStringList{"day_of_week", "minute"} << "The minute field is required.";
        ScheduleDraft longName = kNightly;
        // One character over the limit of 191.
        longName.name = QString(192, 'n');
        QTest::newRow("long name") << longName << QStringList{"name"}
                                   << "The name must not be greater than 191 characters.";
        ScheduleDraft never = kNightly;
        // Both fields are valid alone, but February has no 31st. The fault lies in the
        // combination, so no field is named.
        never.cron.dayOfMonth = "31";
        never.cron.month = "FEB";
        QTest::newRow("a day that never comes")
            << never << QStringList{}
            << "The cron data provided does not evaluate to a valid expression.";
    }
    void refusalsReadByField() {
        QFETCH(ScheduleDraft, draft);
        QFETCH(QStringList, fields);
        QFETCH(QString, message);
        try {
            await(_panel->api->createSchedule(_server, draft));
            QFAIL("the panel took it");
        } catch (const ValidationError& e) {
            QStringList named = e.fields().keys();
            named.sort();
            QCOMPARE(named, fields);
            QCOMPARE(e.fields().value(fields.last()).isEmpty(), false);
            QCOMPARE(e.message(), message);
        } catch (const PanelError& e) {
            // A plain PanelError is right just for the row without fields. In the others it would
            // mean that the names of the fields were lost.
            QVERIFY2(fields.isEmpty(), qPrintable(e.message()));
            QCOMPARE(e.message(), message);
        }
        QVERIFY(await(_panel->api->schedules(_server)).empty());
    }

    // The limit is the host's and is said only in the refusal.
    void taskLimitFromTheRefusal_data() {
        QTest::addColumn<int>("limit");
        QTest::newRow("the panel's default") << 10;
        QTest::newRow("a host's own") << 3;
    }
    void taskLimitFromTheRefusal() {
        QFETCH(int, limit);
        _panel->sim->state().setTaskLimit(limit);
        VantorApi& api = *_panel->api;
        const VantorSchedule made = await(api.createSchedule(_server, kNightly));
        // Fills the schedule exactly to its limit, so these must all succeed and the next one is
        // the first to be refused.
        for (int i = 0; i < limit; ++i)
            await(api.createTask(_server, made.id(), {"command", "list", 0, false, {}}));
        try {
            await(api.createTask(_server, made.id(), {"command", "list", 0, false, {}}));
            QFAIL("a task over the limit was made");
        } catch (const ValidationError&) {
            QFAIL("the limit is no validation error");
        } catch (const PanelError& e) {
            // The number is read out of the message text, so a change to the panel's wording can
            // break this.
            QCOMPARE(schedules::taskLimitIn(e.message()), std::optional<int>(limit));
        }
        QCOMPARE(int(await(api.schedules(_server)).front().tasks().size()), limit);
    }

    // Page by page to the last one the panel names, with nothing lost or repeated.
    void activityToTheLastPage() {
        VantorApi& api = *_panel->api;
        // 57 commands make one full page of 50 and a second of 7. Newest first, page 1 runs from
        // "say 56" to "say 7" and page 2 from "say 6" to "say 0".
        for (int i = 0; i < 57; ++i)
            await(api.command(_server, QStringLiteral("say %1").arg(i)));
        ActivityPage page = await(api.activity(_server, 1, "console"));
        QCOMPARE(page.entries.size(), std::size_t(50));
        QCOMPARE(page.lastPage, 2);
        QCOMPARE(page.entries.front().properties()["command"].get<std::string>(),
                 std::string("say 56"));
        QVERIFY(activity::sentence(page.entries.front()).contains("say 56"));
        page = await(api.activity(_server, 2, "console"));
        QCOMPARE(page.entries.size(), std::size_t(7));
        QCOMPARE(page.lastPage, 2);
        QCOMPARE(page.entries.back().properties()["command"].get<std::string>(),
                 std::string("say 0"));
    }

    // The account's log holds the sign-ins, failed ones included, with the address hidden on
    // an attempt that was not the user's.
    void accountLogHasSignIns() {
        // A second client without a session, so that the failed attempt leaves the signed-in one
        // as it is.
        VantorApi other(_panel->sim->url());
        await(other.init());
        try {
            // The refusal is expected and dropped here; what counts is the entry it leaves in the
            // log.
            await(other.login(_panel->sim->demoUser(), "not the password"));
        } catch (const PanelError&) {
        }
        const ActivityPage page = await(_panel->api->activity({}, 1, "auth"));
        QCOMPARE(eventsOf(page), (QStringList{"auth:fail", "auth:success"}));
        // The entry's own address is empty and its properties hold a marker in its place, while
        // the successful sign-in below shows its address.
        QVERIFY(page.entries.front().ip().isEmpty());
        QCOMPARE(page.entries.front().properties()["ip"].get<std::string>(),
                 std::string("[hidden]"));
        QVERIFY(page.entries.front().hasMoreDetail());
        QCOMPARE(page.entries.back().ip(), QString("127.0.0.1"));
    }
};

QTEST_GUILESS_MAIN(TestClientSchedules)
#include "tst_client_schedules.moc"
