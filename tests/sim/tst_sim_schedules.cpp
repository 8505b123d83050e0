// The simulator's schedules and activity log as the panel answers them: validation in the
// panel's order and form, the task limit and the rules on tasks, run-now and its failures, and
// the activity log's paging, order, filter and refusals.

#include "sim_panel_fixture.h"

using namespace sim_panel_test;

namespace {

// Drives the simulated panel over its client API and compares the status, error body and stored
// state with what the panel would answer. Schedules are mostly built with scheduleWith(), changed
// or run by further requests, then read back through the same API, while some tests also look
// straight into the simulator's server for its log and power state. Time moves through
// advanceClock(), so offsets, cron minutes and log timestamps are tested without waiting. Most
// tests are table driven: a function ending in _data fills the rows and its partner runs once for
// each row.
const QString kStaging = QStringLiteral("432d222f"); // offline, no backups allowed

// The base path for the schedule requests; ids, "/tasks" and "/execute" are appended to it, so it
// carries no trailing slash.
QString schedulesOf(const QString& server) {
    return QStringLiteral("/api/client/servers/%1/schedules").arg(server);
}

// A body the panel accepts as it stands: 04:00 every day, active. Tests change or remove single
// keys from it, so a refusal can be traced to that one change.
Json scheduleBody(const char* name = "Nightly") {
    return {{"name", name}, {"minute", "0"},      {"hour", "4"},       {"day_of_month", "*"},
            {"month", "*"}, {"day_of_week", "*"}, {"is_active", true}, {"only_when_online", false}};
}

// The source fields of a 422's errors, in order.
QStringList sourceFields(const SimReply& r) {
    // A body without an errors array gives an empty list and an entry without meta adds nothing,
    // so the 400 and 500 rows can expect no fields. An entry with meta but no source_field would
    // add an empty string and fail the comparison.
    QStringList out;
    const Json j = r.json();
    if (j.is_object() && j.contains("errors") && j["errors"].is_array()) {
        for (const Json& e : j["errors"]) {
            if (e.contains("meta")) {
                out << QString::fromStdString(e["meta"].value("source_field", std::string()));
            }
        }
    }
    return out;
}

} // namespace

// QObject has to be the first base for moc. The helper above the private slots is an ordinary
// method, so Qt Test does not run it as a test.
class TestSimSchedules : public QObject, SimPanelFixture {
    Q_OBJECT

    // A schedule on the server with the given tasks (action, payload, offset); its id.
    qint64 scheduleWith(const QString& server, const std::vector<Json>& tasks,
                        Json body = scheduleBody()) {
        // Uses the client as it is and does not sign in, so callers take signedIn() first.
        SimClient& c = *_client;
        const SimReply made = c.post(schedulesOf(server), body);
        if (made.status != 200) {
            // QVERIFY returns without a value on failure and so cannot be used in a function that
            // returns an id. qFatal ends the whole run instead, which fits a setup that the later
            // checks depend on.
            qFatal("schedule not made: %s", made.body.constData());
        }
        const qint64 id = made.json()["attributes"]["id"].get<qint64>();
        // Tasks are posted one by one in the order given. Without a sequence_id each goes to the
        // end, so the first gets 1, the second 2.
        for (const Json& t : tasks) {
            const SimReply r =
                c.post(schedulesOf(server) + "/" + QString::number(id) + "/tasks", t);
            if (r.status != 200) {
                qFatal("task not made: %s", r.body.constData());
            }
        }
        return id;
    }

private Q_SLOTS:
    // Qt Test calls init() and cleanup() around each data row too, not just once per function. If
    // the QVERIFY here fails, the test body is skipped.
    void init() { QVERIFY(start()); }
    void cleanup() { stop(); }

