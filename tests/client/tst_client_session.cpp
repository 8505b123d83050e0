// The session on the wire: sign-in, registration, sign-out and restore against a scripted fake
// panel; the reading rules of every answer; the cookie store on disk; transport failures.

#include "await.h"
#include "fake_panel.h"
#include "profile.h"

#include "core/answer.h"
#include "core/client.h"
#include "core/cookie_jar.h"
#include "core/secret_store.h"
#include "core/session_cookies.h"

#include <QDir>
#include <QFile>
#include <QNetworkCookie>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>

using namespace std::chrono_literals;

// Qt Test keeps table cells as QVariant, so SimResponse has to be a known metatype before
// addColumn<SimResponse>() and QFETCH can carry it.
Q_DECLARE_METATYPE(SimResponse)

class TestSession : public QObject {
    Q_OBJECT

    std::unique_ptr<IsolatedProfile> profile;

    // Awaits init() before handing the client over. "Signed out" means that no login() has run
    // yet: a cookie file already on disk is still picked up, so a test that wants a stored session
    // must write the file before calling this. The client talks to panel.url(), so declare the
    // panel first and let it outlive the client.
    std::unique_ptr<VantorApi> signedOutClient(FakePanel& panel) {
        auto api = std::make_unique<VantorApi>(panel.url());
        await(api->init());
        return api;
    }

    // A session cookie for the fake panel's address, as a sign-in leaves it on disk.
    static constexpr const char* kStoredSession =
        "vantor-cookies 1\nvantor_session=s1; domain=127.0.0.1; path=/\n";

