// The simulator's HTTP side: what changes state — registration, keys and passwords, backups,
// databases, variables, the power state machine, reinstalls and steered faults.

#include "sim_panel_fixture.h"

#include <set>

using namespace sim_panel_test;

// Sends requests that change state to a simulated panel over real HTTP, then checks the replies,
// the simulator's own state and the console events it emits. Each test function, and each row of a
// data-driven one, gets a new simulator and client from init(), so changes do not carry over. Most
// tests call signedIn() first, which leaves the session in the client's cookie jar for the
// requests that follow. Work that the simulator finishes on timers is awaited with the QTRY
// macros, while plain comparisons check what must already hold when a call returns.
class TstSimActions : public QObject, private SimPanelFixture {
    Q_OBJECT

private Q_SLOTS:
    // A failed QVERIFY here makes Qt Test skip the test function, so no test runs without a
    // simulator.
    void init() { QVERIFY(start()); }
    void cleanup() { stop(); }

    void registration() {
        // Fetches the XSRF-TOKEN cookie first; without it the client would send the POST with no
        // X-XSRF-TOKEN header.
        _client->get(QStringLiteral("/sanctum/csrf-cookie"));
        // The names are sent under both spellings. The password has five characters, three short
        // of the minimum.
        Json body{{"name_first", "Ada"}, {"name_last", "Byron"},
                  {"first_name", "Ada"}, {"last_name", "Byron"},
                  {"username", "ada"},   {"email", "ada@example.com"},
                  {"password", "short"}, {"password_confirmation", "short"}};
        SimReply r = _client->post(QStringLiteral("/auth/register"), body);
        QCOMPARE(r.status, 422);
        QCOMPARE_JSON(r.json()["errors"]["password"][0],
                      "The password field must be at least 8 characters.");
        body["password"] = body["password_confirmation"] = "        "; // eight spaces count
        // This address belongs to an account that exists already, and the password is now valid,
        // so the email is what gets refused.
        body["email"] = "demo@vantorhosting.com";
        r = _client->post(QStringLiteral("/auth/register"), body);
        QCOMPARE(r.status, 422);
        QCOMPARE_JSON(r.json()["errors"]["email"][0], "The email has already been taken.");
        // The first attempt used this address too. Getting 201 now, not "already taken", shows
        // that a refused registration leaves no account behind.
        body["email"] = "ada@example.com";
        r = _client->post(QStringLiteral("/auth/register"), body);
        QCOMPARE(r.status, 201);
        // Signs in with the email in place of the username, and with the eight spaces unchanged,
        // so the password was not trimmed on the way.
        QCOMPARE(
            _client->signIn(QStringLiteral("ada@example.com"), QStringLiteral("        ")).status,
            200);
        const Json list = _client->get(QStringLiteral("/api/client")).json();
        QCOMPARE_JSON(list["object"], "list");
        QVERIFY(list["data"].empty()); // a new account has no servers
    }

    void apiKeyTokenOnlyOnCreation() {
        SimClient& c = signedIn();
        const SimReply created =
            c.post(QStringLiteral("/api/client/account/api-keys"),
                   {{"description", "Build bot"}, {"allowed_ips", Json::array()}});
        QCOMPARE(created.status, 200);
        // As the common panel answers: the secret beside the record, never inside it.
        const Json a = created.json()["attributes"];
        QVERIFY(!a.contains("token"));
        const Json secret = created.json()["meta"]["secret_token"];
        // The secret has 32 characters and the identifier 16. Only the identifier is used in later
        // requests for this key.
        QVERIFY(secret.is_string() && secret.get<std::string>().size() == 32);
        QCOMPARE(a["identifier"].get<std::string>().size(), std::size_t(16));
        const SimReply list = c.get(QStringLiteral("/api/client/account/api-keys"));
        // Searches the raw reply, so the secret would be found under whatever field it appeared.
        QVERIFY(!list.body.contains(QByteArray::fromStdString(secret.get<std::string>())));
        // The seeded keys, the demo key made at start, and this one.
        QCOMPARE(list.json()["data"].size(), _sim->state().demoAccount()->apiKeys.size());
        // The line above compares with the simulator's own count; this one pins the number, two
        // seeded keys plus the other two.
        QCOMPARE(list.json()["data"].size(), std::size_t(4));
        const QString id = QString::fromStdString(a["identifier"]);
        // The same DELETE twice: the first removes the key, the second must find nothing.
        QCOMPARE(c.send("DELETE", QStringLiteral("/api/client/account/api-keys/") + id).status,
                 204);
        QCOMPARE(c.send("DELETE", QStringLiteral("/api/client/account/api-keys/") + id).status,
                 404);
    }

