// The simulator's HTTP side: the session rules, the panel's envelopes, lists and pages, files and
// error forms. Driven over real HTTP with a bare client.

#include "sim_panel_fixture.h"

#include <set>

using namespace sim_panel_test;

// Sends real HTTP requests to a running simulator and checks the status, headers, cookies and JSON
// that come back. init() and cleanup() put the fixture's start() and stop() around each test
// function and data row. Requests go out through _client, and signedIn() hands back a client for
// the cases that need a session. Several tests change the simulator directly through _sim, such as
// its clock, page size or sessions, and then observe the effect over HTTP. Table-driven cases keep
// their inputs and expected answers in the matching _data() function.
class TstSimPanel : public QObject, private SimPanelFixture {
    Q_OBJECT

private Q_SLOTS:
    void init() { QVERIFY(start()); }
    void cleanup() { stop(); }

    void csrfCookieIsPercentEncodedAndSessionCookieHttpOnly() {
        const SimReply r = _client->get(QStringLiteral("/sanctum/csrf-cookie"));
        QCOMPARE(r.status, 204);
        QByteArray xsrf, session;
        // The whole cookie string is kept, not just its value, because the attributes checked
        // below are part of it.
        for (const QByteArray& c : r.setCookies) {
            if (c.startsWith("XSRF-TOKEN=")) {
                xsrf = c;
            } else if (c.startsWith("vantor_session=")) {
                session = c;
            }
        }
        // This also catches a missing cookie: an empty string would fail here, while it would pass
        // the "no httponly" check that follows.
        QVERIFY2(xsrf.contains("%3D"), xsrf.constData());
        QVERIFY(!xsrf.toLower().contains("httponly"));
        // Cookie attribute names are case-insensitive, so the comparison is made in lower case.
        const QByteArray lower = session.toLower();
        QVERIFY2(lower.contains("; httponly") && lower.contains("samesite=lax") &&
                     lower.contains("max-age="),
                 session.constData());
        // The stored value is the encoded one; the header must carry the decoded token.
        const QByteArray raw = _client->rawXsrfCookie();
        QVERIFY(raw.contains("%3D"));
        QVERIFY(QByteArray::fromPercentEncoding(raw).endsWith("="));
    }

    void antiForgeryHeader_data() {
        QTest::addColumn<int>("mode"); // 0 none, 1 decoded, 2 raw cookie value, 3 other
        QTest::addColumn<int>("status");
        QTest::newRow("no header") << 0 << 419;
        QTest::newRow("decoded cookie") << 1 << 200;
        QTest::newRow("still percent-encoded") << 2 << 419;
        QTest::newRow("another token") << 3 << 419;
    }
    void antiForgeryHeader() {
        QFETCH(int, mode);
        QFETCH(int, status);
        // Fetched in all four modes, so that the 419 rows differ from the 200 row by the header
        // alone and not by a missing session.
        _client->get(QStringLiteral("/sanctum/csrf-cookie"));
        // Left unset for modes 0 and 1. `mode != 0` in the send() call tells them apart: mode 0
        // sends no header, and mode 1 leaves the token to the client.
        std::optional<QByteArray> value;
        if (mode == 2) {
            value = _client->rawXsrfCookie();
        } else if (mode == 3) {
            // A fixed value that was not taken from the cookie just fetched.
            value = QByteArray("bm90IHRoZSB0b2tlbg==");
        }
        const Json body{{"user", "demo"}, {"password", _sim->demoPassword().toStdString()}};
        const SimReply r = _client->send("POST", QStringLiteral("/auth/login"),
                                         QByteArray::fromStdString(body.dump()), mode != 0, value);
        QCOMPARE(r.status, status);
        if (status == 419) {
            QCOMPARE(detail(r), std::string("CSRF token mismatch."));
            QCOMPARE_JSON(r.json()["errors"][0]["code"], "HttpException");
            // The error entry repeats the status as a string, "419", although the HTTP status is
            // compared as a number above.
            QCOMPARE_JSON(r.json()["errors"][0]["status"], "419");
        }
    }

    void signedOutRequestsAre401_data() {
        QTest::addColumn<QString>("path");
        QTest::newRow("server list") << QStringLiteral("/api/client");
        QTest::newRow("account") << QStringLiteral("/api/client/account");
        QTest::newRow("resources") << QStringLiteral("/api/client/servers/4680d0e6/resources");
    }
    void signedOutRequestsAre401() {
        QFETCH(QString, path);
        // No sign-in happens before this request, so the same 401 form is expected whichever path
        // the row names.
        const SimReply r = _client->get(path);
        QCOMPARE(r.status, 401);
        QCOMPARE(detail(r), std::string("Unauthenticated."));
        QCOMPARE_JSON(r.json()["errors"][0]["code"], "AuthenticationException");
    }

