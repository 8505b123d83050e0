// Every server and account operation on the wire (method, path, query, headers, body), the
// path and query escaping, and how each kind of operation reads its answer.

#include "await.h"
#include "fake_panel.h"
#include "profile.h"

#include "core/client.h"

#include <functional>
#include <memory>

using Call = std::function<void(VantorApi&)>;
// Makes the call type known to Qt's meta-type system, so that a data table can carry a client
// operation as a column value and QFETCH can give it back. A row is then a function to run, and
// one test body can serve a whole table.
Q_DECLARE_METATYPE(Call)

namespace {
// The id goes into the calls and kBase into the expected paths. kBase spells the same id out, so
// the two change together or the wire rows stop matching.
const QString kServer = QStringLiteral("abc123");
const QByteArray kBase = "/api/client/servers/abc123";
} // namespace

// One row per operation, then rows for values that must stay inside their path segment.
void addWireRows() {
    // QTest fills columns by position and checks the type but not the meaning. Six of these seven
    // hold a QByteArray, so two of them swapped, here or in the stream below, would still compile
    // and run. wire() fetches them by these names.
    QTest::addColumn<Call>("call");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("query");
    QTest::addColumn<QByteArray>("contentType"); // empty: no such header
    QTest::addColumn<QByteArray>("accept");
    QTest::addColumn<QByteArray>("body");

    // Stands for an empty query, header or body. A null QByteArray compares equal to an empty one,
    // so it matches whichever of the two the request holds.
    const QByteArray json = "application/json";
    const QByteArray none;
    // Puts a row into column order. The accept value comes last here, unlike in the table, so that
    // it can have a default; the two operations that read a file's raw text override it.
    auto row = [&](const char* name, Call call, QByteArray method, QByteArray path,
                   QByteArray query, QByteArray contentType, QByteArray body,
                   QByteArray accept = "application/json") {
        QTest::newRow(name) << call << method << path << query << contentType << accept << body;
    };
    // The lambdas take this by value because they run in wire(), after this function has returned.
    // A reference to the local would dangle by then.
    const QString s = kServer;

    row(
        "resources", [s](VantorApi& a) { await(a.resources(s)); }, "GET", kBase + "/resources",
        none, none, none);
    row(
        "power", [s](VantorApi& a) { await(a.power(s, "start")); }, "POST", kBase + "/power", none,
        json, R"({"signal":"start"})");
    // The quotes in the command have to be escaped for JSON: say "hi" travels with a backslash
    // before each quote, and the panel gets the original text back when it parses the body.
    row(
        "command", [s](VantorApi& a) { await(a.command(s, "say \"hi\"")); }, "POST",
        kBase + "/command", none, json, "{\"command\":\"say \\\"hi\\\"\"}");
    // Query values are written in form style: a slash becomes %2F and a space becomes a plus sign.
    // Path segments differ, as there a space becomes %20.
    row(
        "files", [s](VantorApi& a) { await(a.files(s, "/plugins/my dir")); }, "GET",
        kBase + "/files/list", "directory=%2Fplugins%2Fmy+dir", none, none);
    row(
        "files at the root", [s](VantorApi& a) { await(a.files(s, "/")); }, "GET",
        kBase + "/files/list", "directory=%2F", none, none);
    // The first letter is two bytes in UTF-8, C3 A4, and each is escaped by itself. A plus must
    // turn into %2B, since a bare one would be read as a space, and a bare & or # would end the
    // value early. The unreserved ~ - . _ stay as they are.
    row(
        "files, every kind of character",
        [s](VantorApi& a) { await(a.files(s, QString::fromUtf8("ä&=+~-._#?%"))); }, "GET",
        kBase + "/files/list", "directory=%C3%A4%26%3D%2B~-._%23%3F%25", none, none);
    row(
        "fileContents", [s](VantorApi& a) { await(a.fileContents(s, "/plugins/my file.yml")); },
        "GET", kBase + "/files/contents", "file=%2Fplugins%2Fmy+file.yml", none, none, "*/*");
    // The text is the whole body, as UTF-8 bytes with no JSON around it, and so the path has to
    // travel in the query.
    row(
        "writeFile", [s](VantorApi& a) { await(a.writeFile(s, "/a b.txt", "héllo\n")); }, "POST",
        kBase + "/files/write", "file=%2Fa+b.txt", "text/plain", "h\xc3\xa9llo\n");
    // Emptying a file is a real write: the request goes out with no body bytes and still carries
    // its content type.
    row(
        "writeFile empty", [s](VantorApi& a) { await(a.writeFile(s, "/e", "")); }, "POST",
        kBase + "/files/write", "file=%2Fe", "text/plain", "");
    // Names in a JSON body need no URL escaping, so "b c" keeps its space. They go beside the root
    // they are relative to, not joined to it.
    row(
        "deleteFiles",
        [s](VantorApi& a) {
            await(a.deleteFiles(s, "/", {"a", "b c"}));
        },
        "POST", kBase + "/files/delete", none, json, R"({"root":"/","files":["a","b c"]})");
    row(
        "mkdir", [s](VantorApi& a) { await(a.mkdir(s, "/x", "new")); }, "POST",
        kBase + "/files/create-folder", none, json, R"({"root":"/x","name":"new"})");
    row(
        "variables", [s](VantorApi& a) { await(a.variables(s)); }, "GET", kBase + "/startup", none,
        none, none);
    row(
        "setVariable", [s](VantorApi& a) { await(a.setVariable(s, "K", "v 1")); }, "PUT",
        kBase + "/startup/variable", none, json, R"({"key":"K","value":"v 1"})");
    // The list is read in pages, yet wire() expects a single request. Its answer names no page
    // count, and the client has to take that as the end instead of asking for page 2.
    row(
        "backups", [s](VantorApi& a) { await(a.backups(s)); }, "GET", kBase + "/backups",
        "per_page=50&page=1", none, none);
    // The caller gives a name alone; the client adds the lock flag and sends it as false.
    row(
        "createBackup", [s](VantorApi& a) { await(a.createBackup(s, "n")); }, "POST",
        kBase + "/backups", none, json, R"({"name":"n","is_locked":false})");
    row(
        "deleteBackup", [s](VantorApi& a) { await(a.deleteBackup(s, "9f1c-uuid")); }, "DELETE",
        kBase + "/backups/9f1c-uuid", none, none, none);
    // The flag is sent in both cases, so keeping the files is stated in the request and does not
    // rest on a default of the panel.
    row(
        "restoreBackup, files kept",
        [s](VantorApi& a) { await(a.restoreBackup(s, "9f1c-uuid", false)); }, "POST",
        kBase + "/backups/9f1c-uuid/restore", none, json, R"({"truncate":false})");
    row(
        "restoreBackup, files deleted first",
        [s](VantorApi& a) { await(a.restoreBackup(s, "9f1c-uuid", true)); }, "POST",
        kBase + "/backups/9f1c-uuid/restore", none, json, R"({"truncate":true})");
    row(
        "backup", [s](VantorApi& a) { await(a.backup(s, "9f1c-uuid")); }, "GET",
        kBase + "/backups/9f1c-uuid", none, none, none);
    // Slashes and the colon stay as they are, because the image is a JSON value here and not part
    // of the path.
    row(
        "setDockerImage", [s](VantorApi& a) { await(a.setDockerImage(s, "ghcr.io/x/java:21")); },
        "PUT", kBase + "/settings/docker-image", none, json,
        R"({"docker_image":"ghcr.io/x/java:21"})");
    row(
        "databases", [s](VantorApi& a) { await(a.databases(s)); }, "GET", kBase + "/databases",
        "include=password", none, none);
    // The caller names just the database and the client fills in the remote value. Its percent
    // sign is sent bare, since URL escaping has no place in a JSON body.
    row(
        "createDatabase", [s](VantorApi& a) { await(a.createDatabase(s, "db")); }, "POST",
        kBase + "/databases", none, json, R"({"database":"db","remote":"%"})");
    row(
        "deleteDatabase", [s](VantorApi& a) { await(a.deleteDatabase(s, "s7Ab")); }, "DELETE",
        kBase + "/databases/s7Ab", none, none, none);
    // A POST with nothing to say has no body and no Content-Type header at all, which wire()
    // checks as an empty list of values.
    row(
        "rotateDatabasePassword", [s](VantorApi& a) { await(a.rotateDatabasePassword(s, "s7Ab")); },
        "POST", kBase + "/databases/s7Ab/rotate-password", none, none, none);
    row(
        "allocations", [s](VantorApi& a) { await(a.allocations(s)); }, "GET",
        kBase + "/network/allocations", none, none, none);
    row(
        "setPrimary", [s](VantorApi& a) { await(a.setPrimary(s, 12)); }, "POST",
        kBase + "/network/allocations/12/primary", none, none, none);
    row(
        "createAllocation", [s](VantorApi& a) { await(a.createAllocation(s)); }, "POST",
        kBase + "/network/allocations", none, none, none);
    row(
        "setAllocationNotes", [s](VantorApi& a) { await(a.setAllocationNotes(s, 12, "Voice")); },
        "POST", kBase + "/network/allocations/12", none, json, R"({"notes":"Voice"})");
    // An empty note is sent as null and not as an empty string, so clearing a note differs on the
    // wire from setting one.
    row(
        "setAllocationNotes, cleared",
        [s](VantorApi& a) { await(a.setAllocationNotes(s, 12, "")); }, "POST",
        kBase + "/network/allocations/12", none, json, R"({"notes":null})");
    row(
        "deleteAllocation", [s](VantorApi& a) { await(a.deleteAllocation(s, 12)); }, "DELETE",
        kBase + "/network/allocations/12", none, none, none);
    // There is no path of its own for these details: the client reads the server's record and
    // takes them from it, as singleRecords() shows.
    row(
        "sftp", [s](VantorApi& a) { await(a.sftp(s)); }, "GET", kBase, none, none, none);
    row(
        "rename", [s](VantorApi& a) { await(a.rename(s, "N", "D")); }, "POST",
        kBase + "/settings/rename", none, json, R"({"name":"N","description":"D"})");
    row(
        "reinstall", [s](VantorApi& a) { await(a.reinstall(s)); }, "POST",
        kBase + "/settings/reinstall", none, none, none);
    row(
        "apiKeys", [](VantorApi& a) { await(a.apiKeys()); }, "GET", "/api/client/account/api-keys",
        none, none, none);
    // The empty address list is sent although the caller has no say in it.
    row(
        "createApiKey", [](VantorApi& a) { await(a.createApiKey("laptop")); }, "POST",
        "/api/client/account/api-keys", none, json, R"({"description":"laptop","allowed_ips":[]})");
    row(
        "deleteApiKey", [](VantorApi& a) { await(a.deleteApiKey("KEY1")); }, "DELETE",
        "/api/client/account/api-keys/KEY1", none, none, none);
    // The new password is sent twice, both times from the one argument, so the confirmation cannot
    // differ from it.
    row(
        "changePassword", [](VantorApi& a) { await(a.changePassword("old", "new")); }, "PUT",
        "/api/client/account/password", none, json,
        R"({"current_password":"old","password":"new","password_confirmation":"new"})");
    // The same request as fileContents for "/.env", down to the Accept header; what differs is how
    // a failure is treated, see envFromDotenvNeverFails().
    row(
        "envFromDotenv", [s](VantorApi& a) { await(a.envFromDotenv(s)); }, "GET",
        kBase + "/files/contents", "file=%2F.env", none, none, "*/*");
    row(
        "consoleCredentials", [s](VantorApi& a) { await(a.consoleCredentials(s)); }, "GET",
        kBase + "/websocket", none, none, none);
    row(
        "schedules", [s](VantorApi& a) { await(a.schedules(s)); }, "GET", kBase + "/schedules",
        none, none, none);
    // Every field every time, cron fields as texts and flags as booleans.
    row(
        "createSchedule",
        [s](VantorApi& a) {
            // The blanks around the minute and the hour are deliberate: " 0" and "4 " must arrive
            // as "0" and "4". The body is compared byte for byte, so the order of the keys counts
            // too.
            await(a.createSchedule(s, {"Nightly", {" 0", "4 ", "*", "*", "MON-FRI"}, true, false}));
        },
        "POST", kBase + "/schedules", none, json,
        R"({"name":"Nightly","minute":"0","hour":"4","day_of_month":"*","month":"*",)"
        R"("day_of_week":"MON-FRI","is_active":true,"only_when_online":false})");
    // Changes go by POST to the schedule itself, with the flags that stay the same.
    row(
        "updateSchedule",
        [s](VantorApi& a) {
            // Both flags are the reverse of those in the row above, so a pair that was swapped or
            // fixed to one value would show in at least one of the rows.
            await(a.updateSchedule(s, 7, {"N", {"*/5", "*", "1", "JAN", "*"}, false, true}));
        },
        "POST", kBase + "/schedules/7", none, json,
        R"({"name":"N","minute":"*/5","hour":"*","day_of_month":"1","month":"JAN",)"
        R"("day_of_week":"*","is_active":false,"only_when_online":true})");
    row(
        "deleteSchedule", [s](VantorApi& a) { await(a.deleteSchedule(s, 7)); }, "DELETE",
        kBase + "/schedules/7", none, none, none);
    row(
        "runSchedule", [s](VantorApi& a) { await(a.runSchedule(s, 7)); }, "POST",
        kBase + "/schedules/7/execute", none, none, none);
    row(
        "createTask at the end",
        [s](VantorApi& a) {
            // With the last member left empty there is no sequence_id key in the body, not even a
            // null one, and the panel puts the task at the end.
            await(a.createTask(s, 7, {"command", "say hi", 30, false, {}}));
        },
        "POST", kBase + "/schedules/7/tasks", none, json,
        R"({"action":"command","payload":"say hi","time_offset":30,"continue_on_failure":false})");
    row(
        "createTask in a place, offset held to the panel's",
        [s](VantorApi& a) {
            // The client lowers the offset before sending: 5000 goes in and 900 goes out. A given
            // place is sent as sequence_id.
            await(a.createTask(s, 7, {"backup", "", 5000, true, 1}));
        },
        "POST", kBase + "/schedules/7/tasks", none, json,
        R"({"action":"backup","payload":"","time_offset":900,"continue_on_failure":true,)"
        R"("sequence_id":1})");
    row(
        "updateTask",
        [s](VantorApi& a) {
            // The schedule's id comes first and the task's second. Different numbers, 7 and 12,
            // make an exchange of the two visible in the path.
            await(a.updateTask(s, 7, 12, {"power", "restart", 0, false, 2}));
        },
        "POST", kBase + "/schedules/7/tasks/12", none, json,
        R"({"action":"power","payload":"restart","time_offset":0,"continue_on_failure":false,)"
        R"("sequence_id":2})");
    row(
        "deleteTask", [s](VantorApi& a) { await(a.deleteTask(s, 7, 12)); }, "DELETE",
        kBase + "/schedules/7/tasks/12", none, none, none);
    // Newest first only when asked; the filter's comma means "either".
    row(
        "server activity", [s](VantorApi& a) { await(a.activity(s, 2, "power,backup")); }, "GET",
        kBase + "/activity",
        "sort=-timestamp&include=actor&per_page=50&page=2&filter[event]=power%2Cbackup", none,
        none);
    // An empty server id selects the account's own log, and an empty filter leaves the filter
    // parameter out altogether instead of sending it without a value.
    row(
        "account activity", [](VantorApi& a) { await(a.activity({}, 1, {})); }, "GET",
        "/api/client/account/activity", "sort=-timestamp&include=actor&per_page=50&page=1", none,
        none);

    // Values from outside stay inside their one path segment.
    row(
        "server with delimiters", [](VantorApi& a) { await(a.resources("a/b?c#d e")); }, "GET",
        "/api/client/servers/a%2Fb%3Fc%23d%20e/resources", none, none, none);
    // Dots are harmless within a longer value and pass through unescaped. A value is refused when
    // it consists of dots alone.
    row(
        "dots inside a value", [s](VantorApi& a) { await(a.deleteBackup(s, "a..b.c")); }, "DELETE",
        kBase + "/backups/a..b.c", none, none, none);
    // With its slashes as %2F this is one odd name below backups. Left bare, the two steps up
    // would lead from the backups to /api/client/servers/account.
    row(
        "backup climbing out", [s](VantorApi& a) { await(a.deleteBackup(s, "../../account")); },
        "DELETE", kBase + "/backups/..%2F..%2Faccount", none, none, none);
    // A bare question mark would end the path there, and the request would ask to delete key "k"
    // with a query of x=1.
    row(
        "key with a query", [](VantorApi& a) { await(a.deleteApiKey("k?x=1")); }, "DELETE",
        "/api/client/account/api-keys/k%3Fx%3D1", none, none, none);
    // Path segments are escaped byte by byte from UTF-8, as query values are: the accented letter
    // becomes %C3%A9.
    row(
        "database with unicode", [s](VantorApi& a) { await(a.deleteDatabase(s, "d\xc3\xa9")); },
        "DELETE", kBase + "/databases/d%C3%A9", none, none, none);
}