    void passwordChange() {
        SimClient& c = signedIn();
        // The client has a helper for POST only, so the PUT body is turned into text here.
        QCOMPARE(c.send("PUT", QStringLiteral("/api/client/account/password"),
                        QByteArray::fromStdString(Json{
                            {"current_password", _sim->demoPassword().toStdString()},
                            {"password", "new password 1"},
                            {"password_confirmation",
                             "new password 1"}}.dump()))
                     .status,
                 204);
        // A second client has its own cookie jar, so its sign-ins rest on the password alone and
        // not on the session that changed it.
        SimClient other(_sim->url());
        QCOMPARE(other.signIn(QStringLiteral("demo"), _sim->demoPassword()).status, 400);
        QCOMPARE(other.signIn(QStringLiteral("demo"), QStringLiteral("new password 1")).status,
                 200);
    }

    void backupsCompleteLaterAndRestore() {
        SimClient& c = signedIn();
        _sim->state().backupThrottle().periodSeconds = 0; // the limit, not the throttle, here
        // Long enough for the next requests to find the restore still running; the 409 and
        // "restoring_backup" checks depend on it.
        _sim->timings().restoreMs = 200;
        const QString s = QStringLiteral("/api/client/servers/7dc0a265");
        const SimReply created = c.post(s + "/backups", {{"name", "before"}, {"is_locked", false}});
        QCOMPARE(created.status, 200);
        // Running: no completion time, and not successful until the node says so.
        QVERIFY(created.json()["attributes"]["completed_at"].is_null());
        QCOMPARE_JSON(created.json()["attributes"]["is_successful"], false);
        // Kept for the restore request, which names the backup by its uuid.
        const std::string uuid = created.json()["attributes"]["uuid"];
        // This server starts with no backups, so data[0] is the one just made. The fixture sets
        // backupMs to 30, and each try asks the panel again.
        QTRY_VERIFY_WITH_TIMEOUT(
            !c.get(s + "/backups").json()["data"][0]["attributes"]["completed_at"].is_null(),
            10000);
        QCOMPARE_JSON(c.get(s + "/backups").json()["data"][0]["attributes"]["is_successful"], true);
        QVERIFY(c.get(s + "/backups").json()["data"][0]["attributes"]["bytes"].get<qint64>() > 0);

        // Read before the file is overwritten, to compare with after the restore.
        const QByteArray original = c.get(s + "/files/contents?file=%2Feula.txt").body;
        // The path is sent as written, so the slash in the query is already encoded as %2F. The
        // body is the file's plain text, not JSON.
        c.send("POST", s + "/files/write?file=%2Feula.txt", "eula=false\n", true, std::nullopt,
               "text/plain");
        // This file is not in the backup, so only a restore that truncates will remove it.
        c.send("POST", s + "/files/write?file=%2Fafter.txt", "x", true, std::nullopt, "text/plain");
        // 204 means that the restore was accepted; the files come back later.
        QCOMPARE(c.post(s + "/backups/" + QString::fromStdString(uuid) + "/restore",
                        {{"truncate", true}})
                     .status,
                 204);
        // Until the node has laid the files back, the server answers 409 and says why.
        const SimReply busy = c.get(s + "/files/contents?file=%2Feula.txt");
        QCOMPARE(busy.status, 409);
        QCOMPARE(detail(busy), std::string("This server is currently restoring from a backup, "
                                           "please try again later."));
        // The server's own page still answers during the restore, while file requests get 409.
        QCOMPARE_JSON(c.get(s).json()["attributes"]["status"], "restoring_backup");
        // While the restore runs the body is the 409 error text, which differs from the original,
        // so this passes only once the file is back.
        QTRY_COMPARE(c.get(s + "/files/contents?file=%2Feula.txt").body, original);
        // Checked after the wait above; during the restore it would be 409 and not 404.
        QCOMPARE(c.get(s + "/files/contents?file=%2Fafter.txt").status, 404);
        QCOMPARE_JSON(c.get(s).json()["attributes"]["status"], nullptr);
        // The limit of two: the second is allowed, a third is not.
        QCOMPARE(c.post(s + "/backups", {{"name", "two"}, {"is_locked", false}}).status, 200);
        // The restored backup still counts, so "before" and "two" fill the limit. With the
        // throttle on, a third could have met 429 instead of this 400.
        const SimReply third = c.post(s + "/backups", {{"name", "three"}, {"is_locked", false}});
        QCOMPARE(third.status, 400);
        QCOMPARE(detail(third),
                 std::string("Cannot create a new backup, this server has reached its limit of 2 "
                             "backups."));
    }