    void signIn_data() {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("status");
        // A null password stands for the demo account's real one, which signIn() fills in.
        QTest::newRow("user name") << QStringLiteral("demo") << QString() << 200;
        QTest::newRow("e-mail address")
            << QStringLiteral("demo@vantorhosting.com") << QString() << 200;
        QTest::newRow("e-mail in capitals")
            << QStringLiteral("DEMO@vantorhosting.com") << QString() << 200;
        QTest::newRow("wrong password") << QStringLiteral("demo") << QStringLiteral("nope") << 400;
        // Sent with the demo password, so the name alone is wrong. The expected answer is the same
        // as for a wrong password, which keeps the two cases indistinguishable to a client.
        QTest::newRow("unknown user") << QStringLiteral("nobody") << QString() << 400;
    }
    void signIn() {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(int, status);
        const SimReply r =
            _client->signIn(user, password.isNull() ? _sim->demoPassword() : password);
        QCOMPARE(r.status, status);
        const Json j = r.json();
        if (status == 200) {
            QCOMPARE_JSON(j["data"]["complete"], true);
            QCOMPARE_JSON(j["data"]["intended"], "/");
            QCOMPARE_JSON(j["data"]["user"]["email"], "demo@vantorhosting.com");
            // The sign-in answer alone does not prove a session; a request that needs one does.
            // The failing rows make the opposite check below.
            QCOMPARE(_client->get(QStringLiteral("/api/client")).status, 200);
        } else {
            QCOMPARE_JSON(j["errors"][0]["code"], "DisplayException");
            QCOMPARE(detail(r),
                     std::string("No account matching those credentials could be found."));
            QCOMPARE(_client->get(QStringLiteral("/api/client")).status, 401);
        }
    }

    void signInMovesTheSessionAndSignOutEndsIt() {
        // Provides a session cookie from before the sign-in, so there is an earlier value to
        // compare with the one that follows.
        _client->get(QStringLiteral("/sanctum/csrf-cookie"));
        const QByteArray before = _client->sessionCookie();
        signedIn();
        const QByteArray during = _client->sessionCookie();
        QVERIFY(!during.isEmpty() && during != before);
        QCOMPARE(_client->send("POST", QStringLiteral("/auth/logout")).status, 204);
        QCOMPARE(_client->get(QStringLiteral("/api/client/account")).status, 401);
        // A copy of the old cookie is refused too.
        SimClient stale(_sim->url());
        stale.nam().cookieJar()->setCookiesFromUrl({QNetworkCookie("vantor_session", during)},
                                                   _sim->url());
        QCOMPARE(stale.get(QStringLiteral("/api/client/account")).status, 401);
    }

    void aForgottenSessionIsRefused() {
        signedIn();
        // The session is removed on the simulator's side while the client keeps its cookie, so the
        // next request presents a cookie that no longer stands for anything.
        _sim->sessions().forgetAccount(_sim->state().demoAccount()->id);
        QCOMPARE(_client->get(QStringLiteral("/api/client")).status, 401);
    }

    void serverListEnvelope() {
        const Json j = signedIn().get(QStringLiteral("/api/client")).json();
        QCOMPARE_JSON(j["object"], "list");
        QCOMPARE(j["data"].size(), std::size_t(12));
        const Json& page = j["meta"]["pagination"];
        QCOMPARE_JSON(page["total"], 12);
        QCOMPARE_JSON(page["count"], 12);
        QCOMPARE_JSON(page["current_page"], 1);
        QCOMPARE_JSON(page["total_pages"], 1);
        // Sets drop duplicates: 12 entries in `ids` mean that all identifiers differ, and the size
        // of `nodes` counts the distinct nodes in use.
        std::set<std::string> nodes, ids;
        for (const Json& s : j["data"]) {
            QCOMPARE_JSON(s["object"], "server");
            const Json& a = s["attributes"];
            QCOMPARE(a["identifier"].get<std::string>().size(), std::size_t(8));
            QVERIFY(a["limits"]["memory"].is_number_integer());
            QVERIFY(a["limits"]["memory"].get<int>() > 0);
            nodes.insert(a["node"].get<std::string>());
            ids.insert(a["identifier"].get<std::string>());
        }
        QCOMPARE(ids.size(), std::size_t(12));
        QVERIFY(nodes.size() >= 3);
    }