// Runs client operations against a fake panel that records requests. A test signs in through
// client() first and sets its answers afterwards, so that they cannot get in the way of the
// sign-in; it then makes the call and looks at the recorded request, the result or the failure.
class TestOperations : public QObject {
    Q_OBJECT

    std::unique_ptr<IsolatedProfile> profile;

    // A signed-in client: the session cookies and the anti-forgery cookie are in place.
    std::unique_ptr<VantorApi> client(FakePanel& panel) {
        // The panel has to be able to serve a session before the client asks for one, so this
        // comes ahead of init() and csrf().
        panel.serveSession();
        auto api = std::make_unique<VantorApi>(panel.url());
        await(api->init());
        await(api->csrf());
        // Drops the sign-in's own requests from the record. Without this the count of one in
        // wire() and the empty list in the refusal test would both be wrong.
        panel.layer.clearRequests();
        return api;
    }

private Q_SLOTS:
    // One profile lasts for the whole run of the class, and init() clears it between tests.
    void initTestCase() { profile = std::make_unique<IsolatedProfile>(); }
    // QTest runs this before each data row as well as before each plain test, so nothing that one
    // row leaves in the profile reaches the next.
    void init() { profile->wipe(); }

    void wire_data() { addWireRows(); }
    // Runs one row's call on a signed-in client and compares the recorded request with the row.
    // The result of the call is not examined, but a call that throws fails the row.
    void wire() {
        QFETCH(Call, call);
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, query);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, accept);
        QFETCH(QByteArray, body);

        FakePanel panel;
        auto api = client(panel);
        // Replaces the sign-in answers with one reply for any path, so a wrong path shows up in
        // the comparison below and not as a 404. An empty record is enough for the rows to be read
        // without an error.
        panel.layer.setHandler([](const SimRequest&) {
            return SimResponse::json(200, {{"attributes", Json::object()}});
        });
        call(*api);

        // Shows that the operation makes no extra trip, such as a new token or a second page. It
        // also guards first(), which needs a list that is not empty: a failed QCOMPARE leaves the
        // function.
        QCOMPARE(panel.requests().size(), 1);
        const SimRequest request = panel.requests().first();
        QCOMPARE(request.method, method);
        // The path is compared as sent. Once decoded, %2F and a real slash would look alike and
        // the escaping rows would prove nothing.
        QCOMPARE(request.rawPath, path);
        QCOMPARE(request.rawQuery, query);
        // Comparing all values of a header catches one sent twice as well as one left out. An
        // empty column demands that the header is absent.
        QCOMPARE(request.headerValues("Content-Type"),
                 contentType.isEmpty() ? QList<QByteArray>() : QList<QByteArray>{contentType});
        QCOMPARE(request.headerValues("Accept"), QList<QByteArray>{accept});
        QCOMPARE(request.headerValues("X-Requested-With"), QList<QByteArray>{"XMLHttpRequest"});
        // The token is expected on reads as well as on writes, with its = and + unescaped.
        QCOMPARE(request.headerValues("X-XSRF-TOKEN"), QList<QByteArray>{"abc=def+ghi"});
        QCOMPARE(request.cookies.value("vantor_session"), QByteArray("s1"));
        QCOMPARE(request.body, body);
    }

    // Values that escaping cannot keep in place. Dots have no escaped form that means something
    // else, so backup ".." would turn /backups/.. into the server itself, and a DELETE would be
    // aimed at that. An empty value would leave its segment out.
    void valuesThatWouldLeaveTheirSegmentAreRefused_data() {
        QTest::addColumn<Call>("call");
        const QString s = kServer;
        QTest::newRow("server ..") << Call([](VantorApi& a) { await(a.resources("..")); });
        QTest::newRow("server .") << Call([](VantorApi& a) { await(a.sftp(".")); });
        QTest::newRow("server empty") << Call([](VantorApi& a) { await(a.reinstall("")); });
        QTest::newRow("backup ..") << Call([s](VantorApi& a) { await(a.deleteBackup(s, "..")); });
        QTest::newRow("backup empty")
            << Call([s](VantorApi& a) { await(a.restoreBackup(s, "", false)); });
        QTest::newRow("backup lock ..")
            << Call([s](VantorApi& a) { await(a.setBackupLocked(s, "..", true)); });
        QTest::newRow("database rotate ..")
            << Call([s](VantorApi& a) { await(a.rotateDatabasePassword(s, "..")); });
        // Three dots have no special meaning in a URL, but the client's rule covers any value made
        // of dots alone.
        QTest::newRow("database ...")
            << Call([s](VantorApi& a) { await(a.deleteDatabase(s, "...")); });
        QTest::newRow("key ..") << Call([](VantorApi& a) { await(a.deleteApiKey("..")); });
        // Opening a console is refused as early as the rest, before a request for its credentials
        // goes out.
        QTest::newRow("console ..") << Call([](VantorApi& a) { await(a.console("..")); });
    }
    void valuesThatWouldLeaveTheirSegmentAreRefused() {
        QFETCH(Call, call);
        FakePanel panel;
        auto api = client(panel);
        try {
            call(*api);
            QFAIL("the call went through");
        } catch (const PanelError& e) {
            // The wording tells this refusal from an error that the panel might have answered
            // with.
            QVERIFY(e.message().contains("cannot be used"));
        }
        // The refusal has to come before the network: an error raised after sending would be too
        // late for a delete.
        QVERIFY(panel.requests().isEmpty());
    }

    // ---- reading answers ----

    void fileContents_data() {
        QTest::addColumn<SimResponse>("answer");
        QTest::addColumn<QString>("text");    // the result
        QTest::addColumn<QString>("failure"); // or the panel's message
        // Both texts are empty here. An empty failure means success, so this row expects an empty
        // string as the result and no error.
        QTest::newRow("empty file") << SimResponse::empty(200) << ""
                                    << "";
        // The content type must not make the client parse the body. Parsing and writing it out
        // again could change the spacing, which is part of the file.
        QTest::newRow("JSON stays text")
            << SimResponse::text(200, R"({"a": [1, 2]})", "application/json") << R"({"a": [1, 2]})"
            << "";
        QTest::newRow("broken JSON is still a file")
            << SimResponse::text(200, "{nope", "application/json") << "{nope"
            << "";
        // Bytes are decoded as UTF-8 and the CRLF line end is kept, so that saving the text again
        // does not alter the file.
        QTest::newRow("utf-8 text") << SimResponse::text(200, "motd=h\xc3\xa9llo\r\n")
                                    << QString::fromUtf8("motd=héllo\r\n") << "";
        // The message shown is the detail of the first entry in the errors list, not its code.
        QTest::newRow("missing file")
            << SimResponse::json(
                   404, {{"errors", {{{"code", "NotFound"}, {"detail", "File not found."}}}}})
            << ""
            << "File not found.";
        // With no JSON to take a message from, the status is all the text there is, and the HTML
        // stays out of it.
        QTest::newRow("error that is not JSON") << SimResponse::text(403, "<html>") << ""
                                                << "HTTP 403";
    }
    void fileContents() {
        QFETCH(SimResponse, answer);
        QFETCH(QString, text);
        QFETCH(QString, failure);
        FakePanel panel;
        auto api = client(panel);
        panel.on("GET", kBase + "/files/contents", answer);
        if (failure.isEmpty()) {
            QCOMPARE(await(api->fileContents(kServer, "/f")), text);
        } else {
            // An HTTP refusal below 500 counts as the panel's own answer, hence "panel"; 5xx
            // answers are "transport", see serverErrorsSayThePanelsText().
            const Failure got = failureOf(api->fileContents(kServer, "/f"));
            QCOMPARE(got.type, QString("panel"));
            QCOMPARE(got.text, failure);
        }
    }

    void envFromDotenvNeverFails_data() {
        QTest::addColumn<SimResponse>("answer");
        QTest::addColumn<int>("pairs");
        // Two pairs from three lines: the comment is skipped, A is 1, and B loses its export
        // prefix and its quotes.
        QTest::newRow("file") << SimResponse::text(200, "# c\nA=1\nexport B=\"x y\"\n") << 2;
        QTest::newRow("no file") << SimResponse::json(404, {{"message", "nope"}}) << 0;
        QTest::newRow("server error") << SimResponse::empty(500) << 0;
        QTest::newRow("dropped") << SimResponse::drop() << 0;
    }
    void envFromDotenvNeverFails() {
        QFETCH(SimResponse, answer);
        QFETCH(int, pairs);
        FakePanel panel;
        auto api = client(panel);
        panel.on("GET", kBase + "/files/contents", answer);
        // await() would throw if the operation failed, so getting past this line is half of the
        // test. The missing file, the server error and the dropped connection all give an empty
        // map.
        const EnvMap env = await(api->envFromDotenv(kServer));
        QCOMPARE(env.size(), pairs);
        if (pairs == 2) {
            QCOMPARE(env.value("B"), std::optional<QString>("x y"));
        }
    }

    void singleRecords() {
        FakePanel panel;
        auto api = client(panel);
        // The state stands beside the resources object while memory and processor use are inside
        // it, so the client reads from two levels.
        panel.on("GET", kBase + "/resources",
                 SimResponse::json(
                     200, {{"attributes",
                            {{"current_state", "running"},
                             {"resources", {{"memory_bytes", 2048}, {"cpu_absolute", 12.5}}}}}}));
        panel.on(
            "GET", kBase,
            SimResponse::json(
                200, {{"attributes", {{"sftp_details", {{"ip", "1.2.3.4"}, {"port", 2022}}}}}}));
        // The answer leaves out the key's token. Reading must still succeed, and the token is then
        // no value, not an empty string.
        panel.on(
            "POST", "/api/client/account/api-keys",
            SimResponse::json(201, {{"attributes", {{"identifier", "K1"}, {"description", "d"}}}}));

        const VantorResources resources = await(api->resources(kServer));
        QCOMPARE(resources.state(), QString("running"));
        QCOMPARE(resources.memoryBytes(), 2048);
        QCOMPARE(resources.cpu(), 12.5);
        const VantorSftp sftp = await(api->sftp(kServer));
        QCOMPARE(sftp.ip(), QString("1.2.3.4"));
        QCOMPARE(sftp.port(), 2022);
        const VantorApiKey key = await(api->createApiKey("d"));
        QCOMPARE(key.identifier(), QString("K1"));
        QVERIFY(!key.token().has_value());
    }

    // Backups come page by page, in the panel's order, until the last page it names.
    void listsKeepThePanelsOrderAndFailOnNonObjects() {
        FakePanel panel;
        auto api = client(panel);
        // Answers for whichever page is asked for, with ids that fall within a page: page 2 gives
        // b2-2, then b2-1. A client that sorted the list would show itself.
        panel.on("GET", kBase + "/backups", [](const SimRequest& request) {
            const QString page = request.queryValue(QStringLiteral("page")).value_or(QString());
            const std::string a = "b" + page.toStdString() + "-2";
            const std::string b = "b" + page.toStdString() + "-1";
            return SimResponse::json(
                200,
                {{"data", {{{"attributes", {{"uuid", a}}}}, {{"attributes", {{"uuid", b}}}}}},
                 {"meta", {{"pagination", {{"current_page", page.toInt()}, {"total_pages", 3}}}}}});
        });
        const auto backups = await(api->backups(kServer));
        QStringList uuids;
        for (const VantorBackup& backup : backups)
            uuids << backup.uuid();
        QCOMPARE(uuids, (QStringList{"b1-2", "b1-1", "b2-2", "b2-1", "b3-2", "b3-1"}));
        QStringList queries;
        for (const SimRequest& request : panel.requests())
            queries << QString::fromLatin1(request.rawQuery);
        // Three queries and no page=4: the client stops at total_pages and does not go on until a
        // page comes back empty.
        QCOMPARE(queries,
                 (QStringList{"per_page=50&page=1", "per_page=50&page=2", "per_page=50&page=3"}));

        // An entry that is a bare string and not an object fails the whole list. Its failure has a
        // type of its own, neither "panel" nor "transport".
        panel.on("GET", kBase + "/files/list", SimResponse::json(200, {{"data", {"a.txt"}}}));
        QCOMPARE(failureOf(api->files(kServer, "/")).type, QString("type"));
    }

    void actions_data() {
        QTest::addColumn<SimResponse>("answer");
        QTest::addColumn<QString>("failure");
        QTest::newRow("204") << SimResponse::empty(204) << "";
        // An action has no result to read, so a success status settles it whatever the body holds.
        // Parsing it would turn a finished action into an error.
        QTest::newRow("success with a body that is not JSON")
            << SimResponse::text(200, "<html>ok</html>") << "";
        QTest::newRow("success with a list body") << SimResponse::json(200, {1, 2}) << "";
        QTest::newRow("conflict") << SimResponse::json(
                                         409, {{"errors", {{{"detail", "Server is busy."}}}}})
                                  << "Server is busy.";
        // A 304 is no error status by itself, but it is no 2xx either, so the action must not pass
        // as done.
        QTest::newRow("redirect that is not followed") << SimResponse::empty(304) << "HTTP 304";
    }
    void actions() {
        QFETCH(SimResponse, answer);
        QFETCH(QString, failure);
        FakePanel panel;
        auto api = client(panel);
        panel.on("POST", kBase + "/power", answer);
        // failureOf() gives type "none" and an empty text when nothing went wrong, which lets one
        // comparison serve both outcomes.
        const Failure got = failureOf(api->power(kServer, "kill"));
        QCOMPARE(got.text, failure);
        QCOMPARE(got.type, failure.isEmpty() ? QString("none") : QString("panel"));
    }

    // A 5xx stays a transport failure, but one whose body is the panel's error says the panel's
    // own words rather than the network stack's; any other body keeps the stack's text.
    void serverErrorsSayThePanelsText_data() {
        QTest::addColumn<SimResponse>("answer");
        QTest::addColumn<QString>("text"); // empty: the network stack's text, not the body
        const auto panelError = [](int status, const char* detail) {
            return SimResponse::json(status, {{"errors",
                                               {{{"code", "HttpException"},
                                                 {"status", std::to_string(status)},
                                                 {"detail", detail}}}}});
        };
        QTest::newRow("502 offline server")
            << panelError(502, "Server must be online in order to send commands.")
            << "Server must be online in order to send commands.";
        QTest::newRow("504 node unreachable")
            << panelError(504, "Could not establish a connection to the machine running this "
                               "server. Please try again.")
            << "Could not establish a connection to the machine running this server. Please try "
               "again.";
        // Without an errors list, the client falls back to the message at the top of the body.
        QTest::newRow("500 with message")
            << SimResponse::json(500, {{"message", "Server Error"}}) << "Server Error";
        QTest::newRow("502 from a proxy, in HTML")
            << SimResponse::text(502, "<html>bad gateway</html>", "text/html") << "";
        QTest::newRow("500 empty") << SimResponse::empty(500) << "";
    }
    void serverErrorsSayThePanelsText() {
        QFETCH(SimResponse, answer);
        QFETCH(QString, text);
        FakePanel panel;
        auto api = client(panel);
        panel.on("POST", kBase + "/command", answer);
        const Failure got = failureOf(api->command(kServer, "list"));
        // The type stays the same even when the panel's words are used, so callers can go on
        // telling a failing server from a refusal.
        QCOMPARE(got.type, QString("transport"));
        // The stack's wording can change with Qt, so the test asks only that there is some text
        // and that no part of the HTML got into it.
        if (text.isEmpty()) {
            QVERIFY(!got.text.isEmpty());
            QVERIFY(!got.text.contains("html"));
        } else {
            QCOMPARE(got.text, text);
        }
    }
};

// Gives the tests a QCoreApplication without a display. The generated .moc has to be included
// below because the Q_OBJECT class is declared in a source file.
QTEST_GUILESS_MAIN(TestOperations)
#include "tst_client_operations.moc"