    // Two new backups per ten minutes and server; the third gets 429, deleted ones still count.
    void backupThrottle() {
        SimClient& c = signedIn();
        const QString s = QStringLiteral("/api/client/servers/89854f25/backups");
        // Each backup is deleted at once, so the server's backup limit cannot be what stops the
        // third; only the count over time is left.
        for (const char* name : {"one", "two"}) {
            const SimReply made = c.post(s, {{"name", name}, {"is_locked", false}});
            QCOMPARE(made.status, 200);
            const QString uuid = QString::fromStdString(made.json()["attributes"]["uuid"]);
            QCOMPARE(c.send("DELETE", s + QLatin1Char('/') + uuid).status, 204);
        }
        const SimReply third = c.post(s, {{"name", "three"}, {"is_locked", false}});
        QCOMPARE(third.status, 429);
        QCOMPARE(detail(third),
                 std::string("Only 2 backups may be generated within a 600 second span of time."));
        // Another server has its own count.
        QCOMPARE(c.post(QStringLiteral("/api/client/servers/7dc0a265/backups"),
                        {{"name", "x"}, {"is_locked", false}})
                     .status,
                 200);
    }

    void backupListPages() {
        // Must be set before the request. Two per page is fewer than the server's three seeded
        // backups, so the list has to be split.
        _sim->setBackupPageSize(2);
        const Json j =
            signedIn().get(QStringLiteral("/api/client/servers/89854f25/backups")).json();
        QCOMPARE(j["data"].size(), std::size_t(2));
        // The total covers all pages, so it stays 3 although this page carries two entries.
        QCOMPARE_JSON(j["meta"]["pagination"]["total"], 3);
    }

    void databases() {
        SimClient& c = signedIn();
        const QString s = QStringLiteral("/api/client/servers/7dc0a265/databases");
        // A refused value gives 422 with the error filed under the field's name, here "database".
        const SimReply bad = c.post(s, {{"database", "no spaces allowed"}, {"remote", "%"}});
        QCOMPARE(bad.status, 422);
        QVERIFY(bad.json()["errors"].contains("database"));
        const SimReply made = c.post(s, {{"database", "stats"}, {"remote", "%"}});
        QCOMPARE(made.status, 200);
        const Json a = made.json()["attributes"];
        // The panel puts a prefix before the name that was sent: "stats" becomes "s102_stats".
        QCOMPARE_JSON(a["name"], "s102_stats");
        // The password comes in a nested relationship of the creation reply, not beside the name.
        QVERIFY(
            !a["relationships"]["password"]["attributes"]["password"].get<std::string>().empty());
        // The name is valid, so this 400 comes from the limit, which the first database has used
        // up; compare the 422 for a bad name.
        const SimReply full = c.post(s, {{"database", "more"}, {"remote", "%"}});
        QCOMPARE(full.status, 400);
        const QString id = QString::fromStdString(a["id"]);
        QCOMPARE(c.send("DELETE", s + "/" + id).status, 204);
        // Empty after one delete, so neither refused request left a database behind.
        QVERIFY(c.get(s).json()["data"].empty());
    }

