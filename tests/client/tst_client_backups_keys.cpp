// What the common panel and its node do that the plain operations must meet: a 429's wait from
// Retry-After, the signed address of a backup's archive and the node behind it, the lock route
// that only toggles, the images offered on the startup page, and a new API key whose secret
// comes only in "meta".

#include "await.h"
#include "fake_panel.h"
#include "profile.h"
#include "signed_in.h"

#include "core/answer.h"
#include "core/client.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QUrlQuery>

#include <memory>

namespace {

// Both constants carry the same server identifier and must change together: FakePanel matches the
// exact request path, so a mismatch would end in its 404 "No route" answer.
const QString kServer = QStringLiteral("abc123");
const QByteArray kBase = "/api/client/servers/abc123";
using Json = nlohmann::ordered_json;

struct Fetched {
    // Stays 0 when no HTTP answer came at all, since an unset status attribute converts to 0. A
    // failed connection can therefore not pass for the 403 or 404 some tests expect.
    int status = 0;
    QByteArray body;
    QByteArray disposition;
};

// A plain GET, as a downloader does it: no panel cookies, no panel headers.
Fetched fetch(const QUrl& url) {
    // A new manager per call starts with an empty cookie jar, so nothing carries over from an
    // earlier fetch. It is declared before the reply so that the reply is destroyed first.
    QNetworkAccessManager nam;
    std::unique_ptr<QNetworkReply> reply(nam.get(QNetworkRequest(url)));
    // Waiting this way keeps the event loop running, which the reply needs to make progress; a
    // plain blocking wait would never see it finish.
    if (!QTest::qWaitFor([&] { return reply->isFinished(); }, 20'000))
        qFatal("The node did not answer");
    return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll(),
            reply->rawHeader("Content-Disposition")};
}

} // namespace

// Qt Test runs each private slot as a test, and a slot with a matching "_data" slot once per row.
// Tests of parsing and client decisions use a FakePanel with fixed answers, while those that need
// real backup, link or key state use the simulator through SignedIn. The profile is a member, so
// the test's own data folder is in place before the first client is built and lasts until the last
// test is over.
class TestClientBackupsKeys : public QObject {
    Q_OBJECT

    IsolatedProfile _profile;

    // Hands back a client whose init() has already finished. downloadAddress() compares the
    // complete list of requests afterwards, so with a panel that serves no session init() must not
    // send any.
    std::unique_ptr<VantorApi> client(FakePanel& panel) {
        auto api = std::make_unique<VantorApi>(panel.url());
        await(api->init());
        return api;
    }

private Q_SLOTS:
    // The rows sit around the minute boundary: a part that is zero is left out, and a part that is
    // one takes the singular. For example 500 is 8 * 60 + 20, giving both parts.
    void retryText_data() {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("one second") << qint64(1) << "Try again in 1 second.";
        QTest::newRow("seconds") << qint64(59) << "Try again in 59 seconds.";
        QTest::newRow("one minute") << qint64(60) << "Try again in 1 minute.";
        QTest::newRow("minute and second") << qint64(61) << "Try again in 1 minute 1 second.";
        QTest::newRow("minutes and seconds") << qint64(500) << "Try again in 8 minutes 20 seconds.";
        QTest::newRow("ten minutes") << qint64(600) << "Try again in 10 minutes.";
    }
    void retryText() {
        QFETCH(qint64, seconds);
        QFETCH(QString, text);
        QCOMPARE(answer::retryText(seconds), text);
    }

    // The header may hold a number of seconds or an HTTP date, and the date rows are measured from
    // the 07:28:30 fixed in the test. 07:30:00 is thus 90 seconds ahead, while 07:27:00 has passed
    // and counts as 0. A negative number is unreadable, not an elapsed wait.
    void retryAfterSeconds_data() {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<qint64>("seconds"); // -1: unreadable
        QTest::newRow("delta") << QByteArray("120") << qint64(120);
        QTest::newRow("delta with spaces") << QByteArray(" 7 ") << qint64(7);
        QTest::newRow("date ahead") << QByteArray("Wed, 21 Oct 2015 07:30:00 GMT") << qint64(90);
        QTest::newRow("date passed") << QByteArray("Wed, 21 Oct 2015 07:27:00 GMT") << qint64(0);
        QTest::newRow("negative") << QByteArray("-5") << qint64(-1);
        QTest::newRow("words") << QByteArray("soon") << qint64(-1);
        QTest::newRow("empty") << QByteArray() << qint64(-1);
    }
    void retryAfterSeconds() {
        QFETCH(QByteArray, value);
        QFETCH(qint64, seconds);
        // The current time is passed in, so the date rows give the same result whenever the test
        // runs.
        const QDateTime now(QDate(2015, 10, 21), QTime(7, 28, 30), Qt::UTC);
        const std::optional<qint64> got = answer::retryAfterSeconds(value, now);
        // No value maps to -1, which keeps an unreadable header apart from 0, a readable wait that
        // is already over.
        QCOMPARE(got.value_or(-1), seconds);
    }