    void scheduleValidation_data() {
        QTest::addColumn<Json>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("fields"); // 422: the source fields in order
        QTest::addColumn<QString>("detail");     // the first error's detail
        // Takes a fresh valid body and replaces one key, so rows do not affect each other.
        auto with = [](const char* key, Json value) {
            Json b = scheduleBody();
            b[key] = std::move(value);
            return b;
        };
        // Removes the key altogether, which is a different request from sending it as null or
        // blank.
        auto without = [](const char* key) {
            Json b = scheduleBody();
            b.erase(key);
            return b;
        };
        // An empty object names five fields, in the order they are checked. The month is not among
        // them (see the "no month" row), and neither are the two flags, which may be left out.
        QTest::newRow("nothing") << Json::object() << 422
                                 << QStringList{"name", "minute", "hour", "day_of_month",
                                                "day_of_week"}
                                 << "The name field is required.";
        QTest::newRow("cron as a number")
            << with("minute", 5) << 422 << QStringList{"minute"} << "The minute must be a string.";
        // Spaces alone count as nothing given: the answer is the "required" message, not a
        // complaint about the cron text.
        QTest::newRow("blank hour")
            << with("hour", "  ") << 422 << QStringList{"hour"} << "The hour field is required.";
        // This row and the next pin the edge: 192 characters are refused and 191 pass.
        QTest::newRow("long name")
            << with("name", std::string(192, 'n')) << 422 << QStringList{"name"}
            << "The name must not be greater than 191 characters.";
        QTest::newRow("name at the limit")
            << with("name", std::string(191, 'n')) << 200 << QStringList{} << "";
        QTest::newRow("is_active as words")
            << with("is_active", "yes") << 422 << QStringList{"is_active"}
            << "The is active field must be true or false.";
        // Two wrong fields at once, to pin their order: day_of_week is reported ahead of
        // is_active, so the first error's detail is about the day. The lambda is called on the
        // spot because with() changes only one key.
        QTest::newRow("day fields before the flag") <<
            [&] {
                Json b = with("is_active", "yes");
                b["day_of_week"] = 1;
                return b;
            }() << 422 << QStringList{"day_of_week", "is_active"}
                                                    << "The day of week must be a string.";
        // A missing month is not a validation error: it gets past the field checks and ends in the
        // general 500, with no source field to report.
        QTest::newRow("no month") << without("month") << 500 << QStringList{}
                                  << "An unexpected error was encountered while processing this "
                                     "request, please try again.";
        // Both fields are well formed by themselves, but 30 February is no date, so no next run
        // can be found. That is a 400 about the whole expression, not a 422 about a field.
        QTest::newRow("never comes") <<
            [&] {
                Json b = with("day_of_month", "30");
                b["month"] = "FEB";
                return b;
            }() << 400 << QStringList{}
                                     << "The cron data provided does not evaluate to a valid "
                                        "expression.";
        // Minutes run from 0 to 59. The text passes validation as a string and fails only when the
        // cron expression is evaluated, hence 400 and no field.
        QTest::newRow("minute out of range")
            << with("minute", "60") << 400 << QStringList{}
            << "The cron data provided does not evaluate to a valid expression.";
        // A step of zero would never advance, so the expression is refused.
        QTest::newRow("unreadable step") << with("hour", "*/0") << 400 << QStringList{}
                                         << "The cron data provided does not evaluate to a valid "
                                            "expression.";
        // The extended cron forms: LW is the last weekday of the month, FRI#2 the second Friday,
        // and JAN-JUN a range by month names. As with the other 200 row, a next run must also be
        // found.
        QTest::newRow("names, L, W and #") << [&] {
            Json b = with("day_of_month", "LW");
            b["day_of_week"] = "FRI#2";
            b["month"] = "JAN-JUN";
            return b;
        }() << 200 << QStringList{} << "";
    }
    void scheduleValidation() {
        QFETCH(Json, body);
        QFETCH(int, status);
        QFETCH(QStringList, fields);
        QFETCH(QString, detail);
        const SimReply r = signedIn().post(schedulesOf(kSurvival), body);
        QCOMPARE(r.status, status);
        // A success has no errors to compare, so the row ends here, after checking that a next run
        // was worked out.
        if (status == 200) {
            QVERIFY(!r.json()["attributes"]["next_run_at"].is_null());
            return;
        }
        // The helper is named in full because the local variable made by QFETCH hides it.
        QCOMPARE(QString::fromStdString(sim_panel_test::detail(r)), detail);
        QCOMPARE(sourceFields(r), fields);
        // Only validation failures are held to this code; the 400 and 500 rows are checked by
        // status, detail and the empty field list.
        if (status == 422) {
            QCOMPARE(r.json()["errors"][0]["code"].get<std::string>(),
                     std::string("ValidationException"));
        }
    }