    void renameAndVariables() {
        SimClient& c = signedIn();
        const QString s = QStringLiteral("/api/client/servers/7dc0a265");
        // An empty description is sent with both the bad and the good kind of name elsewhere; here
        // the empty name is what has to give 422.
        QCOMPARE(c.post(s + "/settings/rename", {{"name", ""}, {"description", ""}}).status, 422);
        QCOMPARE(
            c.post(s + "/settings/rename", {{"name", "Creative 2"}, {"description", "d"}}).status,
            204);
        QCOMPARE_JSON(c.get(s).json()["attributes"]["name"], "Creative 2");
        // Variable values travel as strings, so 64 is sent as "64" and comes back as "64" in
        // server_value.
        const SimReply set =
            c.send("PUT", s + "/startup/variable", R"({"key":"MAX_PLAYERS","value":"64"})");
        QCOMPARE(set.status, 200);
        QCOMPARE_JSON(set.json()["attributes"]["server_value"], "64");
        // A known variable with a value out of range gives 422, while a key the server does not
        // have gives 400 below.
        QCOMPARE(
            c.send("PUT", s + "/startup/variable", R"({"key":"MAX_PLAYERS","value":"501"})").status,
            422);
        QCOMPARE(c.send("PUT", s + "/startup/variable", R"({"key":"NOPE","value":"1"})").status,
                 400);
    }

    void powerStateMachine_data() {
        // `states` lists every status event expected, in order, and its last entry must also be
        // what the resources route reports.
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("signal");
        QTest::addColumn<QStringList>("states");
        QTest::newRow("start an offline server")
            << kCreative << "start" << QStringList{"starting", "running"};
        QTest::newRow("stop a running server")
            << kSurvival << "stop" << QStringList{"stopping", "offline"};
        QTest::newRow("restart a running server")
            << kSurvival << "restart" << QStringList{"stopping", "offline", "starting", "running"};
        // Nothing is running to be stopped, so the sequence begins at "starting".
        QTest::newRow("restart an offline server")
            << kCreative << "restart" << QStringList{"starting", "running"};
        // Through "stopping" at once, as the daemon does, so that a kill is never a crash.
        QTest::newRow("kill is immediate")
            << kSurvival << "kill" << QStringList{"stopping", "offline"};
    }
    void powerStateMachine() {
        QFETCH(QString, server);
        QFETCH(QString, signal);
        QFETCH(QStringList, states);
        // Requests use the short identifier, but console events carry the uuid, so events are
        // matched on that.
        const QString uuid = _sim->server(server)->uuid;
        QStringList seen;
        // Connected before the request is sent, so that the first status is not missed. The uuid
        // check keeps other servers' events out.
        connect(&_sim->state(), &sim::PanelState::consoleEvent, this,
                [&](const QString& u, const QString& event, const QStringList& args) {
                    if (u == uuid && event == QLatin1String("status")) {
                        seen << args.value(0);
                    }
                });
        SimClient& c = signedIn();
        const QString s = QStringLiteral("/api/client/servers/") + server;
        QCOMPARE(c.post(s + "/power", {{"signal", signal.toStdString()}}).status, 204);
        if (signal == QLatin1String("kill")) {
            // For a kill both states must be there when the POST returns. The other signals move
            // on by timers and are awaited below.
            QCOMPARE(seen, states); // before any timer ran
        }
        QTRY_COMPARE_WITH_TIMEOUT(seen, states, 10000);
        QCOMPARE_JSON(c.get(s + "/resources").json()["attributes"]["current_state"],
                      states.last().toStdString());
    }

