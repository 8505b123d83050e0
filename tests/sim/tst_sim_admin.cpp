// The simulator's server administration as deployed panels answer it: the backup lock toggle and
// what it refuses, restores with and without the wipe (and a failed backup's restore), database
// password rotation, allocations (limit, notes, removal) and the docker image, each with its
// activity entry.

#include "sim_panel_fixture.h"

#include "state/panel_state.h"

using namespace sim_panel_test;

namespace {

// The short ids serve twice: as the server part of the request paths and as the key for
// _sim->server(). The two backup ids below are full uuids, because the backup routes take them in
// that form.
const QString kRust = QStringLiteral("8ce027fe");   // a ready "Pre-wipe" and a failed backup
const QString kModded = QStringLiteral("89854f25"); // an image set by an administrator
const char* kPreWipe = "9a1d3c5e-2f4b-4e6d-8c0a-1b3d5f7e9a2c";
const char* kFailed = "5e7a9c1b-3d5f-4a2c-9e4b-6d8f0a2c4e6a";

// Gives a path without host or trailing slash, so callers append parts that begin with their own
// slash, such as "/backups/" or "/activity".
QString base(const QString& server) {
    return QStringLiteral("/api/client/servers/") + server;
}

} // namespace

// Tests drive the panel over HTTP through the fixture's client and then look into _sim directly,
// so an answer can be checked against the state behind it. Qt Test runs init() and cleanup()
// around each data row, so start() and stop() also bracket every row.
class TstSimAdmin : public QObject, private SimPanelFixture {
    Q_OBJECT

    // An activity entry of the server, the newest first: event and properties.
    Json lastActivity(SimClient& c, const QString& server, std::size_t back = 0) {
        // The minus sign asks for descending time, so index 0 is the newest entry and back = 1 the
        // one before it. A log that is too short gives an empty object, which fails the caller's
        // comparison instead of reading past the end.
        const Json page = c.get(base(server) + "/activity?sort=-timestamp").json();
        if (!page.contains("data") || page["data"].size() <= back)
            return Json::object();
        // A reference into page, which lives until the return. Only event and properties are
        // copied out, so callers can compare a whole entry without knowing its time or other
        // attributes.
        const Json& a = page["data"][back]["attributes"];
        return Json{{"event", a["event"]}, {"properties", a["properties"]}};
    }

private Q_SLOTS:
    // When the start fails, the QVERIFY here makes Qt Test skip the test function, so no test runs
    // without its simulator.
    void init() { QVERIFY(start()); }
    void cleanup() { stop(); }

    // A toggle: each call flips it, the answer says the new state, and the log says which.
    void lockToggles() {
        SimClient& c = signedIn();
        const QString lock = base(kRust) + "/backups/" + kPreWipe + "/lock";
        // Relies on the seeded backup being unlocked: the first call must answer true and the
        // second false.
        SimReply r = c.post(lock, Json::object());
        QCOMPARE(r.status, 200);
        QCOMPARE_JSON(r.json()["attributes"]["is_locked"], true);
        // Compares the complete entry, so an additional property in the log would fail the test as
        // well as a missing one.
        QCOMPARE_JSON(lastActivity(c, kRust), (Json{{"event", "server:backup.lock"},
                                                    {"properties", {{"name", "Pre-wipe"}}}}));
        r = c.post(lock, Json::object());
        QCOMPARE_JSON(r.json()["attributes"]["is_locked"], false);
        QCOMPARE_JSON(lastActivity(c, kRust)["event"], "server:backup.unlock");
        QCOMPARE(c.post(base(kRust) + "/backups/nope/lock", Json::object()).status, 404);
    }

    // Locked and successful: refused. Locked and failed: it goes.
    void lockedDelete() {
        SimClient& c = signedIn();
        // Both backups get the lock first, so the two deletes below differ only in whether the
        // backup had succeeded.
        for (const char* uuid : {kPreWipe, kFailed})
            QCOMPARE(c.post(base(kRust) + "/backups/" + uuid + "/lock", Json::object()).status,
                     200);
        const SimReply refused = c.send("DELETE", base(kRust) + "/backups/" + kPreWipe);
        QCOMPARE(refused.status, 400);
        QCOMPARE(detail(refused), std::string("Cannot delete a backup that is marked as locked."));
        QCOMPARE(c.send("DELETE", base(kRust) + "/backups/" + kFailed).status, 204);
    }