    // The message an action fails with, from the status, Retry-After and the error body.
    void failedActionMessage_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("retryAfter");
        QTest::addColumn<QString>("message");
        const QString limit =
            QStringLiteral("Only 2 backups may be generated within a 600 second span of time.");
        // 512 seconds is 8 * 60 + 32. Only this row gains a sentence; in the others the panel's
        // own text must come through unchanged.
        QTest::newRow("429 with a wait")
            << 429 << QByteArray("512") << limit + " Try again in 8 minutes 32 seconds.";
        QTest::newRow("429 without Retry-After") << 429 << QByteArray() << limit;
        QTest::newRow("429 with an unreadable wait") << 429 << QByteArray("later") << limit;
        QTest::newRow("429 whose wait is over") << 429 << QByteArray("0") << limit;
        // The header is readable here, but a wait is added for a 429 only.
        QTest::newRow("Retry-After on another status") << 400 << QByteArray("30") << limit;
    }
    void failedActionMessage() {
        QFETCH(int, status);
        QFETCH(QByteArray, retryAfter);
        QFETCH(QString, message);
        FakePanel panel;
        auto api = client(panel);
        SimResponse answer = SimResponse::json(
            status, {{"errors",
                      {{{"code", "TooManyRequestsHttpException"},
                        {"status", std::to_string(status)},
                        {"detail", "Only 2 backups may be generated within a 600 second span "
                                   "of time."}}}}});
        // An empty row value means the header is absent, not sent empty. It has to be added before
        // on() is called, because the route keeps its own copy of the answer.
        if (!retryAfter.isEmpty())
            answer.withHeader("Retry-After", retryAfter);
        panel.on("POST", kBase + "/backups", answer);
        const Failure failure = failureOf(api->createBackup(kServer, QStringLiteral("n")));
        QCOMPARE(failure.type, QStringLiteral("panel"));
        QCOMPARE(failure.text, message);
    }