    // The flags are cast, not validated: what is left out is false, and the text "false" is true.
    void flagsAreCast_data() {
        QTest::addColumn<Json>("active");
        QTest::addColumn<Json>("online");
        QTest::addColumn<bool>("isActive");
        QTest::addColumn<bool>("onlyWhenOnline");
        // A null Json marks a flag that is to be left out of the request; the test body never
        // sends null itself.
        QTest::newRow("left out") << Json() << Json() << false << false;
        QTest::newRow("booleans") << Json(true) << Json(true) << true << true;
        // A non-empty text is cast to true whatever it says, so "false" switches the flag on.
        QTest::newRow("online as the text false") << Json(false) << Json("false") << false << true;
        QTest::newRow("as numbers") << Json(1) << Json(0) << true << false;
    }
    void flagsAreCast() {
        QFETCH(Json, active);
        QFETCH(Json, online);
        QFETCH(bool, isActive);
        QFETCH(bool, onlyWhenOnline);
        SimClient& c = signedIn();
        // The schedule is made active, and the request under test then updates it. In the "left
        // out" row is_active therefore has to go from true to false, which shows that an update
        // does not keep the old value.
        const qint64 id = scheduleWith(kSurvival, {});
        Json body = scheduleBody();
        // Both flags are taken out first, so that a row without a value really sends no key.
        body.erase("is_active");
        body.erase("only_when_online");
        if (!active.is_null())
            body["is_active"] = active;
        if (!online.is_null())
            body["only_when_online"] = online;
        const SimReply r = c.post(schedulesOf(kSurvival) + "/" + QString::number(id), body);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.json()["attributes"]["is_active"].get<bool>(), isActive);
        QCOMPARE(r.json()["attributes"]["only_when_online"].get<bool>(), onlyWhenOnline);
    }

    void taskRules_data() {
        QTest::addColumn<QString>("server");
        QTest::addColumn<int>("limit"); // the host's task limit
        // How many tasks the schedule has before the one under test. It must not exceed the limit,
        // or the setup in scheduleWith() would itself be refused and end the run.
        QTest::addColumn<int>("existing");
        QTest::addColumn<Json>("task");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("detail");
        const Json command{{"action", "command"}, {"payload", "say hi"}, {"time_offset", 0}};
        // Ten tasks exist and ten are allowed, so the eleventh is refused. The message quotes the
        // limit in force, as the next row shows with 3.
        QTest::newRow("the default limit")
            << kSurvival << 10 << 10 << command << 400
            << "Schedules may not have more than 10 tasks associated with them. Creating this "
               "task would put this schedule over the limit.";
        QTest::newRow("a host's own limit")
            << kSurvival << 3 << 3 << command << 400
            << "Schedules may not have more than 3 tasks associated with them. Creating this "
               "task would put this schedule over the limit.";
        // Two exist and three are allowed: the new task becomes the third and just fits.
        QTest::newRow("under the limit") << kSurvival << 3 << 2 << command << 200 << "";
        // This task breaks two rules, a missing payload and a full schedule. The 422 shows that
        // the fields are checked before the count.
        QTest::newRow("validation before the limit")
            << kSurvival << 1 << 1 << Json{{"action", "command"}, {"time_offset", 0}} << 422
            << "The payload field is required unless action is in backup.";
        QTest::newRow("backup without a payload")
            << kSurvival << 10 << 0 << Json{{"action", "backup"}, {"time_offset", 0}} << 200 << "";
        // The same task as in the row above, which kSurvival accepts. Only the server differs, so
        // the 403 comes from its backup limit of 0.
        QTest::newRow("backup where none are allowed")
            << kStaging << 10 << 0 << Json{{"action", "backup"}, {"time_offset", 0}} << 403
            << "A backup task cannot be created when the server's backup limit is set to 0.";
        QTest::newRow("unknown action")
            << kSurvival << 10 << 0
            << Json{{"action", "email"}, {"payload", "x"}, {"time_offset", 0}} << 422
            << "The selected action is invalid.";
        // One second over the limit; the next row uses 900 itself and passes.
        QTest::newRow("offset over 900")
            << kSurvival << 10 << 0
            << Json{{"action", "power"}, {"payload", "start"}, {"time_offset", 901}} << 422
            << "The time offset must not be greater than 900.";
        // "reboot" is no valid power signal, yet the task is stored. The refusal comes only when
        // the schedule runs, as runNowFailures() shows.
        QTest::newRow("power payload not checked")
            << kSurvival << 10 << 0
            << Json{{"action", "power"}, {"payload", "reboot"}, {"time_offset", 900}} << 200 << "";
    }
    void taskRules() {
        QFETCH(QString, server);
        QFETCH(int, limit);
        QFETCH(int, existing);
        QFETCH(Json, task);
        QFETCH(int, status);
        QFETCH(QString, detail);
        SimClient& c = signedIn();
        // Set before the schedule is filled, so the setup tasks are counted against the row's own
        // limit.
        _sim->state().setTaskLimit(limit);
        // The parentheses matter: they pick the constructor that takes a count and a value, here
        // the same task repeated.
        const std::vector<Json> tasks(
            std::size_t(existing),
            Json{{"action", "command"}, {"payload", "list"}, {"time_offset", 0}});
        const qint64 id = scheduleWith(server, tasks);
        const SimReply r = c.post(schedulesOf(server) + "/" + QString::number(id) + "/tasks", task);
        QCOMPARE(r.status, status);
        if (status != 200) {
            QCOMPARE(QString::fromStdString(sim_panel_test::detail(r)), detail);
        } else {
            QVERIFY(r.json()["attributes"]["id"].is_number_integer());
        }
    }

    // A taken place moves the others down; a deletion closes the gap; the list keeps the order
    // the tasks were made in.
    void sequenceInsertAndGap() {
        SimClient& c = signedIn();
        const qint64 id = scheduleWith(
            kSurvival, {{{"action", "command"}, {"payload", "a"}, {"time_offset", 0}},
                        {{"action", "command"}, {"payload", "b"}, {"time_offset", 0}}});
        const QString base = schedulesOf(kSurvival) + "/" + QString::number(id);
        // Place 1 is held by task a, so the new task takes it and a and b move from 1 and 2 to 2
        // and 3.
        QCOMPARE(c.post(base + "/tasks", {{"action", "command"},
                                          {"payload", "first"},
                                          {"time_offset", 0},
                                          {"sequence_id", 1}})
                     .status,
                 200);
        // Reads the schedule anew on each call and lists payload=place in the order the panel
        // returns the tasks, so both the places and the list order are compared.
        auto order = [&] {
            QStringList out;
            const Json schedule = c.get(base).json();
            for (const Json& t : schedule["attributes"]["relationships"]["tasks"]["data"])
                out << QString::fromStdString(t["attributes"]["payload"].get<std::string>()) + "=" +
                           QString::number(t["attributes"]["sequence_id"].get<int>());
            return out;
        };
        QCOMPARE(order(), (QStringList{"a=2", "b=3", "first=1"}));
        // Index 0 is task a although its place is now 2, because the list follows creation order.
        const Json tasks = c.get(base).json()["attributes"]["relationships"]["tasks"]["data"];
        const qint64 a = tasks[0]["attributes"]["id"].get<qint64>();
        QCOMPARE(c.send("DELETE", base + "/tasks/" + QString::number(a)).status, 204);
        // With a gone from place 2, b drops from 3 to 2, while first, ahead of the gap, stays at
        // 1.
        QCOMPARE(order(), (QStringList{"b=2", "first=1"}));
    }

    void notFound_data() {
        QTest::addColumn<QString>("path"); // {other} is a schedule of another server
        QTest::addColumn<QString>("detail");
        // Two messages are told apart: something that exists but belongs elsewhere is "not found
        // for this server", while an id that matches nothing "could not be found on the server".
        QTest::newRow("another server's schedule")
            << "{mine}/{other}"
            << "The requested resource was not found for this server.";
        QTest::newRow("unknown schedule")
            << "{mine}/999999"
            << "The requested resource could not be found on the server.";
        QTest::newRow("not a number") << "{mine}/nightly"
                                      << "The requested resource could not be found on the server.";
        // The schedule in the path is the server's own; only the task belongs to another one, so
        // the task's parent has to be checked as well.
        QTest::newRow("another server's task")
            << "{mine}/{own}/tasks/{otherTask}"
            << "The requested resource was not found for this server.";
        QTest::newRow("unknown task") << "{mine}/{own}/tasks/999999"
                                      << "The requested resource could not be found on the server.";
    }
    void notFound() {
        QFETCH(QString, path);
        QFETCH(QString, detail);
        SimClient& c = signedIn();
        const qint64 own = scheduleWith(kSurvival, {});
        // A real schedule with a real task on a second server, so that the foreign ids in the
        // paths do exist.
        const qint64 other = scheduleWith(
            kCreative, {{{"action", "command"}, {"payload", "x"}, {"time_offset", 0}}});
        const Json otherTasks = c.get(schedulesOf(kCreative) + "/" + QString::number(other))
                                    .json()["attributes"]["relationships"]["tasks"]["data"];
        path.replace("{mine}", schedulesOf(kSurvival))
            .replace("{own}", QString::number(own))
            .replace("{otherTask}",
                     QString::number(otherTasks[0]["attributes"]["id"].get<qint64>()))
            .replace("{other}", QString::number(other));
        // For a task path the GET asks for the schedule part alone; for a schedule path it asks
        // for the same path that is deleted next.
        const SimReply r =
            c.get(path.contains("/tasks/") ? path.left(path.indexOf("/tasks/")) : path);
        const SimReply deleted = c.send("DELETE", path);
        QCOMPARE(deleted.status, 404);
        QCOMPARE(QString::fromStdString(sim_panel_test::detail(deleted)), detail);
        // With a task path the GET went to the server's own schedule, which exists, so a 404 is
        // expected only for the schedule paths.
        if (!path.contains("/tasks/")) {
            QCOMPARE(r.status, 404);
        }
    }

    void runNowFailures_data() {
        QTest::addColumn<QString>("server");
        QTest::addColumn<std::vector<Json>>("tasks");
        QTest::addColumn<bool>("onlyWhenOnline");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("detail"); // its start
        const Json say{{"action", "command"}, {"payload", "say hello"}, {"time_offset", 30}};
        QTest::newRow("no tasks") << kSurvival << std::vector<Json>{} << false << 400
                                  << "Cannot process schedule for task execution: no tasks are "
                                     "registered.";
        // The task has an offset of 30, yet the failure is in the answer to the execute request
        // itself, because the first task is sent at once.
        QTest::newRow("command to a stopped server")
            << kCreative << std::vector<Json>{say} << false << 502
            << "There was an error while communicating with the machine running this server.";
        // The schedule could be made with this payload, and the node's refusal comes back to the
        // caller when it runs.
        QTest::newRow("a power signal the node refuses")
            << kSurvival
            << std::vector<Json>{{{"action", "power"}, {"payload", "reboot"}, {"time_offset", 0}}}
            << false << 422
            << "An error occurred on the remote host: The power action provided was not valid";
        // The same stopped server and task as in the 502 row. With the flag set the run is
        // accepted and skipped, so no error is given.
        QTest::newRow("only when online, stopped")
            << kCreative << std::vector<Json>{say} << true << 202 << "";
    }
    void runNowFailures() {
        QFETCH(QString, server);
        QFETCH(std::vector<Json>, tasks);
        QFETCH(bool, onlyWhenOnline);
        QFETCH(int, status);
        QFETCH(QString, detail);
        SimClient& c = signedIn();
        Json body = scheduleBody();
        body["only_when_online"] = onlyWhenOnline;
        const qint64 id = scheduleWith(server, tasks, body);
        const QString path = schedulesOf(server) + "/" + QString::number(id);
        // The log's length before the run, compared afterwards to show that no command reached the
        // server.
        const std::size_t lines = _sim->server(server)->log.size();
        const SimReply r = c.send("POST", path + "/execute");
        QCOMPARE(r.status, status);
        if (status == 202) {
            QCOMPARE(r.body, QByteArray("[]"));
        } else {
            // Only the beginning is compared, since the row's text is just the start of the
            // message.
            QVERIFY2(QString::fromStdString(sim_panel_test::detail(r)).startsWith(detail),
                     r.body.constData());
        }
        // Nothing ran and nothing is left processing.
        _sim->advanceClock(60'000);
        // The minute that has passed is longer than the task's offset of 30 seconds, so a task
        // left waiting would have shown up by now.
        QCOMPARE(_sim->server(server)->log.size(), lines);
        const Json after = c.get(path).json()["attributes"];
        QCOMPARE(after["is_processing"].get<bool>(), false);
    }

    // The first task at once, the next after its offset on the panel's clock.
    void runNowChain() {
        SimClient& c = signedIn();
        // The 500 on the first task is there to be ignored: a run starts it at once. The 120 on
        // the second counts from there.
        const qint64 id = scheduleWith(
            kSurvival, {{{"action", "command"}, {"payload", "say tick"}, {"time_offset", 500}},
                        {{"action", "power"}, {"payload", "stop"}, {"time_offset", 120}}});
        const QString path = schedulesOf(kSurvival) + "/" + QString::number(id);
        QCOMPARE(c.send("POST", path + "/execute").status, 202);
        sim::Server* s = _sim->server(kSurvival);
        QVERIFY(s->log.back().contains("[Server] tick"));
        Json now = c.get(path).json()["attributes"];
        QCOMPARE(now["is_processing"].get<bool>(), true);
        // While the second task is still queued the run is not over, so no last run is recorded
        // yet.
        QVERIFY(now["last_run_at"].is_null());
        QCOMPARE(now["relationships"]["tasks"]["data"][1]["attributes"]["is_queued"].get<bool>(),
                 true);
        // 119 seconds is one short of the offset, so the server must still be running; the next
        // second makes 120 and the stop signal goes out.
        _sim->advanceClock(119'000);
        QCOMPARE(s->state, sim::PowerState::Running);
        _sim->advanceClock(1'000);
        // The signal starts a shutdown rather than ending it, so the state is Stopping. The
        // schedule is already finished at this point: it does not wait for the server to stop.
        QCOMPARE(s->state, sim::PowerState::Stopping);
        now = c.get(path).json()["attributes"];
        QCOMPARE(now["is_processing"].get<bool>(), false);
        QVERIFY(!now["last_run_at"].is_null());
    }

    // The panel's scheduler: at its minute an active schedule runs; an inactive one does not and
    // keeps its old next run; one meant only for a running server skips a stopped one but moves
    // on to its next time.
    void runsAtItsTime() {
        SimClient& c = signedIn();
        // With "*" for minute and hour as well, the schedule is due each minute, so a small step
        // of the clock is enough.
        Json everyMinute = scheduleBody("Every minute");
        everyMinute["minute"] = "*";
        everyMinute["hour"] = "*";
        Json inactive = everyMinute;
        inactive["is_active"] = false;
        Json onlineOnly = everyMinute;
        onlineOnly["only_when_online"] = true;
        const auto say = [](const char* words) {
            return Json{{"action", "command"}, {"payload", words}, {"time_offset", 0}};
        };
        const qint64 runs = scheduleWith(kSurvival, {say("say on time")}, everyMinute);
        const qint64 idle = scheduleWith(kSurvival, {say("say never")}, inactive);
        const qint64 skipped = scheduleWith(kCreative, {say("say offline")}, onlineOnly);
        const auto attributes = [&c](const QString& server, qint64 id) {
            return c.get(schedulesOf(server) + "/" + QString::number(id)).json()["attributes"];
        };
        // Snapshots from before the clock moves; the checks below compare against them.
        const Json idleBefore = attributes(kSurvival, idle);
        const Json skippedBefore = attributes(kCreative, skipped);
        sim::Server* survival = _sim->server(kSurvival);
        const std::size_t lines = survival->log.size();

        // 61 seconds cross at least one full minute whatever second the clock starts on. They can
        // cross two, so the lines are searched rather than counted.
        _sim->advanceClock(61'000);
        QStringList said;
        for (std::size_t i = lines; i < survival->log.size(); ++i)
            said << survival->log[i];
        QVERIFY2(said.join('\n').contains("[Server] on time"), qPrintable(said.join('\n')));
        QVERIFY(!said.join('\n').contains("never"));
        const Json ran = attributes(kSurvival, runs);
        QVERIFY(!ran["last_run_at"].is_null());
        QCOMPARE(ran["is_processing"].get<bool>(), false);
        // The inactive schedule has the same cron fields and was made right after this one, so its
        // untouched next run serves as the earlier value to compare with.
        QVERIFY2(ran["next_run_at"] != idleBefore["next_run_at"], ran.dump().c_str());
        // The whole set of attributes is compared, so an inactive schedule may not change in any
        // of them.
        QVERIFY(attributes(kSurvival, idle) == idleBefore);
        const Json skippedAfter = attributes(kCreative, skipped);
        QVERIFY(skippedAfter["last_run_at"].is_null());
        // Skipped is not the same as idle: no last run is recorded, but the next run still moves
        // forward.
        QVERIFY(skippedAfter["next_run_at"] != skippedBefore["next_run_at"]);

        // And again a minute later.
        const std::size_t after = survival->log.size();
        // The first run must have left the schedule ready to run again, not stuck as processing or
        // with a next run in the past.
        _sim->advanceClock(60'000);
        QVERIFY(survival->log.size() > after);
        QVERIFY(survival->log.back().contains("[Server] on time"));
    }

    void activityQuery_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QStringList>("events"); // 200: the events on the page, in order
        QTest::newRow("oldest first without a sort")
            << "" << 200 << ""
            << QStringList{"server:power.restart", "server:backup.start", "server:schedule.create",
                           "server:power.kill"};
        QTest::newRow("newest first") << "sort=-timestamp" << 200 << ""
                                      << QStringList{"server:power.kill", "server:schedule.create",
                                                     "server:backup.start", "server:power.restart"};
        // The comma means "or", and each part matches inside the event name in any case: POWER
        // finds the kill and the restart, Schedule the creation. Only the backup entry is left
        // out.
        QTest::newRow("either of two, any case")
            << "sort=-timestamp&filter[event]=POWER,Schedule" << 200 << ""
            << QStringList{"server:power.kill", "server:schedule.create", "server:power.restart"};
        // With one entry to a page and the oldest first, page 2 holds the second action, the
        // backup.
        QTest::newRow("page size")
            << "per_page=1&page=2" << 200 << "" << QStringList{"server:backup.start"};
        QTest::newRow("no filter by address")
            << "filter[ip]=127.0.0.1" << 400 << "InvalidFilterQuery" << QStringList{};
        QTest::newRow("no sort by id") << "sort=-id" << 400 << "InvalidSortQuery" << QStringList{};
    }
    void activityQuery() {
        QFETCH(QString, query);
        QFETCH(int, status);
        QFETCH(QString, code);
        QFETCH(QStringList, events);
        SimClient& c = signedIn();
        const QString s = QStringLiteral("/api/client/servers/") + kSurvival;
        // One per second: the log keeps whole seconds.
        for (const auto& [path, body] :
             std::vector<std::pair<QString, Json>>{{s + "/power", {{"signal", "restart"}}},
                                                   {s + "/backups", {{"name", "before"}}},
                                                   {s + "/schedules", scheduleBody()},
                                                   {s + "/power", {{"signal", "kill"}}}}) {
            // Integer division keeps only the hundreds, so 200 and 204 both count as success.
            QCOMPARE(c.post(path, body).status / 100, 2);
            // Gives each action a second of its own, so sorting by timestamp has no ties among
            // them.
            _sim->advanceClock(1'000);
        }
        const SimReply r = c.get(s + "/activity?" + query);
        QCOMPARE(r.status, status);
        if (status != 200) {
            QCOMPARE(r.json()["errors"][0]["code"].get<std::string>(), code.toStdString());
            return;
        }
        QStringList got;
        const Json page = r.json();
        for (const Json& e : page["data"]) {
            got << QString::fromStdString(e["attributes"]["event"].get<std::string>());
        }
        // Backups complete on their own; that entry is the node's, left out here.
        got.removeAll("server:backup.complete");
        QCOMPARE(got, events);
    }

    // Paging, the actor, and whose address shows.
    void activityEntries() {
        SimClient& c = signedIn();
        const QString s = QStringLiteral("/api/client/servers/") + kSurvival;
        // 27 commands, the deletion and the backup entry make 29, more than one page of the
        // default 25 and so two pages.
        for (int i = 0; i < 27; ++i) {
            QCOMPARE(c.post(s + "/command", {{"command", "list"}}).status, 204);
        }
        c.post(s + "/files/delete", {{"root", "logs"}, {"files", {"a.log", "b.log"}}});
        sim::Server* server = _sim->server(kSurvival);
        // Written straight into the log with no user (the null pointer), to get an entry that the
        // system made.
        _sim->state().logActivity("server:backup.complete", {{"name", "x"}}, nullptr, false,
                                  server->uuid);
        Json page = c.get(s + "/activity?sort=-timestamp&include=actor").json();
        QCOMPARE(page["meta"]["pagination"]["per_page"].get<int>(), 25);
        QCOMPARE(page["meta"]["pagination"]["total_pages"].get<int>(), 2);
        const Json system = page["data"][0]["attributes"];
        QCOMPARE(system["event"].get<std::string>(), std::string("server:backup.complete"));
        // An entry without a user shows no address, and its actor is a null_resource object rather
        // than a missing key.
        QVERIFY(system["ip"].is_null());
        QCOMPARE(system["relationships"]["actor"]["object"].get<std::string>(),
                 std::string("null_resource"));
        // Newest first, index 0 is the system's entry, 1 the deletion and 2 the last of the
        // commands, made by the signed-in user.
        const Json own = page["data"][2]["attributes"];
        QCOMPARE(own["ip"].get<std::string>(), std::string("127.0.0.1"));
        QCOMPARE(own["is_api"].get<bool>(), false);
        QCOMPARE(own["relationships"]["actor"]["attributes"]["username"].get<std::string>(),
                 _sim->demoUser().toStdString());
        const Json deleted = page["data"][1]["attributes"];
        QCOMPARE(deleted["event"].get<std::string>(), std::string("server:file.delete"));
        // The root "logs" is logged as "/logs/", with slashes on both sides, and the count is that
        // of the files named.
        QCOMPARE_JSON(deleted["properties"],
                      (Json{{"directory", "/logs/"}, {"files", {"a.log", "b.log"}}, {"count", 2}}));
        // A page size of 500 is cut to 100 rather than refused. All 29 entries then fit on page 1,
        // so page 2 is empty but still a valid answer.
        page = c.get(s + "/activity?sort=-timestamp&page=2&per_page=500").json();
        QCOMPARE(page["meta"]["pagination"]["per_page"].get<int>(), 100);
        QCOMPARE(page["data"].size(), std::size_t(0));
    }
};

// Runs the tests with a core application only, so no display is needed. The moc file is included
// below because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestSimSchedules)
#include "tst_sim_schedules.moc"