    // The two columns are opposites: the extra file survives exactly when truncate is false.
    void restore_data() {
        QTest::addColumn<bool>("truncate");
        QTest::addColumn<bool>("extraKept"); // a file made after the backup
        QTest::newRow("files kept") << false << true;
        QTest::newRow("files deleted first") << true << false;
    }
    // The backup's files come back either way; only the wipe takes the others with it.
    void restore() {
        QFETCH(bool, truncate);
        QFETCH(bool, extraKept);
        // Set before the request, so that the restore ends well inside the default five seconds of
        // the QTRY_COMPARE below.
        _sim->timings().restoreMs = 50;
        SimClient& c = signedIn();
        const QString s = base(kRust);
        // This file is not part of the seeded backup, so a restore cannot bring it back; its
        // presence afterwards tells whether the wipe ran. %2F is the encoded slash of
        // "/after-backup.txt".
        c.send("POST", s + "/files/write?file=%2Fafter-backup.txt", "new", true, std::nullopt,
               "text/plain");
        QCOMPARE(c.post(s + "/backups/" + kPreWipe + "/restore", {{"truncate", truncate}}).status,
                 204);
        // The server's routes answer 409 until the node is done; then the log has both.
        QTRY_COMPARE(_sim->server(kRust)->restoring, false);
        // Index 1, because the completion is logged after the request and is therefore the newest
        // entry by now.
        QCOMPARE_JSON(lastActivity(c, kRust, 1),
                      (Json{{"event", "server:backup.restore"},
                            {"properties", {{"name", "Pre-wipe"}, {"truncate", truncate}}}}));
        QCOMPARE_JSON(lastActivity(c, kRust)["event"], "server:backup.restore-complete");
        // find() gives a null pointer for a missing path, so the comparison turns presence into
        // the bool that the row expects.
        QCOMPARE(_sim->server(kRust)->files.find(QStringLiteral("/after-backup.txt")) != nullptr,
                 extraKept);
        // In the row with the wipe, a tree that is not empty shows that the backup's files were
        // put back after the deletion.
        QVERIFY(!_sim->server(kRust)->files.snapshot()->children.empty());
    }

