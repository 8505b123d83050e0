// The Schedules tab's memory and words: schedules read as the panel sends them, when they run on
// the panel's clock, the task limit, and the texts of the list.

#include "view_state/schedules_state.h"

#include <QTest>

namespace {

// Feeds answers shaped like the panel's through VantorSchedule::fromJson into a SchedulesState,
// then checks the task order, clock offset, task limit, next runs and wording it derives. The two
// helpers build the schedule and task objects, with fixed values for whatever a test does not
// vary. Calls that depend on the present take it as an argument, so results do not change with the
// day of the run.
Json scheduleJson(std::int64_t id, const char* nextRun, Json tasks = Json::array()) {
    // A null nextRun becomes a JSON null, the form for a schedule without a next run. Tasks are
    // nested under relationships, tasks and data, where the reader has to look for them.
    return {{"object", "server_schedule"},
            {"attributes",
             {{"id", id},
              {"name", "Nightly restart"},
              {"cron",
               {{"day_of_week", "*"},
                {"day_of_month", "*"},
                {"month", "*"},
                {"hour", "4"},
                {"minute", "0"}}},
              {"is_active", true},
              {"is_processing", false},
              {"only_when_online", true},
              {"last_run_at", nullptr},
              {"next_run_at", nextRun ? Json(nextRun) : Json(nullptr)},
              {"relationships", {{"tasks", {{"object", "list"}, {"data", std::move(tasks)}}}}}}}};
}

// The id and the sequence are separate arguments, so a test can list tasks in an order that
// matches neither.
Json taskJson(std::int64_t id, int sequence, const char* action, const char* payload) {
    return {{"object", "schedule_task"},
            {"attributes",
             {{"id", id},
              {"sequence_id", sequence},
              {"action", action},
              {"payload", payload},
              {"time_offset", 0},
              {"is_queued", false},
              {"continue_on_failure", false}}}};
}

} // namespace

// Each test makes its own state, so a task limit or an offset learned in one cannot affect
// another.
class TestSchedulesState : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Tasks run in sequence order, whatever order the panel lists them in; a missing time is
    // "never"; the panel's offset comes from its timestamps.
    void reading() {
        SchedulesState state;
        state.setSchedules({VantorSchedule::fromJson(scheduleJson(1, nullptr)),
                            VantorSchedule::fromJson(scheduleJson(
                                2, "2026-12-19T04:00:00+03:00",
                                Json::array({taskJson(7, 3, "power", "restart"),
                                             taskJson(5, 1, "command", "say Restarting"),
                                             taskJson(6, 2, "backup", "logs/\n\n cache/ \n")})))});
        // The offset is in seconds: +03:00 gives 10800. Schedule 1 has no timestamp, so the value
        // must come from schedule 2.
        QCOMPARE(state.panelOffset(), 3 * 3600);
        const VantorSchedule* s = state.schedule(2);
        QVERIFY(s);
        QStringList order;
        for (const VantorTask& t : s->tasks())
            order << SchedulesState::actionText(t.action()) + QStringLiteral(": ") +
                         SchedulesState::payloadText(t);
        // Listed as sequence 3, 1, 2, the tasks come out as 1, 2, 3. The backup's payload is split
        // by line, trimmed and freed of blank lines before it is joined with commas.
        QCOMPARE(order,
                 (QStringList{"Send command: say Restarting",
                              "Create backup: Ignores: logs/, cache/", "Power action: restart"}));
        QCOMPARE(SchedulesState::cronText(*s), QStringLiteral("Every day at 04:00"));
        QCOMPARE(SchedulesState::statusText(*s), QStringLiteral("Active, only while online"));
        QVERIFY(!state.schedule(1)->nextRun().isValid());
        // The missing run is settled before the present time matters, so an invalid "now" is
        // enough here.
        QCOMPARE(SchedulesState::whenText(state.schedule(1)->nextRun(), QDateTime()),
                 QStringLiteral("never"));
        // An unknown id gives null, so callers must test the pointer before using it.
        QVERIFY(!state.schedule(3));
    }

    // The limit is the panel's default until a refusal names the host's own.
    void taskLimit() {
        SchedulesState state;
        QCOMPARE(state.taskLimit(), 10);
        // A refusal that names no limit must leave the known one alone; the next message carries
        // the number 3, which replaces the 10.
        state.learnTaskLimit(QStringLiteral("The server is offline."));
        QCOMPARE(state.taskLimit(), 10);
        state.learnTaskLimit(QStringLiteral(
            "Schedules may not have more than 3 tasks associated with them. Creating this task "
            "would put this schedule over the limit."));
        QCOMPARE(state.taskLimit(), 3);
        std::vector<Json> tasks;
        for (int i = 1; i <= 3; ++i)
            tasks.push_back(taskJson(i, i, "command", "x"));
        const VantorSchedule full = VantorSchedule::fromJson(scheduleJson(1, nullptr, Json(tasks)));
        // Three tasks at a limit of three already count as full: the test is for room for one
        // more, not for having gone over.
        QVERIFY(!state.canAddTask(full));
    }

    // The cron runs on the panel's clock: 04:00 at +03:00 is 01:00 UTC, whatever this
    // computer's zone.
    void nextRunsOnThePanelsClock() {
        const QDateTime now =
            QDateTime::fromString(QStringLiteral("2026-12-18T22:30:00Z"), Qt::ISODate);
        QString error;
        // On the panel's clock "now" is 01:30 on the 19th, so the next 04:00 is that same day, or
        // 01:00 UTC. The second run follows a day later.
        const std::vector<QDateTime> runs = SchedulesState::nextRuns(
            {QStringLiteral("0"), QStringLiteral("4")}, now, 3 * 3600, 2, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(runs.size(), std::size_t(2));
        QCOMPARE(runs[0].toUTC(),
                 QDateTime::fromString(QStringLiteral("2026-12-19T01:00:00Z"), Qt::ISODate));
        QCOMPARE(runs[1].toUTC(),
                 QDateTime::fromString(QStringLiteral("2026-12-20T01:00:00Z"), Qt::ISODate));
        // 61 is beyond the last minute, 59. The call then returns no runs and names the faulty
        // field through the error pointer.
        QVERIFY(SchedulesState::nextRuns({QStringLiteral("61")}, now, 0, 5, &error).empty());
        QCOMPARE(error, QStringLiteral("The minute field cannot be read."));
    }

    void whenText_data() {
        QTest::addColumn<int>("secondsFromNow");
        QTest::addColumn<QString>("text");
        // Positive seconds lie ahead and negative ones in the past. Under a minute the words
        // differ by direction: 30 gives "in under a minute", -10 gives "just now".
        QTest::newRow("soon") << 30 << "in under a minute";
        QTest::newRow("minutes ahead") << 5 * 60 << "in 5 min";
        QTest::newRow("hours ago") << -3 * 3600 << "3 h ago";
        QTest::newRow("a moment ago") << -10 << "just now";
    }
    void whenText() {
        QFETCH(int, secondsFromNow);
        const QDateTime now =
            QDateTime::fromString(QStringLiteral("2026-12-18T12:00:00Z"), Qt::ISODate);
        // QTEST compares the result with the column named "text" in the current row, so that name
        // must match the one in the data function.
        QTEST(SchedulesState::whenText(now.addSecs(secondsFromNow), now), "text");
    }
};

// Starts without a graphical application, which is enough as the state and its texts use no
// widgets.
QTEST_GUILESS_MAIN(TestSchedulesState)
#include "tst_schedules_state.moc"