    // What the panel hands out as the archive's address, and what the client makes of it.
    void downloadAddress_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("url"); // empty: refused
        QTest::addColumn<QString>("failure");
        // Two refusals are told apart: this one for an address that is missing or has no host, the
        // next for a complete address whose scheme is not https. Plain http passes only in the row
        // where the node is on 127.0.0.1.
        const QString none = QStringLiteral("The panel handed out no usable download address.");
        const QString plain = QStringLiteral("The panel handed out a download address that is "
                                             "not secure; nothing was downloaded.");
        // Built, not written out: moc reads "//" inside a raw string as a comment.
        const auto withUrl = [](const char* url) {
            return QByteArray::fromStdString(
                Json{{"object", "signed_url"}, {"attributes", {{"url", url}}}}.dump());
        };
        QTest::newRow("node over https")
            << withUrl("https://node1.example.com:8080/download/backup?token=a.b.c")
            << "https://node1.example.com:8080/download/backup?token=a.b.c"
            << "";
        QTest::newRow("plain node on this computer")
            << withUrl("http://127.0.0.1:8080/download/backup?token=t")
            << "http://127.0.0.1:8080/download/backup?token=t"
            << "";
        QTest::newRow("plain node elsewhere")
            << withUrl("http://node1.example.com/download/backup") << "" << plain;
        QTest::newRow("another scheme") << withUrl("ftp://node1.example.com/backup") << "" << plain;
        QTest::newRow("relative") << withUrl("/download/backup") << "" << none;
        QTest::newRow("no url") << QByteArray(R"({"attributes":{}})") << "" << none;
        // The address is present but at the top level; only one inside "attributes" counts.
        QTest::newRow("no attributes")
            << QByteArray::fromStdString(Json{{"url", "https://n/x"}}.dump()) << "" << none;
    }
    void downloadAddress() {
        QFETCH(QByteArray, answer);
        QFETCH(QString, url);
        QFETCH(QString, failure);
        FakePanel panel;
        auto api = client(panel);
        // The backup is called "b 1" so that the client has to percent-encode it. FakePanel
        // compares the raw path, so an unencoded space or a "+" would miss this route.
        panel.on("GET", kBase + "/backups/b%201/download",
                 SimResponse::text(200, answer, "application/json"));
        if (url.isEmpty()) {
            const Failure f = failureOf(api->backupDownloadUrl(kServer, QStringLiteral("b 1")));
            QCOMPARE(f.type, QStringLiteral("panel"));
            QCOMPARE(f.text, failure);
        } else {
            QCOMPARE(await(api->backupDownloadUrl(kServer, QStringLiteral("b 1"))), QUrl(url));
        }
        // The whole list is compared, so the client may neither repeat the question nor send the
        // panel anything else, whether the address is accepted or refused.
        QCOMPARE(panel.paths(), QList<QByteArray>{"GET " + kBase + "/backups/b%201/download"});
    }

    // The node serves a completed backup's archive once per signed link, to a downloader that
    // carries no session; a running backup has none yet.
    void nodeServesTheArchive() {
        SignedIn panel;
        QVERIFY(panel.start());
        // Creating the backup, listing it and trying the early link must all fit into this time,
        // or the backup would no longer be running when it is checked. It is still short enough
        // for the wait for completion below.
        panel.sim->timings().backupMs = 200;
        const QString server = panel.servers.front().identifier();
        await(panel.api->createBackup(server, QStringLiteral("for download")));
        // The test relies on the list ending with the newest backup.
        const VantorBackup running = await(panel.api->backups(server)).back();
        QVERIFY(!running.completed());
        const QUrl early = await(panel.api->backupDownloadUrl(server, running.uuid()));
        // The node answers 404 when there is no archive to give, and the same for a used link; 403
        // is kept for links that are expired or altered.
        QCOMPARE(fetch(early).status, 404);

        VantorBackup done = running;
        // The macro evaluates its expression anew on each try, so every try fetches the list
        // again. When it passes, "done" holds the completed backup, whose size and identifier are
        // used below.
        QTRY_VERIFY_WITH_TIMEOUT((done = await(panel.api->backups(server)).back()).completed(),
                                 10'000);
        const QUrl url = await(panel.api->backupDownloadUrl(server, done.uuid()));
        // The node is not the panel: another port, and the link carries its own authorisation.
        QCOMPARE(url.host(), panel.sim->url().host());
        QVERIFY(url.port() != panel.sim->url().port());
        QVERIFY(QUrlQuery(url).hasQueryItem(QStringLiteral("token")));
        const Fetched first = fetch(url);
        QCOMPARE(first.status, 200);
        QCOMPARE(first.body.size(), qsizetype(done.bytes()));
        QCOMPARE(first.disposition,
                 "attachment; filename=\"" + done.uuid().toLatin1() + ".tar.gz\"");
        // A link works once; a fresh one gives the same archive.
        QCOMPARE(fetch(url).status, 404);
        const Fetched again = fetch(await(panel.api->backupDownloadUrl(server, done.uuid())));
        QCOMPARE(again.status, 200);
        QCOMPARE(again.body, first.body);
    }

    // Each half isolates one reason for refusal: first a genuine link that is too old, then a link
    // still in its time whose token was altered.
    void nodeRefusesExpiredAndForgedLinks() {
        SignedIn panel;
        QVERIFY(panel.start());
        const QString server = QStringLiteral("89854f25"); // seeded with completed backups
        const std::vector<VantorBackup> backups = await(panel.api->backups(server));
        // The emptiness check comes first because front() on an empty vector is undefined.
        QVERIFY(!backups.empty() && backups.front().completed());
        const QString uuid = backups.front().uuid();

        // The lifetime is set before the link is asked for, and the wait of 120 ms is more than
        // twice as long.
        panel.sim->timings().downloadLinkMs = 50;
        const QUrl expired = await(panel.api->backupDownloadUrl(server, uuid));
        QTest::qWait(120);
        QCOMPARE(fetch(expired).status, 403);

        // A full minute rules out age as the cause, so the 403 below can only come from the
        // changed token.
        panel.sim->timings().downloadLinkMs = 60'000;
        QUrl forged = await(panel.api->backupDownloadUrl(server, uuid));
        QUrlQuery query(forged);
        QString token = query.queryItemValue(QStringLiteral("token"));
        // The replacement always differs from the original: "A" becomes "B" and anything else
        // becomes "A", with the length unchanged. The last character is left alone because in
        // unpadded base64 it may hold unused bits, so changing it need not change the decoded
        // bytes.
        token[token.size() - 2] =
            token[token.size() - 2] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
        // addQueryItem() appends, so without this removal the genuine token would stay in the link
        // ahead of the forged one.
        query.removeAllQueryItems(QStringLiteral("token"));
        query.addQueryItem(QStringLiteral("token"), token);
        // The query object is a separate copy; the address changes only when it is set back.
        forged.setQuery(query);
        QCOMPARE(fetch(forged).status, 403);
    }

    // The simulator answers a new key as the common panel does (secret only in "meta"); the
    // client builds the usable key from it, and the panel can check that key against what it
    // kept, which is a hash of the secret alone.
    void keyFromTheSecretInMeta() {
        SignedIn panel;
        QVERIFY(panel.start());
        const VantorApiKey key = await(panel.api->createApiKey(QStringLiteral("Build bot")));
        QVERIFY(key.token().has_value());
        const QString token = *key.token();
        QCOMPARE(key.identifier().size(), 16);
        // The usable key is the 16-character identifier followed directly by the 32-character
        // secret, 48 in all.
        QCOMPARE(token.size(), 16 + 32);
        QVERIFY(token.startsWith(key.identifier()));

        const sim::Account* account = panel.sim->state().demoAccount();
        // The newest key is expected last; comparing identifiers confirms that this is the one
        // just created.
        const sim::ApiKey& kept = account->apiKeys.back();
        QCOMPARE(kept.identifier, key.identifier());
        // The identifier is cut off first, since the stored hash covers the secret alone.
        const QString secret = token.mid(16);
        QVERIFY(kept.matchesSecret(secret));
        // The wrong secret shares the first 31 characters and differs only in the last, so a
        // comparison that stopped early would be caught.
        QVERIFY(
            !kept.matchesSecret(secret.left(31) + QLatin1Char(secret.back() == u'x' ? 'y' : 'x')));
        QVERIFY(!kept.secretHash.contains(secret.toUtf8()));

        // The list never carries it.
        const std::vector<VantorApiKey> listed = await(panel.api->apiKeys());
        QVERIFY(std::none_of(listed.begin(), listed.end(),
                             [](const VantorApiKey& k) { return k.token().has_value(); }));
    }

    // Two backups per ten minutes: the third is refused with the wait until the newest of them
    // is ten minutes old, deleting does not reset it, and the message says how long.
    void backupThrottle() {
        SignedIn panel;
        QVERIFY(panel.start());
        const QString server = QStringLiteral("7dc0a265");
        await(panel.api->createBackup(server, QStringLiteral("one")));
        await(panel.api->createBackup(server, QStringLiteral("two")));
        const std::vector<VantorBackup> made = await(panel.api->backups(server));
        // The newer of the two is deleted, the very one the wait is counted from, so a throttle
        // that looked only at existing backups would let the third through.
        await(panel.api->deleteBackup(server, made.back().uuid()));
        const Failure third = failureOf(panel.api->createBackup(server, QStringLiteral("three")));
        QCOMPARE(third.type, QStringLiteral("panel"));
        // The wait is 600 seconds less the age of the second backup, so three seconds later it
        // reads "9 minutes 57 seconds". The pattern leaves room for up to ten seconds spent on the
        // calls in between.
        static const QRegularExpression form(QStringLiteral(
            "^Only 2 backups may be generated within a 600 second span of time\\. Try again in "
            "(9 minutes 5\\d seconds|10 minutes)\\.$"));
        QVERIFY2(form.match(third.text).hasMatch(), qPrintable(third.text));
    }

    // All four combinations of present and wanted state are covered; a toggle is due exactly when
    // the two differ.
    void setLocked_data() {
        QTest::addColumn<bool>("now");
        QTest::addColumn<bool>("wanted");
        QTest::addColumn<int>("toggles");
        QTest::newRow("lock an unlocked one") << false << true << 1;
        QTest::newRow("unlock a locked one") << true << false << 1;
        QTest::newRow("already locked: left alone") << true << true << 0;
        QTest::newRow("already unlocked: left alone") << false << false << 0;
    }
    // The lock route flips whatever is there: the backup is read first, and the toggle goes
    // only when it would bring the wanted state, so a stale screen never undoes a lock.
    void setLocked() {
        QFETCH(bool, now);
        QFETCH(bool, wanted);
        QFETCH(int, toggles);
        FakePanel panel;
        panel.serveSession();
        auto backupAnswer = [](bool locked) {
            return SimResponse::json(200, Json{{"object", "backup"},
                                               {"attributes",
                                                {{"uuid", "b1"},
                                                 {"name", "Nightly"},
                                                 {"is_locked", locked},
                                                 {"completed_at", "2025-03-02T09:06:40+00:00"}}}});
        };
        // Both answers are fixed: the read keeps reporting the old state even after a toggle. The
        // wanted state can therefore only come from the toggle's own answer, or from the first
        // read when no toggle is sent.
        panel.on("GET", kBase + "/backups/b1", backupAnswer(now));
        panel.on("POST", kBase + "/backups/b1/lock", backupAnswer(!now));
        auto api = client(panel);
        const VantorBackup after = await(api->setBackupLocked(kServer, "b1", wanted));
        QCOMPARE(after.locked(), wanted);
        QCOMPARE(panel.requestsTo(kBase + "/backups/b1/lock").size(), qsizetype(toggles));
        // Paths are matched whole, so the lock request is not counted here. Exactly one read is
        // allowed, which rules out a second one after the toggle.
        QCOMPARE(panel.requestsTo(kBase + "/backups/b1").size(), qsizetype(1));
    }

    // Odd shapes of "meta" must cost no more than the images they spoil: a bad value drops that
    // entry, and a list or null in the wrong place gives no images instead of a failure.
    void dockerImages_data() {
        QTest::addColumn<QByteArray>("meta");
        QTest::addColumn<QStringList>("offered"); // "label=image", in the panel's order
        QTest::newRow("several, in order")
            << QByteArray(R"({"docker_images":{"Java 21":"img:21","Java 8":"img:8"}})")
            << QStringList{"Java 21=img:21", "Java 8=img:8"};
        QTest::newRow("a value that is not text is skipped")
            << QByteArray(R"({"docker_images":{"A":"a","B":5,"C":null}})") << QStringList{"A=a"};
        QTest::newRow("a list instead of an object")
            << QByteArray(R"({"docker_images":["a","b"]})") << QStringList{};
        QTest::newRow("no meta") << QByteArray("null") << QStringList{};
    }
    void dockerImages() {
        QFETCH(QByteArray, meta);
        QFETCH(QStringList, offered);
        FakePanel panel;
        panel.serveSession();
        const Json variable{{"object", "egg_variable"},
                            {"attributes", {{"env_variable", "PORT"}, {"server_value", "1"}}}};
        // Braces alone leave the JSON library to guess between array and object, so Json::array()
        // makes "data" a list of one for certain. The row's text is parsed before it is placed, so
        // it must be valid JSON or the parse throws.
        panel.on("GET", kBase + "/startup",
                 SimResponse::json(200, Json{{"object", "list"},
                                             {"data", Json::array({variable})},
                                             {"meta", Json::parse(meta.toStdString())}}));
        auto api = client(panel);
        const VantorStartup startup = await(api->startup(kServer));
        // The variable must arrive in every row, including those whose "meta" offers nothing.
        QCOMPARE(startup.variables.size(), std::size_t(1));
        QStringList got;
        // Label and image are joined into one text, so a single comparison covers the pairs, their
        // number and their order.
        for (const auto& [label, image] : startup.dockerImages)
            got << label + QLatin1Char('=') + image;
        QCOMPARE(got, offered);
    }
};

// Supplies main() with the application object that the event loop, and so every awaited call,
// depends on.
QTEST_MAIN(TestClientBackupsKeys)
#include "tst_client_backups_keys.moc"