    void serverListPages() {
        // Twelve servers at five a page make pages of 5, 5 and 2, hence three pages in total and
        // two entries on page 3.
        _sim->setServerPageSize(5);
        SimClient& c = signedIn();
        const Json first = c.get(QStringLiteral("/api/client")).json();
        QCOMPARE(first["data"].size(), std::size_t(5));
        QCOMPARE_JSON(first["meta"]["pagination"]["total"], 12);
        QCOMPARE_JSON(first["meta"]["pagination"]["total_pages"], 3);
        // Comparing just the end leaves out the scheme, host and port in front of the path.
        QVERIFY(QString::fromStdString(first["meta"]["pagination"]["links"]["next"])
                    .endsWith(QStringLiteral("/api/client?page=2")));
        const Json last = c.get(QStringLiteral("/api/client?page=3")).json();
        QCOMPARE(last["data"].size(), std::size_t(2));
    }

    void thousandsOfServers() {
        _sim->setServerCount(2000); // the page grows to hold them
        const Json j = signedIn().get(QStringLiteral("/api/client")).json();
        QCOMPARE(j["data"].size(), std::size_t(2000));
        std::set<std::string> ids;
        for (const Json& s : j["data"]) {
            ids.insert(s["attributes"]["identifier"].get<std::string>());
        }
        // As many distinct identifiers as servers, so copies do not share the identifier of the
        // server they were made from.
        QCOMPARE(ids.size(), std::size_t(2000));
        // A copy answers like a seeded server, with its own files.
        const std::string copy = j["data"][1999]["attributes"]["identifier"];
        // arg() replaces the lowest-numbered marker, here %1, and leaves the "%2" of "%2F" alone.
        // A second arg() call on this string would overwrite that part and break the encoded
        // slash.
        const SimReply r =
            _client->get(QStringLiteral("/api/client/servers/%1/files/list?directory=%2F")
                             .arg(QString::fromStdString(copy)));
        QCOMPARE(r.status, 200);
        QVERIFY(!r.json()["data"].empty());
        // The count can also shrink while a client is signed in; the same session then sees the
        // shorter list.
        _sim->setServerCount(4);
        QCOMPARE(_client->get(QStringLiteral("/api/client")).json()["data"].size(), std::size_t(4));
    }