    void restoreRefusals_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        // The bodies are kept as raw JSON text because the type is what matters: "true" in quotes
        // is a string and is refused although it reads like a boolean.
        QTest::newRow("truncate as text") << QByteArray(R"({"truncate":"true"})") << 422
                                          << "The truncate field must be true or false.";
        QTest::newRow("truncate as a number not 0 or 1")
            << QByteArray(R"({"truncate":2})") << 422
            << "The truncate field must be true or false.";
    }
    void restoreRefusals() {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, message);
        SimClient& c = signedIn();
        const SimReply r = c.send("POST", base(kRust) + "/backups/" + kPreWipe + "/restore", body);
        QCOMPARE(r.status, status);
        QCOMPARE(QString::fromStdString(detail(r)), message);
        // A refused body must not have begun anything: the flag that marks a running restore is
        // still off.
        QVERIFY(!_sim->server(kRust)->restoring);
    }

    // The panel hands a failed backup to the node: with the wipe, the files are gone and the
    // restore fails all the same. This is why the client never offers it.
    void failedBackupRestore() {
        SimClient& c = signedIn();
        const SimReply r =
            c.post(base(kRust) + "/backups/" + kFailed + "/restore", {{"truncate", true}});
        // The 500 comes with an emptied file tree, so this failure is not a refusal up front; the
        // wipe has already taken effect when the answer arrives.
        QCOMPARE(r.status, 500);
        QVERIFY(_sim->server(kRust)->files.snapshot()->children.empty());
        // A running one is stopped by the panel itself.
        _sim->timings().backupMs = 600'000;
        // The throttle period and the limit are relaxed so that creating another backup is not
        // itself turned down. The duration of 600'000 ms, ten minutes, keeps that backup
        // unfinished while the restore is requested.
        _sim->state().backupThrottle().periodSeconds = 0;
        _sim->server(kRust)->backupLimit = 10;
        const SimReply made = c.post(base(kRust) + "/backups", {{"name", "now"}});
        const QString uuid = QString::fromStdString(made.json()["attributes"]["uuid"]);
        const SimReply running =
            c.post(base(kRust) + "/backups/" + uuid + "/restore", {{"truncate", false}});
        // The status tells the two cases apart: 400 for a backup still being made, 500 above for
        // the one that had failed.
        QCOMPARE(running.status, 400);
        QCOMPARE(detail(running),
                 std::string("This backup cannot be restored at this time: not completed or "
                             "failed."));
    }

    // A new password each time, in the answer, and the list then holds it.
    void rotatePassword() {
        SimClient& c = signedIn();
        const QString db = base(kSurvival) + "/databases";
        // Copied out before the request, since the rotation replaces the value held in the
        // server's record.
        const std::string before = _sim->server(kSurvival)->databases[0].password.toStdString();
        const SimReply r = c.post(db + "/Xy7kPq2R/rotate-password", Json::object());
        QCOMPARE(r.status, 200);
        const std::string after =
            r.json()["attributes"]["relationships"]["password"]["attributes"]["password"];
        QCOMPARE(after.size(), std::size_t(24));
        QVERIFY(after != before);
        // The password in the answer must be the one stored; otherwise a client would show a
        // password that the panel no longer holds.
        QCOMPARE(_sim->server(kSurvival)->databases[0].password.toStdString(), after);
        QCOMPARE_JSON(lastActivity(c, kSurvival),
                      (Json{{"event", "server:database.rotate-password"},
                            {"properties", {{"name", "s101_luckperms"}}}}));
        QCOMPARE(c.post(db + "/nope/rotate-password", Json::object()).status, 404);
    }

    // Up to the limit, on the primary's address, a port no server of the node holds.
    void addAllocation() {
        SimClient& c = signedIn();
        const QString list = base(kSurvival) + "/network/allocations";
        // Four leaves room for exactly one more: the first request below is granted and the second
        // meets the limit.
        _sim->server(kSurvival)->allocationLimit = 4;
        const SimReply made = c.post(list, Json::object());
        QCOMPARE(made.status, 200);
        const Json a = made.json()["attributes"];
        QCOMPARE_JSON(a["ip"], "203.0.113.10");
        QCOMPARE_JSON(a["is_default"], false);
        const int port = a["port"];
        QVERIFY(port >= 25500 && port <= 25700);
        QCOMPARE_JSON(
            lastActivity(c, kSurvival),
            (Json{{"event", "server:allocation.create"},
                  {"properties", {{"allocation", "203.0.113.10:" + std::to_string(port)}}}}));
        const SimReply full = c.post(list, Json::object());
        QCOMPARE(full.status, 400);
        QCOMPARE(detail(full), std::string("Cannot assign additional allocations to this server: "
                                           "limit has been reached."));
        // The limit is raised first, so that the next refusal can come only from the disabled
        // auto-allocation and not from the full list.
        _sim->server(kSurvival)->allocationLimit = 10;
        _sim->state().autoAllocation().enabled = false;
        const SimReply off = c.post(list, Json::object());
        QCOMPARE(off.status, 400);
        QCOMPARE(detail(off),
                 std::string("Server auto-allocation is not enabled for this instance."));
    }

    void notes() {
        SimClient& c = signedIn();
        // Allocation 1202 is the seeded one on port 25575 with the note "RCON"; the log entry
        // checked below depends on both values.
        const QString one = base(kSurvival) + "/network/allocations/1202";
        SimReply r = c.post(one, {{"notes", "Remote console"}});
        QCOMPARE(r.status, 200);
        QCOMPARE_JSON(r.json()["attributes"]["notes"], "Remote console");
        QCOMPARE_JSON(lastActivity(c, kSurvival), (Json{{"event", "server:allocation.notes"},
                                                        {"properties",
                                                         {{"allocation", "203.0.113.10:25575"},
                                                          {"old", "RCON"},
                                                          {"new", "Remote console"}}}}));
        // Null clears the note and comes back as JSON null, not as an empty string.
        r = c.post(one, {{"notes", nullptr}});
        QCOMPARE_JSON(r.json()["attributes"]["notes"], nullptr);
        // A note of 256 characters is too long and fails validation.
        r = c.post(one, {{"notes", std::string(256, 'x')}});
        QCOMPARE(r.status, 422);
    }

    void removeAllocation_data() {
        QTest::addColumn<int>("id");
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::newRow("another one") << 1203 << 5 << 204 << "";
        QTest::newRow("the primary one")
            << 1201 << 5 << 400 << "You cannot delete the primary allocation for this server.";
        // The same allocation as in the first row, so the limit of 0 alone turns the 204 into a
        // 400.
        QTest::newRow("no limit set")
            << 1203 << 0 << 400
            << "You cannot delete allocations for this server: no allocation limit is set.";
        // 1301 is not in this server's list, so the route answers as if it did not exist instead
        // of saying that it belongs elsewhere.
        QTest::newRow("another server's") << 1301 << 5 << 404
                                          << "The requested resource could not be found on the "
                                             "server.";
    }
    void removeAllocation() {
        QFETCH(int, id);
        QFETCH(int, limit);
        QFETCH(int, status);
        QFETCH(QString, message);
        SimClient& c = signedIn();
        _sim->server(kSurvival)->allocationLimit = limit;
        const SimReply r =
            c.send("DELETE", base(kSurvival) + "/network/allocations/" + QString::number(id));
        QCOMPARE(r.status, status);
        const auto& list = _sim->server(kSurvival)->allocations;
        const bool held = std::any_of(list.begin(), list.end(),
                                      [id](const sim::Allocation& a) { return a.id == id; });
        // Worked through: 1203 with 204 is gone, so false; 1201 with 400 stays, so true; 1301 with
        // 404 is false as well, because it was never in this server's list.
        QCOMPARE(held, status != 204 && id != 1301);
        if (status == 204) {
            QCOMPARE_JSON(lastActivity(c, kSurvival),
                          (Json{{"event", "server:allocation.delete"},
                                {"properties", {{"allocation", "203.0.113.10:8123"}}}}));
        } else {
            QCOMPARE(QString::fromStdString(detail(r)), message);
        }
    }

    void dockerImage_data() {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("image");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::newRow("one offered") << kSurvival << "ghcr.io/vantor/yolks:java_21" << 204 << "";
        QTest::newRow("not offered") << kSurvival << "ghcr.io/evil/miner:latest" << 422
                                     << "The selected docker image is invalid.";
        // This server fails with 400 and its own message, where an image that is not offered gives
        // 422.
        QTest::newRow("set by an administrator")
            << kModded << "ghcr.io/vantor/yolks:java_17" << 400
            << "This server's Docker image has been manually set by an administrator and cannot "
               "be updated.";
    }
    void dockerImage() {
        QFETCH(QString, server);
        QFETCH(QString, image);
        QFETCH(int, status);
        QFETCH(QString, message);
        SimClient& c = signedIn();
        const Json startup = c.get(base(server) + "/startup").json();
        QCOMPARE(startup["meta"]["docker_images"].size(), std::size_t(4));
        QCOMPARE_JSON(startup["meta"]["docker_images"]["Java 21"], "ghcr.io/vantor/yolks:java_21");
        // Read through the API before the change, because the log entry must name the old image
        // and a refusal must leave it in place.
        const std::string before = c.get(base(server)).json()["attributes"]["docker_image"];
        // send() gets the body as bytes, so the JSON is serialised here.
        const SimReply r =
            c.send("PUT", base(server) + "/settings/docker-image",
                   QByteArray::fromStdString(Json{{"docker_image", image.toStdString()}}.dump()));
        QCOMPARE(r.status, status);
        const std::string after = c.get(base(server)).json()["attributes"]["docker_image"];
        if (status == 204) {
            QCOMPARE(QString::fromStdString(after), image);
            QCOMPARE_JSON(lastActivity(c, server),
                          (Json{{"event", "server:startup.image"},
                                {"properties", {{"old", before}, {"new", after}}}}));
        } else {
            QCOMPARE(after, before);
            QCOMPARE(QString::fromStdString(detail(r)), message);
        }
    }
};

// Supplies main() and the application object. The moc file is included after it because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TstSimAdmin)
#include "tst_sim_admin.moc"