    // A crash on demand, as the node daemon reports one: offline without "stopping", its three
    // lines, then a restart unless the last crash it restarted after was under a minute ago or
    // crash detection is off. Steps: "crash", "crash:CODE:oom", "+Ns" (the panel's time
    // passes), "wait" (until running again), "nodetect" (crash detection off).
    void crashOnDemand_data() {
        // `statuses` holds the expected status events and `daemon` the daemon's console lines with
        // their tag and trailing escape removed.
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QStringList>("statuses");
        QTest::addColumn<QStringList>("daemon");
        const QString detected =
            QStringLiteral("---------- Detected server process in a crashed state! ----------");
        const QString tooSoon = QStringLiteral(
            "Aborting automatic restart, last crash occurred less than 60 seconds ago.");
        QTest::newRow("restarted")
            << "crash:137:oom wait" << QStringList{"offline", "starting", "running"}
            << QStringList{detected, "Exit code: 137", "Out of memory: true"};
        // No time is added between the crashes, so the second falls inside the minute: its report
        // is followed by the refusal and no "starting" comes.
        QTest::newRow("twice within a minute: left offline")
            << "crash wait crash" << QStringList{"offline", "starting", "running", "offline"}
            << QStringList{detected, "Exit code: 1", "Out of memory: false",
                           detected, "Exit code: 1", "Out of memory: false",
                           tooSoon};
        // The clock moves 61 seconds, just past the limit of 60, so the second crash is restarted
        // like the first.
        QTest::newRow("a minute apart: restarted both times")
            << "crash wait +61s crash wait"
            << QStringList{"offline", "starting", "running", "offline", "starting", "running"}
            << QStringList{detected, "Exit code: 1", "Out of memory: false",
                           detected, "Exit code: 1", "Out of memory: false"};
        // With detection off the three report lines are missing as well; only the notice about the
        // restart appears.
        QTest::newRow("crash detection off")
            << "nodetect crash" << QStringList{"offline"}
            << QStringList{"Aborting automatic restart, crash detection is disabled for this "
                           "instance."};
    }
    void crashOnDemand() {
        QFETCH(QString, steps);
        QFETCH(QStringList, statuses);
        QFETCH(QStringList, daemon);
        _sim->timings().startMs = 50;
        sim::Server* server = _sim->server(kSurvival);
        QStringList seen, said;
        connect(&_sim->state(), &sim::PanelState::consoleEvent, this,
                [&](const QString& u, const QString& event, const QStringList& args) {
                    // Only the running server is recorded; the crash calls for other servers at
                    // the end must add nothing.
                    if (u != server->uuid)
                        return;
                    if (event == QLatin1String("status"))
                        seen << args.value(0);
                    const QString line = args.value(0);
                    // The tag ends with the escape that resets the text colour, so the search
                    // string has to include it for the text after it to come out bare.
                    const QString tag = QStringLiteral("[Vantor Daemon]:\x1b[39m ");
                    const qsizetype at = line.indexOf(tag);
                    // The daemon also announces each state change under the same tag; those lines
                    // are left out so that only the crash report remains.
                    if (event == QLatin1String("console output") && at >= 0 &&
                        !line.contains(QLatin1String("Server marked as")))
                        said << line.mid(at + tag.size()).chopped(4);
                });
        // Steps run strictly in order; a "wait" between two crashes matters, since a server that
        // is not up does not crash.
        for (const QString& step : steps.split(QLatin1Char(' '))) {
            if (step == QLatin1String("nodetect")) {
                server->crashDetection = false;
            } else if (step == QLatin1String("wait")) {
                QTRY_COMPARE_WITH_TIMEOUT(server->state, sim::PowerState::Running, 10000);
            } else if (step.startsWith(QLatin1Char('+'))) {
                // For "+61s", mid(1) gives "61s", chopped(1) gives "61", and the clock moves on by
                // 61000 ms.
                _sim->advanceClock(step.mid(1).chopped(1).toLongLong() * 1000);
            } else {
                // "crash:137:oom" splits into three parts: code 137, out of memory true. A bare
                // "crash" has one part, so the code is 1 and the flag false.
                const QStringList parts = step.split(QLatin1Char(':'));
                QVERIFY(_sim->crash(kSurvival, parts.size() > 1 ? parts[1].toInt() : 1,
                                    parts.size() > 2));
            }
        }
        // Compared without waiting: a row may end in a crash, so its "offline" and daemon lines
        // must be out by the time crash() returns.
        QCOMPARE(seen, statuses);
        QCOMPARE(said, daemon);
        // A server that is not up has nothing to crash.
        const QStringList before = seen;
        // The result says whether the server was found, not whether it crashed: true for the known
        // offline server, false for an unknown id.
        QVERIFY(_sim->crash(kCreative));
        QCOMPARE(_sim->server(kCreative)->state, sim::PowerState::Offline);
        QVERIFY(!_sim->crash(QStringLiteral("nosuchid")));
        QCOMPARE(seen, before);
    }

    // A stop from elsewhere (the web interface, another user) goes through "stopping".
    void stopFromOutside() {
        QStringList seen;
        const QString uuid = _sim->server(kSurvival)->uuid;
        connect(&_sim->state(), &sim::PanelState::consoleEvent, this,
                [&](const QString& u, const QString& event, const QStringList& args) {
                    if (u == uuid && event == QLatin1String("status"))
                        seen << args.value(0);
                });
        // Goes straight to the simulator with no HTTP request, so no sign-in is needed; the status
        // events must be the same as for a stop sent through the panel.
        QVERIFY(_sim->powerFromOutside(kSurvival, QStringLiteral("stop")));
        QTRY_COMPARE_WITH_TIMEOUT(seen, (QStringList{"stopping", "offline"}), 10000);
        // An unknown signal is turned down with false, as the HTTP route answers 422 to the same
        // word.
        QVERIFY(!_sim->powerFromOutside(kSurvival, QStringLiteral("reboot")));
    }