    // A file that cannot be opened and an empty one both come back as an empty array, so a caller
    // cannot tell the two apart.
    static QByteArray readCookieFile(const IsolatedProfile& profile) {
        QFile file(profile.cookieFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // QVERIFY needs a function returning void and leaves just this helper when it fails, not the
    // test that called it. The QFile closes at the end of the scope, so the content is on disk
    // before a client created afterwards reads it.
    static void writeCookieFile(const IsolatedProfile& profile, const QByteArray& content) {
        QDir().mkpath(profile.cookieFolder());
        QFile file(profile.cookieFile());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }

private Q_SLOTS:
    // One profile serves the whole run. It is made here rather than in a constructor, so that it
    // exists before the first init() uses it.
    void initTestCase() { profile = std::make_unique<IsolatedProfile>(); }
    // Qt Test calls init() before each data row as well as before each test, so no row starts with
    // the cookies of the row before it.
    void init() { profile->wipe(); }

    // ---- sign-in ----

    void signInRoad_data() {
        // Both 200 and 204 count as a finished sign-in; the body of the 200 plays no part in what
        // the test expects afterwards.
        QTest::addColumn<SimResponse>("answer");
        QTest::newRow("200 with a body")
            << SimResponse::json(200, {{"data", {{"complete", true}}}});
        QTest::newRow("204 without a body") << SimResponse::empty(204);
    }
    void signInRoad() {
        QFETCH(SimResponse, answer);
        FakePanel panel;
        panel.serveSession();
        panel.on("POST", "/auth/login", answer);
        auto api = signedOutClient(panel);

        // The password holds a space and a double quote, so the body check below also covers JSON
        // escaping.
        await(api->login(QStringLiteral("ada"), QStringLiteral("pa ss\"word")));

        // The order matters: the first request brings the token that the login must send, and the
        // account is read with the session the login set up. Comparing the full list also shows
        // that init() sends nothing by itself.
        QCOMPARE(panel.paths(), (QList<QByteArray>{"GET /sanctum/csrf-cookie", "POST /auth/login",
                                                   "GET /api/client/account"}));
        const SimRequest post = panel.requestsTo("/auth/login").first();
        // Compared byte by byte, so compact spacing and the order of the keys are part of what is
        // fixed here.
        QCOMPARE(post.body, QByteArray("{\"user\":\"ada\",\"password\":\"pa ss\\\"word\"}"));
        QCOMPARE(post.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(post.header("Accept"), QByteArray("application/json"));
        QCOMPARE(post.header("X-Requested-With"), QByteArray("XMLHttpRequest"));
        // The cookie goes back as stored; the header carries it decoded, "+" untouched.
        QCOMPARE(post.cookies.value("XSRF-TOKEN"), QByteArray("abc%3Ddef+ghi"));
        QCOMPARE(post.cookies.value("vantor_session"), QByteArray("s1"));
        // The whole list of values is compared, so a header sent twice would fail too. The "%3D"
        // of the cookie has become "=".
        QCOMPARE(post.headerValues("X-XSRF-TOKEN"), QList<QByteArray>{"abc=def+ghi"});
        QCOMPARE(api->email(), QString("ada@example.com"));
        QVERIFY(api->account().has_value());
        QCOMPARE(api->account()->username(), QString("ada"));
    }

    void signInFailures_data() {
        QTest::addColumn<SimResponse>("answer");
        QTest::addColumn<QString>("message");
        // 201 lies in the success range, yet a login accepts it no more than a 4xx. The body holds
        // neither errors nor a message, so the text falls back to the status.
        QTest::newRow("201 is not a sign-in")
            << SimResponse::json(201, {{"ok", true}}) << "HTTP 201";
        QTest::newRow("422 without a message") << SimResponse::json(422, {{"x", 1}}) << "HTTP 422";
        // Here "errors" is an object keyed by field. The first text of the field's list is
        // reported and the second, "b", is dropped.
        QTest::newRow("422 field errors")
            << SimResponse::json(422,
                                 {{"errors", {{"user", {"The user field is required.", "b"}}}}})
            << "The user field is required.";
        QTest::newRow("419 empty") << SimResponse::empty(419) << "HTTP 419";
        // The extra pair of braces makes "errors" a list holding one object, the other shape an
        // error answer can take.
        QTest::newRow("403 detail")
            << SimResponse::json(403, {{"errors", {{{"detail", "Locked."}}}}}) << "Locked.";
    }
    void signInFailures() {
        QFETCH(SimResponse, answer);
        QFETCH(QString, message);
        FakePanel panel;
        panel.serveSession();
        panel.on("POST", "/auth/login", answer);
        auto api = signedOutClient(panel);

        const Failure failure = failureOf(api->login("ada", "secret"));
        // "panel" marks a refusal the panel itself answered, as against "transport" for failed
        // exchanges and "type" for data of the wrong shape.
        QCOMPARE(failure.type, QString("panel"));
        QCOMPARE(failure.text, message);
        // A refused login must stop there: the account is not asked for, and the client still has
        // no email.
        QVERIFY(panel.requestsTo("/api/client/account").isEmpty());
        QCOMPARE(api->email(), QString());
    }

    // The second login is accepted, but its account answer has a text where an object belongs. The
    // failure has to surface before the stored account is touched, so the account must be read
    // completely before it replaces the old one.
    void signInWhoseAccountFailsKeepsEarlierAccount() {
        FakePanel panel;
        panel.serveSession();
        panel.on("POST", "/auth/login", SimResponse::empty(204));
        auto api = signedOutClient(panel);
        await(api->login("ada", "secret"));
        QCOMPARE(api->email(), QString("ada@example.com"));

        panel.on("GET", "/api/client/account",
                 SimResponse::json(200, {{"attributes", "not an object"}}));
        QCOMPARE(failureOf(api->login("ada", "secret")).type, QString("type"));
        QCOMPARE(api->email(), QString("ada@example.com"));
    }

    void registrationSignsInWithTheEmail() {
        FakePanel panel;
        panel.serveSession();
        // Registration accepts a 201, unlike the login in signInFailures().
        panel.on("POST", "/auth/register", SimResponse::json(201, {{"ok", true}}));
        panel.on("POST", "/auth/login", SimResponse::empty(204));
        auto api = signedOutClient(panel);

        await(api->register_("ada@example.com", "Ada", "Lovelace", "pw", "ada"));

        // The token request runs once before each POST: register_() ends by going through the same
        // three steps as login().
        QCOMPARE(panel.paths(),
                 (QList<QByteArray>{"GET /sanctum/csrf-cookie", "POST /auth/register",
                                    "GET /sanctum/csrf-cookie", "POST /auth/login",
                                    "GET /api/client/account"}));
        // Each name goes out under two keys, name_first and first_name, name_last and last_name,
        // and the password is repeated as its own confirmation. The raw strings join into one
        // line, so key order counts here too.
        QCOMPARE(panel.requestsTo("/auth/register").first().body,
                 QByteArray(R"({"name_first":"Ada","name_last":"Lovelace","first_name":"Ada",)"
                            R"("last_name":"Lovelace","username":"ada","email":"ada@example.com",)"
                            R"("password":"pw","password_confirmation":"pw"})"));
        // The sign-in uses the email address, not the username "ada" that was also given.
        QCOMPARE(panel.requestsTo("/auth/login").first().body,
                 QByteArray(R"({"user":"ada@example.com","password":"pw"})"));
        QCOMPARE(api->email(), QString("ada@example.com"));
    }

    void failedRegistrationDoesNotSignIn() {
        FakePanel panel;
        panel.serveSession();
        // The field holds a plain text instead of a list, and it is reported as it stands.
        panel.on(
            "POST", "/auth/register",
            SimResponse::json(422, {{"errors", {{"email", "The email has already been taken."}}}}));
        auto api = signedOutClient(panel);
        const Failure failure = failureOf(api->register_("a@b.c", "A", "B", "pw", "ab"));
        QCOMPARE(failure.type, QString("panel"));
        QCOMPARE(failure.text, QString("The email has already been taken."));
        // register_() must fail at the refusal; going on to the login would replace the useful
        // message with one about wrong credentials.
        QVERIFY(panel.requestsTo("/auth/login").isEmpty());
    }

    // ---- sign-out and restore ----

    void logoutNeverFailsAndForgetsTheLocalSession_data() {
        // The rows run from a normal answer to a connection closed without one. logout() must
        // finish without a failure in all four.
        QTest::addColumn<SimResponse>("answer");
        QTest::newRow("204") << SimResponse::empty(204);
        QTest::newRow("419") << SimResponse::json(419, {{"message", "CSRF token mismatch."}});
        QTest::newRow("500") << SimResponse::empty(500);
        QTest::newRow("dropped") << SimResponse::drop();
    }
    void logoutNeverFailsAndForgetsTheLocalSession() {
        QFETCH(SimResponse, answer);
        FakePanel panel;
        panel.serveSession();
        panel.on("POST", "/auth/login", SimResponse::empty(204));
        panel.on("POST", "/auth/logout", answer);
        auto api = signedOutClient(panel);
        await(api->login("ada", "secret"));

        await(api->logout());
        QCOMPARE(api->email(), QString());
        QVERIFY(!api->account().has_value());
        // Takes the first match, as a request whose connection was dropped may have been sent
        // again.
        const SimRequest logout = panel.requestsTo("/auth/logout").first();
        // The POST has no body and so announces no content type, but it still needs the
        // anti-forgery header.
        QVERIFY(logout.body.isEmpty());
        QVERIFY(!logout.hasHeader("Content-Type"));
        QCOMPARE(logout.header("X-XSRF-TOKEN"), QByteArray("abc=def+ghi"));
        // Whatever the panel said, nothing is left that could sign the next start back in.
        QVERIFY(api->cookieStore() != nullptr);
        // The store itself stays in place after logout(); it just holds no cookie for this panel's
        // address.
        QCOMPARE(api->cookieStore()->cookiesForUrl(panel.url()).size(), 0);
        QFile file(api->cookieStore()->filePath());
        // There is no flush() before this read: by the time logout() finishes, the file on disk
        // must already be without the token. Opening for reading also fails if the file is
        // missing, so it has to exist.
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(!file.readAll().contains("XSRF-TOKEN"));
    }

    void restore_data() {
        QTest::addColumn<SimResponse>("account");
        QTest::addColumn<bool>("restored");
        QTest::newRow("accepted") << SimResponse::json(
                                         200, {{"attributes", {{"email", "ada@example.com"}}}})
                                  << true;
        // The account fields may stand at the top level instead of under "attributes"; both shapes
        // restore the session.
        QTest::newRow("flat account")
            << SimResponse::json(200, {{"email", "ada@example.com"}}) << true;
        // A well-formed answer with an empty email does not count as signed in.
        QTest::newRow("empty email")
            << SimResponse::json(200, {{"attributes", {{"email", ""}}}}) << false;
        QTest::newRow("refused") << SimResponse::json(401, {{"message", "Unauthenticated."}})
                                 << false;
        QTest::newRow("server error") << SimResponse::empty(502) << false;
        // The braces give the list [1,2] where an object is expected. In login() a wrong shape is
        // a "type" failure; restore() turns it into false.
        QTest::newRow("malformed") << SimResponse::json(200, {{"attributes", {1, 2}}}) << false;
        QTest::newRow("broken JSON")
            << SimResponse::text(200, "{\"attributes\":", "application/json") << false;
        QTest::newRow("dropped") << SimResponse::drop() << false;
    }
    void restore() {
        QFETCH(SimResponse, account);
        QFETCH(bool, restored);
        // Written before the client exists, because the stored cookies are needed by the time
        // restore() runs and init() comes first.
        writeCookieFile(*profile, kStoredSession);
        FakePanel panel;
        panel.serveSession();
        panel.on("GET", "/api/client/account", account);
        auto api = signedOutClient(panel);
        // Refusals, server errors, broken data and lost connections all have to end as false. A
        // failure escaping restore() would end the test here.
        QCOMPARE(await(api->restore()), restored);
        // The HTTP layer may resend a request whose kept-alive connection closed unanswered.
        const QList<QByteArray> paths = panel.paths();
        QVERIFY(paths.size() >= 2);
        QCOMPARE(paths.first(), QByteArray("GET /sanctum/csrf-cookie"));
        for (qsizetype i = 1; i < paths.size(); ++i) {
            QCOMPARE(paths[i], QByteArray("GET /api/client/account"));
        }
    }

    // Without a cookie for this panel there is no session to bring back: the start asks the
    // panel nothing. A cookie of another site changes nothing.
    void restoreWithNothingStoredAsksNothing_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::newRow("no file") << QByteArray();
        QTest::newRow("no cookies") << QByteArray("vantor-cookies 1\n");
        QTest::newRow("another site's cookie")
            << QByteArray("vantor-cookies 1\nvantor_session=s1; domain=panel.example.com; "
                          "path=/\n");
    }
    void restoreWithNothingStoredAsksNothing() {
        QFETCH(QByteArray, file);
        // An empty array stands for "no file at all", so nothing is written; an existing but empty
        // file is a row of damagedCookieFileMeansSignedOut().
        if (!file.isEmpty())
            writeCookieFile(*profile, file);
        FakePanel panel;
        panel.serveSession();
        auto api = signedOutClient(panel);
        QVERIFY(!await(api->restore()));
        // Not even the CSRF cookie is requested: the decision is made from the stored cookies
        // alone.
        QCOMPARE(panel.paths(), QList<QByteArray>{});
        QCOMPARE(api->email(), QString());
        // Having nothing to restore is the normal first start, so there is no notice to show.
        QCOMPARE(api->restoreNotice(), QString());
    }

    // A credential store that looks usable until its first read fails, as the system's does on
    // a desktop without a Secret Service: the session stays in the file, for this start and the
    // next.
    void failingCredentialStoreLeavesTheCookieFile() {
        // persistent() answers true until the first read(), which switches it to false and returns
        // nothing. A client that asks once and then trusts the answer would take the empty read
        // for "no session", or move the cookies into a store whose write() fails.
        struct FailingStore : SecretStore {
            bool working = true;
            bool persistent() const override { return working; }
            QCoro::Task<std::optional<QString>> read(QString) override {
                working = false;
                co_return std::nullopt;
            }
            QCoro::Task<bool> write(QString, QString) override { co_return false; }
            QCoro::Task<> remove(QString) override { co_return; }
        };
        writeCookieFile(*profile, kStoredSession);
        FakePanel panel;
        panel.serveSession();
        // The second round shows that the first left the file usable. Each round makes a new
        // FailingStore, so persistent() starts out true again.
        for (int start = 0; start < 2; ++start) {
            // The panel is shared by both rounds; without clearing, first() below would look at a
            // request of the earlier start.
            panel.layer.clearRequests();
            VantorApi api(panel.url());
            // The store has to be in place before init(), so that init() already meets its failing
            // read.
            api.setSecretStore(std::make_shared<FailingStore>());
            await(api.init());
            // Checked before restore(), so init() alone must not have removed the file.
            QVERIFY(QFile::exists(profile->cookieFile()));
            QVERIFY(await(api.restore()));
            // The session cookie must already be on the first request of the start, not just on
            // the account request that follows.
            QCOMPARE(
                panel.requestsTo("/sanctum/csrf-cookie").first().cookies.value("vantor_session"),
                QByteArray("s1"));
            // Pushes pending changes to disk, so the read below sees what the next start would
            // find.
            api.cookieStore()->flush();
            QVERIFY(readCookieFile(*profile).contains("vantor_session=s1"));
        }
    }

    // The session is stored, but the first step of restore() loses its connection. That too is a
    // plain false, not a failure.
    void restoreWhenCsrfFailsIsFalse() {
        writeCookieFile(*profile, kStoredSession);
        FakePanel panel;
        panel.on("GET", "/sanctum/csrf-cookie", SimResponse::drop());
        auto api = signedOutClient(panel);
        QCOMPARE(await(api->restore()), false);
    }

    // csrf() finishes normally on 419 and on 404, since a refusal there does not stop the steps
    // that follow. The count of 2 shows that each call sends a request of its own and no earlier
    // result is reused.
    void csrfAcceptsAnyStatusBelow500() {
        FakePanel panel;
        panel.on("GET", "/sanctum/csrf-cookie", SimResponse::json(419, {{"message", "x"}}));
        auto api = signedOutClient(panel);
        await(api->csrf());
        panel.on("GET", "/sanctum/csrf-cookie", SimResponse::empty(404));
        await(api->csrf());
        QCOMPARE(panel.requests().size(), 2);
    }

    // ---- the cookie store ----

    void cookiesSurviveANewClient() {
        FakePanel panel;
        panel.serveSession("kept");
        panel.on("POST", "/auth/login", SimResponse::empty(204));
        {
            // The client is destroyed at the end of this block without an explicit flush(), so the
            // cookies must have reached the file by then.
            auto api = signedOutClient(panel);
            await(api->login("ada", "secret"));
        }
        // Nothing readable but by the owner.
        const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                            QFileDevice::ExeGroup | QFileDevice::ReadOther |
                            QFileDevice::WriteOther | QFileDevice::ExeOther;
        // The owner's read bit is checked separately, since a file with no permissions at all
        // would pass the check on the other bits.
        QVERIFY(QFile::permissions(profile->cookieFile()) & QFileDevice::ReadOwner);
        QCOMPARE(QFile::permissions(profile->cookieFile()) & others, QFileDevice::Permissions());
        QCOMPARE(QFile::permissions(profile->cookieFolder()) & others, QFileDevice::Permissions());

        panel.layer.clearRequests();
        // With no Set-Cookie in this answer, the session value "kept" and the token checked below
        // can come from nowhere but the file.
        panel.on("GET", "/sanctum/csrf-cookie", SimResponse::empty(204)); // sets nothing now
        auto restored = signedOutClient(panel);
        QVERIFY(await(restored->restore()));
        const SimRequest account = panel.requestsTo("/api/client/account").first();
        QCOMPARE(account.cookies.value("vantor_session"), QByteArray("kept"));
        QCOMPARE(account.header("X-XSRF-TOKEN"), QByteArray("abc=def+ghi"));
        QCOMPARE(restored->email(), QString("ada@example.com"));
    }

    void expiredCookiesAreNotSent() {
        const QByteArray past = "Wed, 01 Jan 2020 00:00:00 GMT";
        const QByteArray future = "Fri, 01 Jan 2100 00:00:00 GMT";
        // Three cases in one file: "old" has expired, "vantor_session" has no expiry date, and
        // "later" is valid until 2100. Only the first may be dropped on loading.
        writeCookieFile(*profile, "vantor-cookies 1\n"
                                  "old=1; expires=" +
                                      past +
                                      "; domain=127.0.0.1; path=/\n"
                                      "vantor_session=s1; domain=127.0.0.1; path=/\n"
                                      "later=2; expires=" +
                                      future + "; domain=127.0.0.1; path=/\n");
        FakePanel panel;
        panel.serveSession();
        // Max-Age=0 tells the client to delete the cookie at once, even though its stored date is
        // still far ahead.
        panel.on("GET", "/sanctum/csrf-cookie",
                 SimResponse::empty(204).withHeader("Set-Cookie", "later=; Max-Age=0; Path=/"));
        auto api = signedOutClient(panel);
        QVERIFY(await(api->restore()));
        const SimRequest csrf = panel.requestsTo("/sanctum/csrf-cookie").first();
        // "later" still goes out here, because the answer to this very request is what expires it.
        QCOMPARE(csrf.cookies.keys(), (QList<QByteArray>{"later", "vantor_session"}));
        // The panel expired "later": it is gone from the next request and from the file.
        const SimRequest account = panel.requestsTo("/api/client/account").first();
        QCOMPARE(account.cookies.keys(), QList<QByteArray>{"vantor_session"});
        // Without the flush() the file could still show the state before the deletion.
        api->cookieStore()->flush();
        QVERIFY(!readCookieFile(*profile).contains("later="));
        QVERIFY(!readCookieFile(*profile).contains("old="));
    }

    void damagedCookieFileMeansSignedOut_data() {
        QTest::addColumn<QByteArray>("content");
        // The length is given because the data starts with a zero byte, where a conversion from a
        // plain C string would stop and leave an empty array.
        QTest::newRow("garbage") << QByteArray("\x00\xff\xfe garbage\n\n", 14);
        // The cookie line itself is well formed; without the first line naming the format, the
        // whole file is refused.
        QTest::newRow("no header") << QByteArray("vantor_session=s1; domain=127.0.0.1; path=/\n");
        // One unreadable line discards the file as a whole, including the good session line before
        // it. No partial set of cookies is used.
        QTest::newRow("one bad line")
            << QByteArray("vantor-cookies 1\nvantor_session=s1; domain=127.0.0.1; path=/\n;;;\n");
        QTest::newRow("empty") << QByteArray();
    }
    void damagedCookieFileMeansSignedOut() {
        QFETCH(QByteArray, content);
        writeCookieFile(*profile, content);
        FakePanel panel;
        panel.serveSession();
        panel.on("POST", "/auth/login", SimResponse::empty(204));
        auto api = signedOutClient(panel);
        // The answer is replaced so that it sets no cookie; if restore() did ask the panel, it
        // could not gain a session that way.
        panel.on("GET", "/sanctum/csrf-cookie", SimResponse::empty(204));
        QVERIFY(!await(api->restore()));
        // Nothing was read, so there is nothing to bring back and nothing is asked.
        QCOMPARE(panel.paths(), QList<QByteArray>{});

        // Still usable: a sign-in writes a sound file again.
        panel.serveSession();
        await(api->login("ada", "secret"));
        api->cookieStore()->flush();
        // parse() gives no value for a damaged file, so having one proves that the file was
        // rewritten in the proper format.
        const auto stored = PersistentCookieJar::parse(readCookieFile(*profile));
        QVERIFY(stored.has_value());
        // The two cookies are the ones the panel's session sets: XSRF-TOKEN and vantor_session.
        QCOMPARE(stored->size(), 2);
    }

    void unreadableCookieFileMeansSignedOut() {
        // A folder where the file should be: neither readable nor replaceable, even for root.
        QVERIFY(QDir().mkpath(profile->cookieFile()));
        FakePanel panel;
        panel.serveSession();
        auto api = signedOutClient(panel);
        panel.on("GET", "/sanctum/csrf-cookie", SimResponse::empty(204));
        QVERIFY(!await(api->restore()));
        // Nothing was read, so there is nothing to bring back and nothing is asked.
        QCOMPARE(panel.paths(), QList<QByteArray>{});
        // The session still works for this run.
        panel.serveSession();
        panel.on("POST", "/auth/login", SimResponse::empty(204));
        await(api->login("ada", "secret"));
        // There is a folder at the file's path, so this write cannot succeed. It must pass without
        // disturbing the signed-in account.
        api->cookieStore()->flush();
        QCOMPARE(api->email(), QString("ada@example.com"));
    }

    // A profile folder that cannot be made must not cost the sign-in: the cookies live in
    // memory for this run, and the client says why they will not be remembered.
    void unusableProfileKeepsTheSessionInMemory() {
        // A file where the application data folder should be.
        const QString appData = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        // The folder has to go first: a plain file cannot be created at a path that a folder
        // occupies.
        QDir(appData).removeRecursively();
        QFile blocker(appData);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // Runs on every way out from here on, including a QVERIFY that returns early. If the file
        // stayed, later tests could not create their profile folder.
        const auto unblock = qScopeGuard([&] { QFile::remove(appData); });
        FakePanel panel;
        panel.serveSession();
        panel.on("POST", "/auth/login", SimResponse::empty(204));
        VantorApi api(panel.url());
        await(api.init());
        // The reason is available right after init(), before the user signs in.
        QVERIFY(!api.sessionNotKept().isEmpty());
        QVERIFY(await(api.login("ada", "secret")));
        // The token arrived with the CSRF answer and had to be held somewhere until this request,
        // which shows that the cookies in memory work.
        QCOMPARE(panel.requestsTo("/auth/login").first().header("X-XSRF-TOKEN"),
                 QByteArray("abc=def+ghi"));
        QCOMPARE(api.email(), QString("ada@example.com"));
    }

    void requestsBeforeInitCarryNoCookies() {
        FakePanel panel;
        panel.serveSession();
        VantorApi api(panel.url());
        // Two calls are needed: the first answer sets the cookies, and the second request would
        // send them back if the client already had a cookie store. Before init() it has none.
        await(api.csrf());
        await(api.csrf());
        QVERIFY(panel.requests().last().cookies.isEmpty());
        QVERIFY(!panel.requests().last().hasHeader("X-XSRF-TOKEN"));
    }

    // ---- the anti-forgery header ----

    void xsrfDecoding_data() {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QVariant>("decoded"); // a null QVariant: nothing sent
        // Hex digits are accepted in both cases, so "%3D" and "%3d" each give "=".
        QTest::newRow("equals") << QByteArray("a%3Db%3d") << QVariant("a=b=");
        // This is percent-decoding, not form decoding, where "+" would turn into a space.
        QTest::newRow("plus stays") << QByteArray("a+b") << QVariant("a+b");
        // The three bytes E2 82 AC form one character, so the bytes have to be joined before they
        // are read as UTF-8.
        QTest::newRow("utf-8") << QByteArray("%E2%82%ACx") << QVariant(QString::fromUtf8("€x"));
        QTest::newRow("plain") << QByteArray("eyJpdiI6") << QVariant("eyJpdiI6");
        // A percent sign without two hex digits after it makes the whole value unusable; it is not
        // passed on half decoded.
        QTest::newRow("bad digits") << QByteArray("a%zz") << QVariant();
        QTest::newRow("cut short") << QByteArray("abc%4") << QVariant();
        QTest::newRow("lone percent") << QByteArray("%") << QVariant();
        // The escape itself is valid, but the byte FF cannot occur in UTF-8.
        QTest::newRow("not utf-8") << QByteArray("%FFabc") << QVariant();
        // Decoded, these two bytes are a carriage return and a line feed, which would end the
        // header line and start another, so nothing is returned.
        QTest::newRow("line break") << QByteArray("a%0D%0AX-Evil: 1") << QVariant();
    }
    void xsrfDecoding() {
        QFETCH(QByteArray, stored);
        QFETCH(QVariant, decoded);
        const std::optional<QString> result = decodeXsrf(stored);
        // A default QVariant is invalid and stands for "no result"; that keeps it apart from a
        // decoded text that happens to be empty.
        QCOMPARE(result.has_value(), decoded.isValid());
        if (result) {
            QCOMPARE(*result, decoded.toString());
        }
    }

    void xsrfHeaderOnTheWire_data() {
        QTest::addColumn<QByteArray>("setCookie");
        QTest::addColumn<QByteArray>("header"); // empty: no header at all
        QTest::newRow("decoded") << QByteArray("XSRF-TOKEN=x%3D%3D; Path=/") << QByteArray("x==");
        // Cookie names are compared with their case, so this one is a different cookie.
        QTest::newRow("name differs in case") << QByteArray("xsrf-token=x; Path=/") << QByteArray();
        QTest::newRow("broken encoding") << QByteArray("XSRF-TOKEN=x%G1; Path=/") << QByteArray();
        // A cookie limited to /elsewhere does not apply to /auth/login, so its value must not
        // reach the header either.
        QTest::newRow("other path only")
            << QByteArray("XSRF-TOKEN=x; Path=/elsewhere") << QByteArray();
    }
    void xsrfHeaderOnTheWire() {
        QFETCH(QByteArray, setCookie);
        QFETCH(QByteArray, header);
        FakePanel panel;
        panel.on("GET", "/sanctum/csrf-cookie",
                 SimResponse::empty(204).withHeader("Set-Cookie", setCookie));
        // The refusal ends login() right after the POST, which is the one request this test looks
        // at.
        panel.on("POST", "/auth/login", SimResponse::json(422, {{"message", "no"}}));
        auto api = signedOutClient(panel);
        QCOMPARE(failureOf(api->login("a", "b")).text, QString("no"));
        const SimRequest post = panel.requestsTo("/auth/login").first();
        QCOMPARE(post.header("X-XSRF-TOKEN"), header);
        // Checked in addition to the value, because an empty header and a missing one could both
        // compare equal to an empty array.
        QCOMPARE(post.hasHeader("X-XSRF-TOKEN"), !header.isEmpty());
    }

    // ---- reading answers ----

    void errorMessages_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::newRow("detail wins over message")
            << QByteArray(R"({"errors":[{"detail":"Bad thing."}],"message":"m"})") << 400
            << "Bad thing.";
        // A detail that is not text is written out as JSON, so the number 12 becomes "12". Only
        // null and blank values count as missing.
        QTest::newRow("detail not text")
            << QByteArray(R"({"errors":[{"detail":12}]})") << 400 << "12";
        QTest::newRow("no detail falls to message")
            << QByteArray(R"({"errors":[{"code":"x"}],"message":"m"})") << 400 << "m";
        QTest::newRow("null detail falls to message")
            << QByteArray(R"({"errors":[{"detail":null}],"message":"m"})") << 400 << "m";
        QTest::newRow("first of non-object list falls through")
            << QByteArray(R"({"errors":["a"],"message":"m"})") << 400 << "m";
        QTest::newRow("empty errors list") << QByteArray(R"({"errors":[]})") << 404 << "HTTP 404";
        QTest::newRow("field list")
            << QByteArray(R"({"errors":{"name":["first","second"],"other":["x"]}})") << 422
            << "first";
        QTest::newRow("field text") << QByteArray(R"({"errors":{"name":"only"}})") << 422 << "only";
        // An empty list has no first entry to take, so the list itself is written out as "[]".
        QTest::newRow("field empty list") << QByteArray(R"({"errors":{"name":[]}})") << 422 << "[]";
        QTest::newRow("field number") << QByteArray(R"({"errors":{"n":[5.5]}})") << 422 << "5.5";
        QTest::newRow("empty errors object")
            << QByteArray(R"({"errors":{},"message":"m"})") << 422 << "m";
        QTest::newRow("message number") << QByteArray(R"({"message":404})") << 404 << "404";
        QTest::newRow("message bool") << QByteArray(R"({"message":false})") << 400 << "false";
        QTest::newRow("null message") << QByteArray(R"({"message":null})") << 418 << "HTTP 418";
        QTest::newRow("nothing") << QByteArray("{}") << 419 << "HTTP 419";
        QTest::newRow("empty message") << QByteArray(R"({"message":""})") << 500 << "HTTP 500";
        QTest::newRow("blank detail falls to message")
            << QByteArray(R"({"errors":[{"detail":"  "}],"message":"m"})") << 502 << "m";
        // The blank text is passed over and there is no message either, which leaves the status.
        QTest::newRow("blank field text")
            << QByteArray(R"({"errors":{"name":[""]}})") << 422 << "HTTP 422";
        // A missing permission in words that say what happened; the same text on another
        // status, and the panel's own refusals, stay as they are.
        QTest::newRow("missing permission")
            << QByteArray(R"({"errors":[{"code":"AccessDeniedHttpException","status":"403",)"
                          R"("detail":"This action is unauthorized."}]})")
            << 403 << "You don't have permission to do this.";
        QTest::newRow("same words, not a refusal")
            << QByteArray(R"({"errors":[{"detail":"This action is unauthorized."}]})") << 400
            << "This action is unauthorized.";
        QTest::newRow("a refusal in its own words")
            << QByteArray(R"({"errors":[{"detail":"You do not have permission to perform this )"
                          R"(action."}]})")
            << 403 << "You do not have permission to perform this action.";
    }
    void errorMessages() {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, message);
        // The rows fix this order: the detail of the first error or the first entry of the first
        // field, then "message", then "HTTP" with the status. For example, [{"code":"x"}] has no
        // detail, so the message "m" is used.
        QCOMPARE(answer::_err(Json::parse(body.toStdString()), status), message);
    }

    void bodiesAsObjects_data() {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("object");
        QTest::newRow("json object") << QByteArray("application/json") << QByteArray(R"({"a":1})")
                                     << QByteArray(R"({"a":1})");
        QTest::newRow("json array")
            << QByteArray("application/json") << QByteArray("[1]") << QByteArray("{}");
        QTest::newRow("json number")
            << QByteArray("application/json; charset=utf-8") << QByteArray("5") << QByteArray("{}");
        // The content decides, not the announced type: a JSON object sent as text/html is still
        // read as one.
        QTest::newRow("text holding json")
            << QByteArray("text/html") << QByteArray(R"({"b":2})") << QByteArray(R"({"b":2})");
        QTest::newRow("text") << QByteArray("text/html") << QByteArray("<html>")
                              << QByteArray("{}");
        // An empty body announced as JSON reads as an empty object, whereas broken JSON is a
        // failure in transportFailures().
        QTest::newRow("empty json")
            << QByteArray("application/json") << QByteArray() << QByteArray("{}");
    }
    void bodiesAsObjects() {
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, object);
        FakePanel panel;
        panel.on("GET", "/api/client", SimResponse::text(200, body, contentType));
        // Status 400 sends the same body down the error path, where its text is built from the
        // object.
        panel.on("GET", "/api/client/servers/x/resources",
                 SimResponse::text(400, body, contentType));
        auto api = signedOutClient(panel);
        // A list operation on a body that is not an object holding "data" gives an empty list.
        QVERIFY(await(api->servers()).empty());
        // The same body on an error answer reaches _err as that object.
        const QString expected = answer::_err(Json::parse(object.toStdString()), 400);
        // None of the rows holds "errors" or "message", so the expected text works out to "HTTP
        // 400" for each of them.
        QCOMPARE(failureOf(api->resources("x")).text, expected);

        // Just the status and the body are filled in here, so this checks the reading directly,
        // without the network in between.
        PanelAnswer answer;
        answer.status = 200;
        answer.body = body;
        QCOMPARE(QByteArray::fromStdString(answer::_json(answer).dump()), object);
    }

    void listsWithoutData_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("size");
        QTest::newRow("missing") << QByteArray(R"({"meta":{}})") << 0;
        QTest::newRow("null") << QByteArray(R"({"data":null})") << 0;
        QTest::newRow("object") << QByteArray(R"({"data":{"a":1}})") << 0;
        // The second element is an empty object and still counts as a server: missing attributes
        // do not drop an entry.
        QTest::newRow("two") << QByteArray(R"({"data":[{"attributes":{"identifier":"a"}},{}]})")
                             << 2;
        // The size -1 marks the row that must fail. One element that is not an object fails the
        // whole list instead of being skipped.
        QTest::newRow("text element") << QByteArray(R"({"data":["a"]})") << -1;
    }
    void listsWithoutData() {
        QFETCH(QByteArray, body);
        QFETCH(int, size);
        FakePanel panel;
        panel.on("GET", "/api/client", SimResponse::text(200, body, "application/json"));
        auto api = signedOutClient(panel);
        if (size < 0) {
            QCOMPARE(failureOf(api->servers()).type, QString("type"));
            return;
        }
        const auto servers = await(api->servers());
        // The cast is needed because QCOMPARE wants both sides to have the same type.
        QCOMPARE(int(servers.size()), size);
        // The panel's largest page, the first of them; an answer without pagination is the last.
        QCOMPARE(panel.requests().size(), 1);
        QCOMPARE(panel.requests().first().rawQuery, QByteArray("per_page=100&page=1"));
    }

    // ---- transport failures ----

    void transportFailures_data() {
        QTest::addColumn<SimResponse>("answer");
        QTest::addColumn<QString>("contains");
        // The panel's own words say more than the network stack's "Service Unavailable".
        QTest::newRow("503 with a panel message")
            << SimResponse::json(503, {{"message", "Maintenance"}}) << "Maintenance";
        QTest::newRow("503 with an HTML page")
            << SimResponse::text(503, "<html>Maintenance</html>", "text/html")
            << "Service Unavailable";
        QTest::newRow("500 empty") << SimResponse::empty(500) << "Internal Server Error";
        // The status is 200, yet the answer counts as a transport failure, as its body cannot be
        // read as the JSON it announces.
        QTest::newRow("announced JSON that is broken")
            << SimResponse::text(200, "{nope", "application/json") << "not valid JSON";
        // The wording is left open. An empty text is contained in any other, so for this row the
        // check that the message is not empty does the work.
        QTest::newRow("dropped") << SimResponse::drop() << "";
    }
    void transportFailures() {
        QFETCH(SimResponse, answer);
        QFETCH(QString, contains);
        FakePanel panel;
        panel.on("GET", "/api/client", answer);
        auto api = signedOutClient(panel);
        const Failure failure = failureOf(api->servers());
        // Server errors from 500 up are reported as "transport", while a 4xx such as the 400 in
        // bodiesAsObjects() is a refusal by the panel.
        QCOMPARE(failure.type, QString("transport"));
        QVERIFY2(failure.text.contains(contains), qPrintable(failure.text));
        // A page of markup must not end up in a message shown to the user.
        QVERIFY(!failure.text.contains("<html>"));
        QVERIFY(!failure.text.isEmpty());
    }

    void refusedConnectionFailsPromptly() {
        QTcpServer closed;
        // Listening without naming a port makes the system pick a free one. Once the server is
        // closed, nothing listens there and a connection is refused.
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        QUrl url;
        url.setScheme("http");
        url.setHost("127.0.0.1");
        url.setPort(closed.serverPort());
        closed.close();
        VantorApi api(url);
        await(api.init());
        // Both limits are long, so the failure has to come from the refusal itself. The check for
        // "refused" below tells it apart from a time-out.
        api.setTimeoutsForTesting(20s, 60s);
        const Failure failure = failureOf(api.servers(), 15000);
        QCOMPARE(failure.type, QString("transport"));
        QVERIFY2(failure.text.contains("refused", Qt::CaseInsensitive), qPrintable(failure.text));
    }

    void receiveTimeOut() {
        FakePanel panel;
        panel.on("GET", "/api/client", SimResponse::hang());
        auto api = signedOutClient(panel);
        // The first value limits the connecting, the second the wait for an answer. Here just the
        // second is short, since the connection succeeds and the panel then stays silent.
        api->setTimeoutsForTesting(20s, 300ms);
        const Failure failure = failureOf(api->servers(), 15000);
        QCOMPARE(failure.type, QString("transport"));
        QVERIFY2(failure.text.contains("did not answer in time"), qPrintable(failure.text));
        // A slow answer within the time-out is fine.
        panel.on("GET", "/api/client",
                 SimResponse::json(200, {{"data", Json::array()}}).withDelay(50));
        // The wide limit keeps a slow test machine from turning the delayed answer into a failure.
        api->setTimeoutsForTesting(20s, 10s);
        QVERIFY(await(api->servers()).empty());
    }

    void connectTimeOut() {
        // A listener whose accept queue is full: the kernel leaves new connections unanswered.
        QTcpServer full;
        // Has to come before listen(), which hands the backlog size to the system.
        full.setListenBacklogSize(0);
        QVERIFY(full.listen(QHostAddress::LocalHost));
        full.pauseAccepting();
        // The sockets must live until the end of the test: destroying one would close its
        // connection and could free a place in the queue.
        std::vector<std::unique_ptr<QTcpSocket>> fillers;
        for (int i = 0; i < 8; ++i) {
            fillers.push_back(std::make_unique<QTcpSocket>());
            fillers.back()->connectToHost(QHostAddress::LocalHost, full.serverPort());
        }
        // connectToHost() returns at once, so the event loop has to run for the connections to go
        // out. Waiting for the first one makes sure that the queue is being filled before the
        // client tries.
        QTRY_COMPARE_WITH_TIMEOUT(fillers.front()->state(), QAbstractSocket::ConnectedState, 10000);
        QUrl url;
        url.setScheme("http");
        url.setHost("127.0.0.1");
        url.setPort(full.serverPort());
        VantorApi api(url);
        await(api.init());
        // The reverse of receiveTimeOut(): now the connecting is short and the wait for an answer
        // is long.
        api.setTimeoutsForTesting(300ms, 60s);
        const Failure failure = failureOf(api.servers(), 15000);
        QCOMPARE(failure.type, QString("transport"));
        // This wording belongs to the wait for an answer, which starts after connecting. The
        // connection was then accepted after all, so the connect time-out cannot be tested on this
        // system.
        if (failure.text.contains("did not answer")) {
            QSKIP("This kernel accepted the connection despite a full queue");
        }
        QVERIFY2(failure.text.contains("timed out"), qPrintable(failure.text));
    }

    void redirectsUpToFive_data() {
        QTest::addColumn<int>("hops");
        QTest::addColumn<bool>("followed");
        QTest::newRow("five") << 5 << true;
        QTest::newRow("six") << 6 << false;
    }
    void redirectsUpToFive() {
        QFETCH(int, hops);
        QFETCH(bool, followed);
        FakePanel panel;
        // This is the first redirect, and the loop adds hops - 1 more. For 5 hops, /api/client
        // leads to /r1 and /r1 to /r4 each lead to the next, which makes five redirects, with the
        // list served at /r5.
        panel.on("GET", "/api/client", SimResponse::empty(302).withHeader("Location", "/r1"));
        for (int i = 1; i < hops; ++i) {
            panel.on(
                "GET", "/r" + QByteArray::number(i),
                SimResponse::empty(302).withHeader("Location", "/r" + QByteArray::number(i + 1)));
        }
        // The braces build a list with one object that has "identifier" at the top level, so the
        // followed case ends with one server.
        panel.on("GET", "/r" + QByteArray::number(hops),
                 SimResponse::json(200, {{"data", {{{"identifier", "x"}}}}}));
        auto api = signedOutClient(panel);
        if (followed) {
            QCOMPARE(int(await(api->servers()).size()), 1);
        } else {
            // The sixth redirect is given up as a transport failure; the last 302 is not passed
            // off as an empty list.
            QCOMPARE(failureOf(api->servers()).type, QString("transport"));
        }
    }
};

// Starts a QCoreApplication without a GUI, which gives the tests the event loop that networking
// needs. The .moc include has to follow because the Q_OBJECT class is defined in a source file,
// not a header.
QTEST_GUILESS_MAIN(TestSession)
#include "tst_client_session.moc"