    void envelopes_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("object"); // of the record, or of each element of a list
        QTest::addColumn<bool>("list");
        const QString s = QStringLiteral("/api/client/servers/4680d0e6");
        QTest::newRow("account") << QStringLiteral("/api/client/account") << "user" << false;
        QTest::newRow("server") << s << "server" << false;
        QTest::newRow("resources") << s + "/resources"
                                   << "stats" << false;
        QTest::newRow("files") << s + "/files/list?directory=%2F"
                               << "file_object" << true;
        QTest::newRow("startup") << s + "/startup"
                                 << "egg_variable" << true;
        QTest::newRow("backups") << s + "/backups"
                                 << "backup" << true;
        QTest::newRow("databases") << s + "/databases"
                                   << "server_database" << true;
        QTest::newRow("allocations") << s + "/network/allocations"
                                     << "allocation" << true;
        QTest::newRow("api keys") << QStringLiteral("/api/client/account/api-keys") << "api_key"
                                  << true;
    }
    void envelopes() {
        QFETCH(QString, path);
        QFETCH(QString, object);
        QFETCH(bool, list);
        const SimReply r = signedIn().get(path);
        QCOMPARE(r.status, 200);
        QVERIFY(r.contentType.startsWith("application/json"));
        const Json j = r.json();
        // A single record carries "object" and "attributes" at the top. A list puts them on the
        // elements of "data" and names itself "list", so the two shapes are checked separately.
        if (!list) {
            QCOMPARE_JSON(j["object"], object.toStdString());
            QVERIFY(j["attributes"].is_object());
            return;
        }
        QCOMPARE_JSON(j["object"], "list");
        // Without this an empty list would pass, because the loop below would have nothing to
        // check.
        QVERIFY(!j["data"].empty());
        for (const Json& e : j["data"]) {
            QCOMPARE_JSON(e["object"], object.toStdString());
            QVERIFY(e["attributes"].is_object());
        }
    }

    void oneAllocationIsPrimary() {
        SimClient& c = signedIn();
        const QString path = QStringLiteral("/api/client/servers/4680d0e6/network/allocations");
        // Reads the list anew on each call and gathers the ids of all primary allocations.
        // Comparing with a one-element vector therefore checks both which one is primary and that
        // there is no second.
        auto primaries = [&]() {
            std::vector<int> ids;
            const Json list = c.get(path).json();
            for (const Json& a : list["data"]) {
                // Comparing with a JSON boolean means that a number or string in this field does
                // not count as primary.
                if (a["attributes"]["is_default"] == Json(true)) {
                    ids.push_back(a["attributes"]["id"].get<int>());
                }
            }
            return ids;
        };
        QCOMPARE(primaries(), std::vector<int>{1201});
        const SimReply r = c.send("POST", path + "/1203/primary");
        QCOMPARE(r.status, 200);
        QCOMPARE_JSON(r.json()["attributes"]["is_default"], true);
        // The POST answer describes the new primary alone; the fresh list shows that 1201 has lost
        // the mark.
        QCOMPARE(primaries(), std::vector<int>{1203});
        // An id that does not belong to the server's allocations is a 404.
        QCOMPARE(c.send("POST", path + "/9999/primary").status, 404);
    }

    void databasePasswordOnlyWhenIncluded_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("password");
        QTest::newRow("include=password") << QStringLiteral("?include=password") << true;
        QTest::newRow("no include") << QString() << false;
        QTest::newRow("include of something else") << QStringLiteral("?include=other") << false;
    }
    void databasePasswordOnlyWhenIncluded() {
        QFETCH(QString, query);
        QFETCH(bool, password);
        const Json j =
            signedIn().get(QStringLiteral("/api/client/servers/4680d0e6/databases") + query).json();
        const Json& first = j["data"][0]["attributes"];
        QCOMPARE_JSON(first["host"]["port"], 3306);
        // The comparison works in both directions: "relationships" must be there when the password
        // was asked for and absent otherwise, including when some other include is named.
        QCOMPARE(first.contains("relationships"), password);
        if (password) {
            QCOMPARE_JSON(first["relationships"]["password"]["attributes"]["password"],
                          "G7!qz2Lw^pR8@vN4");
        }
    }

    void websocketCredentials() {
        const SimReply r = signedIn().get(QStringLiteral("/api/client/servers/4680d0e6/websocket"));
        QCOMPARE(r.status, 200);
        const Json j = r.json();
        // Unlike the records in envelopes(), this answer keeps its fields directly under "data",
        // with no "attributes" around them.
        QVERIFY(!j.contains("attributes") && !j["data"].contains("attributes"));
        QVERIFY(!j["data"]["token"].get<std::string>().empty());
        const QUrl socket(QString::fromStdString(j["data"]["socket"]));
        QCOMPARE(socket.scheme(), QStringLiteral("ws"));
        QCOMPARE(socket.host(), QStringLiteral("127.0.0.1"));
        QCOMPARE(socket.port(), _sim->socketUrl().port());
        // The request names the server by its short identifier, while the socket path has to carry
        // the full UUID.
        QCOMPARE(socket.path(),
                 QStringLiteral("/api/servers/4680d0e6-ea25-4e47-8b4c-33d9f8261af3/ws"));
    }

    // The usage answer comes from the panel's 20 s cache: a state change is seen only once the
    // cache has aged, as deployed panels serve it.
    void usageIsCachedFor20s() {
        const QString path = QStringLiteral("/api/client/servers/4680d0e6/resources");
        const auto stateRead = [&] {
            return signedIn().get(path).json()["attributes"]["current_state"].get<std::string>();
        };
        sim::Server& server = *_sim->server(QStringLiteral("4680d0e6"));
        sim::transition(_sim->state(), server, sim::PowerState::Running);
        // This first read fills the cache, and the ages below count from here. The state has to be
        // Running before it, or the later Offline change would have nothing to contrast with.
        const std::string before = stateRead();
        QCOMPARE(before, "running");
        sim::transition(_sim->state(), server, sim::PowerState::Offline);
        // At age 0 the cached answer still says "running", although the server has already gone
        // offline.
        QCOMPARE(stateRead(), before);
        // The clock moves in milliseconds: 19,000 puts the entry at 19 s, still valid, and another
        // 1,000 puts it at exactly 20 s, where it must be read afresh.
        _sim->advanceClock(19'000);
        QCOMPARE(stateRead(), before);
        _sim->advanceClock(1'000);
        QCOMPARE(stateRead(), "offline");
    }

    void fileContents_data() {
        QTest::addColumn<QString>("file"); // the query value as the client encodes it
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("start"); // of the body, or of the error's detail
        QTest::newRow(".env") << "%2F.env" << 200 << QByteArray("# Values for the Variables");
        // In a query value "+" stands for a space and %2F for a slash, so this asks for
        // "/plugins/my plugin notes.txt".
        QTest::newRow("name with spaces") << "%2Fplugins%2Fmy+plugin+notes.txt" << 200
                                          << QByteArray("A file whose name has spaces");
        // An empty expected start also demands an empty body; see the extra check in
        // fileContents().
        QTest::newRow("empty file") << "%2Fempty.txt" << 200 << QByteArray();
        QTest::newRow("JSON stays text") << "%2Fops.json" << 200 << QByteArray("[\n  {");
        // The hex escape ends before 'P', which is not a hex digit, so the literal is the byte
        // 0x89 followed by "PNG".
        QTest::newRow("binary") << "%2Fserver-icon.png" << 200 << QByteArray("\x89PNG");
        QTest::newRow("missing") << "%2Fnope.txt" << 404
                                 << QByteArray("The requested file or directory could not be");
        QTest::newRow("a folder") << "%2Fplugins" << 400
                                  << QByteArray("Cannot perform that action: file is a directory");
        // Decodes to "/../../etc/passwd" and is expected to answer like a file that does not
        // exist.
        QTest::newRow("outside the root")
            << "%2F..%2F..%2Fetc%2Fpasswd" << 404 << QByteArray("The requested file or directory");
        QTest::newRow("too large for the editor")
            << "%2Fpaper.jar" << 400 << QByteArray("The file you are attempting");
    }
    void fileContents() {
        QFETCH(QString, file);
        QFETCH(int, status);
        QFETCH(QByteArray, start);
        const SimReply r = signedIn().get(
            QStringLiteral("/api/client/servers/4680d0e6/files/contents?file=") + file);
        QCOMPARE(r.status, status);
        if (status == 200) {
            // The same type for all readable files, including the JSON and the PNG rows.
            QCOMPARE(r.contentType, QByteArray("text/plain"));
            QVERIFY2(r.body.startsWith(start), r.body.left(60).constData());
            // startsWith() is true for an empty prefix whatever the body holds, so the empty-file
            // row needs a check of its own.
            if (start.isEmpty()) {
                QVERIFY(r.body.isEmpty());
            }
        } else {
            QVERIFY2(QByteArray::fromStdString(detail(r)).startsWith(start), detail(r).c_str());
        }
    }

    void writeListAndDelete() {
        SimClient& c = signedIn();
        const QString s = QStringLiteral("/api/client/servers/4680d0e6");
        // "/new dir" has not been created at this point, so the write has to make the folder along
        // with the file.
        QCOMPARE(c.send("POST", s + "/files/write?file=%2Fnew+dir%2Fa+b.txt", "hello\n", true,
                        std::nullopt, "text/plain")
                     .status,
                 204);
        QCOMPARE(c.get(s + "/files/contents?file=%2Fnew+dir%2Fa+b.txt").body,
                 QByteArray("hello\n"));
        // An empty body is a valid write: it creates an empty file and answers 204 like the one
        // above.
        QCOMPARE(c.send("POST", s + "/files/write?file=%2Fempty-now.txt", {}, true, std::nullopt,
                        "text/plain")
                     .status,
                 204);
        QCOMPARE(c.get(s + "/files/contents?file=%2Fempty-now.txt").body, QByteArray());
        // The JSON body carries the folder name with a plain space; the encoded form belongs to
        // query values.
        QCOMPARE(c.post(s + "/files/create-folder", {{"root", "/new dir"}, {"name", "sub"}}).status,
                 204);
        const Json listing = c.get(s + "/files/list?directory=%2Fnew+dir").json();
        QCOMPARE(listing["data"].size(), std::size_t(2));
        // Listings come in no promised order: entries are found by name.
        const bool subFirst = listing["data"][0]["attributes"]["name"] == "sub";
        const Json& sub = listing["data"][subFirst ? 0 : 1]["attributes"];
        const Json& file = listing["data"][subFirst ? 1 : 0]["attributes"];
        QCOMPARE_JSON(sub["name"], "sub");
        QCOMPARE_JSON(sub["is_file"], false);
        // "hello\n" is six bytes: the line feed counts and is stored as sent.
        QCOMPARE_JSON(file["size"], 6);
        // The names are relative to "root", and one request removes a file and a folder together.
        QCOMPARE(c.post(s + "/files/delete", {{"root", "/new dir"}, {"files", {"a b.txt", "sub"}}})
                     .status,
                 204);
        // The emptied folder still exists and lists nothing, in contrast to the next line, where a
        // folder that was never made is a 404.
        QVERIFY(c.get(s + "/files/list?directory=%2Fnew+dir").json()["data"].empty());
        QCOMPARE(c.get(s + "/files/list?directory=%2Fno-such-dir").status, 404);
    }

    void percentEncodedSegmentsAreDecoded() {
        SimClient& c = signedIn();
        // "4" and "6" written as %34 and %36: the same server.
        QCOMPARE(c.get(QStringLiteral("/api/client/servers/%34%36%38%30d0e6/resources")).status,
                 200);
        const QString uuid = QStringLiteral("3b9e2d77-1c4a-4f8e-b0d2-6a7e5c1f9e08");
        QCOMPARE(c.send("DELETE", QStringLiteral("/api/client/servers/4680d0e6/backups/") +
                                      QString::fromLatin1(QUrl::toPercentEncoding(uuid, {}, "-")))
                     .status,
                 204);
        // The 204 alone would not show that the backup is gone; the list with one entry left does.
        QCOMPARE(
            c.get(QStringLiteral("/api/client/servers/4680d0e6/backups")).json()["data"].size(),
            std::size_t(1));
    }

    void errorForms_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        // Names the shape of the error body, which decides where errorForms() looks for `text`.
        QTest::addColumn<QString>("form"); // errors-list, errors-object, message
        QTest::addColumn<QString>("text"); // the first detail, first field message, or message
        const QString s = QStringLiteral("/api/client/servers/4680d0e6");
        QTest::newRow("validation")
            << QByteArray("PUT") << s + "/startup/variable"
            << QByteArray(R"({"key":"MAX_PLAYERS","value":"lots"})") << 422 << "errors-object"
            << "The Max Players field must be an integer.";
        QTest::newRow("read-only variable")
            << QByteArray("PUT") << s + "/startup/variable"
            << QByteArray(R"({"key":"SERVER_PORT","value":"1"})") << 400 << "errors-list"
            << "The environment variable you are trying to edit is read-only.";
        QTest::newRow("locked backup")
            << QByteArray("DELETE") << s + "/backups/0c4f5e1a-7d38-4b2e-9a61-5f0e3c9d1b27"
            << QByteArray() << 400 << "errors-list"
            << "Cannot delete a backup that is marked as locked.";
        QTest::newRow("unknown server")
            << QByteArray("GET") << "/api/client/servers/ffffffff" << QByteArray() << 404
            << "errors-list"
            << "The requested resource could not be found on the server.";
        // A wrong method is answered in the "message" form, and the text names the route without
        // its leading slash as well as the method that would work.
        QTest::newRow("wrong method")
            << QByteArray("GET") << "/auth/logout" << QByteArray() << 405 << "message"
            << "The GET method is not supported for route auth/logout. "
               "Supported methods: POST.";
        QTest::newRow("wrong current password")
            << QByteArray("PUT") << "/api/client/account/password"
            << QByteArray(
                   R"({"current_password":"x","password":"abcdefgh","password_confirmation":"abcdefgh"})")
            << 400 << "errors-list"
            << "The password provided was invalid for this account.";
    }
    void errorForms() {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, form);
        QFETCH(QString, text);
        // Signed in first, so the row's own error is reached and not the 401 for a missing
        // session.
        const SimReply r = signedIn().send(method, path, body);
        QCOMPARE(r.status, status);
        const Json j = r.json();
        std::string got;
        if (form == QLatin1String("errors-list")) {
            got = detail(r);
            // The entry's status is a string and must agree with the HTTP status of the answer.
            QCOMPARE_JSON(j["errors"][0]["status"], std::to_string(status));
        } else if (form == QLatin1String("errors-object")) {
            QVERIFY(j["errors"].is_object());
            // Here "errors" maps field names to lists of messages; this takes the first message of
            // the first field. For the validation row that is the message about Max Players.
            got = j["errors"].begin().value()[0];
        } else {
            // This form has no "errors" at all, just a "message" at the top level, so a client has
            // to look in both places.
            QVERIFY(!j.contains("errors"));
            got = j["message"];
        }
        QCOMPARE(QString::fromStdString(got), text);
    }
};

QTEST_GUILESS_MAIN(TstSimPanel)
#include "tst_sim_panel.moc"