    void powerActionsThatChangeNothing() {
        SimClient& c = signedIn();
        const QString s = QStringLiteral("/api/client/servers/") + kCreative;
        // Stopping or killing an offline server is accepted with 204 and leaves it offline; it is
        // not treated as an error.
        QCOMPARE(c.post(s + "/power", {{"signal", "stop"}}).status, 204);
        QCOMPARE(c.post(s + "/power", {{"signal", "kill"}}).status, 204);
        QCOMPARE(_sim->server(kCreative)->state, sim::PowerState::Offline);
        // A later start runs its full course, so nothing else was pending.
        QCOMPARE(c.post(s + "/power", {{"signal", "start"}}).status, 204);
        QTRY_COMPARE_WITH_TIMEOUT(_sim->server(kCreative)->state, sim::PowerState::Running, 10000);
        QCOMPARE(c.post(s + "/power", {{"signal", "reboot"}}).status, 422);
    }

    void resourcesMoveWithinLimits() {
        SimClient& c = signedIn();
        const QString s = QStringLiteral("/api/client/servers/") + kSurvival;
        auto sample = [&]() { return c.get(s + "/resources").json()["attributes"]["resources"]; };
        const Json first = sample();
        // Two readings are checked against the limits: 4096 MiB, which is 4294967296 bytes, and
        // 200 for the processor.
        for (const Json& r : {first, sample()}) {
            QVERIFY(r["memory_bytes"].get<qint64>() > 0);
            QVERIFY(r["memory_bytes"].get<qint64>() <= qint64(4096) * 1024 * 1024);
            QVERIFY(r["cpu_absolute"].get<double>() > 0.0);
            QVERIFY(r["cpu_absolute"].get<double>() <= 200.0);
        }
        // Served from the panel's cache until it ages.
        QCOMPARE_JSON(sample(), first);
        // Each call moves the clock by a full cache lifetime before reading, so every retry gets a
        // newly made sample and not the cached one.
        const auto aged = [&] {
            _sim->advanceClock(_sim->timings().usageCacheMs);
            return sample();
        };
        // Retried because one new sample might happen to equal the first.
        QTRY_VERIFY_WITH_TIMEOUT(aged()["cpu_absolute"] != first["cpu_absolute"], 10000);
        // An offline server still answers this route, with its usage at zero instead of an error.
        const Json off = c.get(QStringLiteral("/api/client/servers/") + kCreative + "/resources")
                             .json()["attributes"];
        QCOMPARE_JSON(off["current_state"], "offline");
        QCOMPARE_JSON(off["resources"]["memory_bytes"], 0);
        QCOMPARE_JSON(off["resources"]["cpu_absolute"], 0.0);
    }

    void commandsNeedARunningServer() {
        SimClient& c = signedIn();
        const SimReply off = c.post(QStringLiteral("/api/client/servers/") + kCreative + "/command",
                                    {{"command", "list"}});
        QCOMPARE(off.status, 502);
        QCOMPARE(detail(off), std::string("Server must be online in order to send commands."));
        QCOMPARE(c.post(QStringLiteral("/api/client/servers/") + kSurvival + "/command",
                        {{"command", "list"}})
                     .status,
                 204);
        // Read straight after the reply, so the command's answer must already be the last line of
        // the log by then.
        QCOMPARE(_sim->server(kSurvival)->log.back().contains(QStringLiteral("players online")),
                 true);
    }

    void reinstallBlocksActionsUntilDone() {
        SimClient& c = signedIn();
        const QString s = QStringLiteral("/api/client/servers/") + kSurvival;
        // Put there so that its absence later shows the reinstall cleared the server's files.
        c.send("POST", s + "/files/write?file=%2Fjunk.txt", "x", true, std::nullopt, "text/plain");
        // 202 means accepted, with the work still to come. The server, running until now, must be
        // offline as soon as the reply is in.
        QCOMPARE(c.send("POST", s + "/settings/reinstall").status, 202);
        QCOMPARE(_sim->server(kSurvival)->state, sim::PowerState::Offline);
        const SimReply busy = c.post(s + "/power", {{"signal", "start"}});
        QCOMPARE(busy.status, 409);
        QCOMPARE(c.get(s).status, 200); // the server's own page stays readable
        // Waits on the simulator's own flag, because the file request below would still be refused
        // during the install.
        QTRY_VERIFY_WITH_TIMEOUT(!_sim->server(kSurvival)->installing, 10000);
        QCOMPARE(c.get(s + "/files/contents?file=%2Fjunk.txt").status, 404);
        // The same request that got 409 during the install now goes through.
        QCOMPARE(c.post(s + "/power", {{"signal", "start"}}).status, 204);
    }

    void steeredFaults() {
        SimClient& c = signedIn();
        // The last argument limits the fault to one request, so the next identical GET gets the
        // normal answer.
        _sim->failRoute("GET", QStringLiteral("^/api/client$"), 503, std::nullopt, 1);
        QCOMPARE(c.get(QStringLiteral("/api/client")).status, 503);
        QCOMPARE(c.get(QStringLiteral("/api/client")).status, 200);

        // An empty method matches this GET, and without a count the fault stays until
        // clearFaults().
        _sim->failRoute("", QStringLiteral("/resources$"), 403, QByteArray(R"({"message":"No."})"));
        const SimReply forbidden = c.get(QStringLiteral("/api/client/servers/4680d0e6/resources"));
        QCOMPARE(forbidden.status, 403);
        QCOMPARE_JSON(forbidden.json()["message"], "No.");
        _sim->clearFaults();

        _sim->malformRoute("GET", QStringLiteral("^/api/client/account$"), 200, 1);
        const SimReply malformed = c.get(QStringLiteral("/api/client/account"));
        QCOMPARE(malformed.status, 200);
        QVERIFY(malformed.contentType.startsWith("application/json"));
        // The status and content type look normal but the body does not parse. json() reads with
        // exceptions off, so bad text gives a discarded value instead of throwing.
        QVERIFY(malformed.json().is_discarded());

        // For ever: the network layer retries a GET once on a reused connection that closes.
        _sim->dropRoute("GET", QStringLiteral("^/api/client$"));
        // A dropped connection brings no HTTP status, so the attribute is unset and reads as 0.
        QCOMPARE(c.get(QStringLiteral("/api/client")).status, 0);
        _sim->clearFaults();
        QCOMPARE(c.get(QStringLiteral("/api/client")).status, 200);
    }

    void requestsAreRecorded() {
        // In a query "+" stands for a space and %2F for a slash, so the recorded value must read
        // "/my dir".
        signedIn().get(
            QStringLiteral("/api/client/servers/4680d0e6/files/list?directory=%2Fmy+dir"));
        const QList<SimRequest> requests = _sim->requests();
        QVERIFY(!requests.isEmpty());
        // The sign-in requests are recorded too, but come earlier, so the listing is the last
        // entry.
        const SimRequest& last = requests.last();
        QCOMPARE(last.method, QByteArray("GET"));
        QCOMPARE(last.queryValue(QStringLiteral("directory")), QStringLiteral("/my dir"));
        QCOMPARE(last.header("X-Requested-With"), QByteArray("XMLHttpRequest"));
    }

    void demoCredentialsAreSettings() {
        // A second simulator runs beside the fixture's one, on its own address and with its own
        // account settings.
        PanelSim::Options o;
        o.username = QStringLiteral("tester");
        o.password = QStringLiteral("another secret");
        PanelSim other(o);
        QVERIFY(other.start());
        SimClient c(other.url());
        QCOMPARE(c.signIn(QStringLiteral("tester"), QStringLiteral("another secret")).status, 200);
        // The usual demo account must not exist beside the configured one. A fresh client is used
        // so that no earlier session plays a part.
        SimClient d(other.url());
        QCOMPARE(d.signIn(QStringLiteral("demo"), _sim->demoPassword()).status, 400);
    }
};

// No widgets are used, so a QCoreApplication is enough; its event loop still drives the timers and
// the network.
QTEST_GUILESS_MAIN(TstSimActions)
#include "tst_sim_actions.moc"
