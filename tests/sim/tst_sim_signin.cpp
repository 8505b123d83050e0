// The simulator's sign-in as the deployed panels answer it (PEER.md): captcha, the two-factor
// checkpoint, the two login limits, registration off, client API keys as Bearer tokens, and the
// largest page sizes.

#include "sim_panel_fixture.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>

using namespace sim_panel_test;

namespace {

// One request with the headers given and no cookie jar.
SimReply bare(const QUrl& base, const QByteArray& method, const QString& path,
              const QList<std::pair<QByteArray, QByteArray>>& headers,
              QByteArray* retryAfter = nullptr) {
    // A new manager for each call starts with an empty cookie store, so the request carries just
    // the cookies passed in headers and nothing passes from one call to the next.
    QNetworkAccessManager nam;
    // The path is joined to the base before parsing, so it may hold a query, as in
    // "/api/client?per_page=500". StrictMode does not repair it, so it has to come already
    // percent-encoded.
    QNetworkRequest request(QUrl(base.toString() + path, QUrl::StrictMode));
    request.setRawHeader("Accept", "application/json");
    for (const auto& [name, value] : headers)
        request.setRawHeader(name, value);
    QNetworkReply* reply = nam.sendCustomRequest(request, method);
    // The reply only makes progress while an event loop runs, and done.wait() runs one for up to
    // 20 seconds. If no answer has come by then, the status attribute is unset and reads as 0,
    // which fails the caller's status check.
    QSignalSpy done(reply, &QNetworkReply::finished);
    if (!reply->isFinished())
        done.wait(20000);
    SimReply out;
    out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    out.body = reply->readAll();
    // Qt joins repeated Set-Cookie headers into one value with line breaks between them, so the
    // split gives one entry for each cookie.
    for (const auto& [name, value] : reply->rawHeaderPairs())
        if (name.compare("Set-Cookie", Qt::CaseInsensitive) == 0)
            out.setCookies += value.split('\n');
    // A missing header is handed back as an empty array, which loginLimits tells apart through the
    // ok flag of toInt.
    if (retryAfter)
        *retryAfter = reply->rawHeader("Retry-After");
    delete reply;
    return out;
}

// The key goes in whole: the identifier followed directly by the secret, with no separator.
QByteArray bearer(const QString& key) {
    return "Bearer " + key.toUtf8();
}

} // namespace

// Each test builds its own simulator, so a changed throttle, server count or key never reaches
// another test. There is no shared init or cleanup.
class TestSimSignIn : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void captchaRefusesEveryPassword() {
        PanelSim sim({.captcha = true});
        QVERIFY(sim.start());
        SimClient client(sim.url());
        // The right user and password are sent, so the refusal comes from the captcha option and
        // not from the credentials.
        const SimReply r = client.signIn(sim.demoUser(), sim.demoPassword());
        QCOMPARE(r.status, 400);
        QCOMPARE_JSON(r.json()["errors"][0],
                      (Json{{"code", "HttpException"},
                            {"status", "400"},
                            {"detail", "Failed to validate reCAPTCHA data."}}));
    }

    void twoFactorCheckpoint() {
        PanelSim sim({.twoFactorAccount = true});
        QVERIFY(sim.start());
        SimClient client(sim.url());
        // A right password alone answers 200 here as well, so the status does not show that the
        // account is signed in. That is told by "complete", and the token is what ties the second
        // step to this one.
        const SimReply first =
            client.signIn(QString::fromLatin1(PanelSim::kTwoFactorUser), sim.demoPassword());
        QCOMPARE(first.status, 200);
        const Json data = first.json()["data"];
        QCOMPARE(data["complete"].get<bool>(), false);
        const std::string token = data["confirmation_token"].get<std::string>();
        QCOMPARE(token.size(), std::size_t(64));
        // Not signed in yet.
        QCOMPARE(client.get(QStringLiteral("/api/client/account")).status, 401);

        const QString checkpoint = QStringLiteral("/auth/login/checkpoint");
        // The same token is sent again after this failure and is then accepted, so a wrong code
        // must not use it up.
        SimReply wrong = client.post(
            checkpoint, {{"confirmation_token", token}, {"authentication_code", "000000"}});
        QCOMPARE(wrong.status, 400);
        QCOMPARE(detail(wrong), std::string("The two-factor authentication token was invalid."));
        // The code is right and the made-up token has the real length of 64 characters, so what is
        // refused is a token the panel did not hand out.
        SimReply otherToken =
            client.post(checkpoint, {{"confirmation_token", std::string(64, 'x')},
                                     {"authentication_code", PanelSim::kTwoFactorCode}});
        QCOMPARE(otherToken.status, 400);
        QVERIFY(detail(otherToken).find("has expired") != std::string::npos);

        const SimReply right =
            client.post(checkpoint, {{"confirmation_token", token},
                                     {"authentication_code", PanelSim::kTwoFactorCode}});
        QCOMPARE(right.status, 200);
        QCOMPARE(right.json()["data"]["complete"].get<bool>(), true);
        QCOMPARE(right.json()["data"]["user"]["use_totp"].get<bool>(), true);
        // The same client got 401 on this route before the checkpoint, so the session itself has
        // become signed in.
        QCOMPARE(client.get(QStringLiteral("/api/client/account")).status, 200);
    }

    // A recovery code works once.
    void recoveryCodeOnce() {
        PanelSim sim({.twoFactorAccount = true});
        QVERIFY(sim.start());
        // Both rounds talk to one simulator, which remembers the spent code, while a new client
        // each time starts without a session. Round 0 gets 200; round 1 has a fresh confirmation
        // token but the same code, and gets 400.
        for (int round = 0; round < 2; ++round) {
            SimClient client(sim.url());
            const SimReply first =
                client.signIn(QString::fromLatin1(PanelSim::kTwoFactorUser), sim.demoPassword());
            const std::string token = first.json()["data"]["confirmation_token"];
            const SimReply r = client.post(
                QStringLiteral("/auth/login/checkpoint"),
                {{"confirmation_token", token}, {"recovery_token", PanelSim::kRecoveryCode}});
            QCOMPARE(r.status, round == 0 ? 200 : 400);
        }
    }

    // The lockout after five failures is a validation failure sent with 429 and no Retry-After;
    // the route's own limit is "Too Many Attempts." with one.
    void loginLimits() {
        PanelSim sim;
        QVERIFY(sim.start());
        // With 0 the six sign-ins below are not stopped by the route's own limit, so the 429 is
        // the lockout's.
        sim.setLoginThrottle(0);
        SimClient client(sim.url());
        for (int i = 0; i < 5; ++i)
            QCOMPARE(client.signIn(sim.demoUser(), QStringLiteral("wrong")).status, 400);
        // The sixth try has the right password and is still refused, so the lockout comes before
        // the password check. The HTTP status is 429 while the error inside the body says "422".
        const SimReply locked = client.signIn(sim.demoUser(), sim.demoPassword());
        QCOMPARE(locked.status, 429);
        QCOMPARE(locked.json()["errors"][0]["status"].get<std::string>(), std::string("422"));
        QVERIFY(detail(locked).starts_with("Too many login attempts. Please try again in "));

        PanelSim limited;
        QVERIFY(limited.start());
        // Two posts are let through and the third is refused. Two failures are also fewer than the
        // five of the lockout, so the two limits cannot be confused.
        limited.setLoginThrottle(2);
        SimClient other(limited.url());
        QCOMPARE(other.signIn(QStringLiteral("nobody"), QStringLiteral("x")).status, 400);
        QCOMPARE(other.signIn(QStringLiteral("nobody"), QStringLiteral("x")).status, 400);
        // bare() keeps no cookies, so the session and the token are taken from this client and
        // sent by hand. The cookie holds the token percent-encoded, while the header needs it
        // decoded.
        other.send("GET", QStringLiteral("/sanctum/csrf-cookie"));
        const QByteArray xsrf = QByteArray::fromPercentEncoding(other.rawXsrfCookie());
        QByteArray retryAfter;
        // bare() is used because it can hand back Retry-After. The post has no body, so the limit
        // has to answer before the login fields are looked at.
        const SimReply r = bare(limited.url(), "POST", QStringLiteral("/auth/login"),
                                {{"Cookie", "vantor_session=" + other.sessionCookie()},
                                 {"X-XSRF-TOKEN", xsrf},
                                 {"Content-Type", "application/json"}},
                                &retryAfter);
        QCOMPARE(r.status, 429);
        QCOMPARE(detail(r), std::string("Too Many Attempts."));
        // For an absent header toInt leaves ok false, so the check fails then too, and not only
        // for a wait outside 1 to 60 seconds.
        bool ok = false;
        const int seconds = retryAfter.toInt(&ok);
        QVERIFY(ok && seconds > 0 && seconds <= 60);
    }

    void registrationOff() {
        PanelSim sim({.registration = false});
        QVERIFY(sim.start());
        SimClient client(sim.url());
        // Nobody signs in here, so the session and token cookies for the post are fetched first.
        client.send("GET", QStringLiteral("/sanctum/csrf-cookie"));
        const SimReply r = client.post(QStringLiteral("/auth/register"),
                                       {{"email", "a@b.test"}, {"username", "abc"}});
        QCOMPARE(r.status, 405);
        // The one account is the demo account, so the refused post has created nothing.
        QCOMPARE(int(sim.state().accounts().size()), 1);
    }

    // Keys on the client API: accepted without cookies, answered without cookies; refused with
    // the panel's bodies; the session cookie turns a request back into a session request.
    void bearerKeys_data() {
        // The simulator does not exist yet when the rows are built, so an empty key and "wrong"
        // are markers that bearerKeys() replaces with real keys.
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("withSessionCookie");
        QTest::addColumn<int>("status");
        QTest::newRow("demo key") << QString() << false << 200;
        QTest::newRow("wrong secret") << QStringLiteral("wrong") << false << 401;
        QTest::newRow("no such key")
            << QStringLiteral("vhk0000000000000abcdefghijklmnopqrstuvwxyz012345") << false << 401;
        QTest::newRow("with a session cookie") << QString() << true << 200;
    }
    void bearerKeys() {
        QFETCH(QString, key);
        QFETCH(bool, withSessionCookie);
        QFETCH(int, status);
        PanelSim sim;
        QVERIFY(sim.start());
        // "wrong" keeps the 16 characters of the identifier and puts 32 letters in place of the
        // secret. The key is then a known one with a bad secret, and it gets the same text as an
        // unknown key.
        if (key.isEmpty())
            key = sim.demoKey();
        else if (key == QStringLiteral("wrong"))
            key = sim.demoKey().left(16) + QString(32, QLatin1Char('a'));
        QList<std::pair<QByteArray, QByteArray>> headers{{"Authorization", bearer(key)}};
        if (withSessionCookie)
            headers.append(std::pair<QByteArray, QByteArray>("Cookie", "vantor_session=abc"));
        const SimReply r = bare(sim.url(), "GET", QStringLiteral("/api/client/account"), headers);
        QCOMPARE(r.status, status);
        if (status == 401)
            QCOMPARE(detail(r), std::string("Unauthenticated."));
        else
            QCOMPARE(r.json()["attributes"]["email"].get<std::string>(),
                     sim.demoEmail().toStdString());
        // The row with a session cookie is left out, as its request counts as a session request
        // and may be answered with cookies.
        if (!withSessionCookie)
            QVERIFY(r.setCookies.isEmpty());
        // Only a hash of the secret is kept.
        for (const sim::ApiKey& k : sim.state().demoAccount()->apiKeys)
            QVERIFY(!k.secretHash.contains(sim.demoKey().mid(16).toUtf8()));
    }

    void keyLimitedToOtherAddresses() {
        PanelSim sim;
        QVERIFY(sim.start());
        // The loop takes references, so the running simulator's own key is changed. The secret
        // stays right, and the answer is therefore 403 and not the 401 of a bad key.
        for (sim::ApiKey& k : sim.state().demoAccount()->apiKeys)
            if (k.identifier == sim.demoKey().left(16))
                k.allowedIps = {QStringLiteral("10.0.0.1")};
        const SimReply r = bare(sim.url(), "GET", QStringLiteral("/api/client"),
                                {{"Authorization", bearer(sim.demoKey())}});
        QCOMPARE(r.status, 403);
    }

    // A key made on the Account page works as a Bearer key: its identifier, then its secret.
    void keysMadeOnTheAccountPage() {
        SimPanelFixture f;
        QVERIFY(f.start());
        SimClient& client = f.signedIn();
        const SimReply made =
            client.post(QStringLiteral("/api/client/account/api-keys"),
                        {{"description", "laptop"}, {"allowed_ips", Json::array()}});
        QCOMPARE(made.status, 200);
        const Json answer = made.json();
        const std::string identifier = answer["attributes"]["identifier"];
        // The secret is accepted in either of two places: "secret_token" under "meta", or "token"
        // among the attributes. If both are missing it stays empty and the size check below fails.
        std::string secret;
        if (answer.contains("meta") && answer["meta"].contains("secret_token"))
            secret = answer["meta"]["secret_token"];
        else
            secret = answer["attributes"].value("token", std::string());
        QCOMPARE(secret.size(), std::size_t(32));
        const SimReply r =
            bare(f._sim->url(), "GET", QStringLiteral("/api/client/account"),
                 {{"Authorization", bearer(QString::fromStdString(identifier + secret))}});
        QCOMPARE(r.status, 200);
    }

    // per_page is held to the panel's maxima: 100 servers, 50 backups.
    void largestPages() {
        PanelSim sim;
        QVERIFY(sim.start());
        // There must be more than 100 servers, or a full page could not show the limit. 150
        // servers at 100 a page make 2 pages, and the first holds 100.
        sim.setServerCount(150);
        const SimReply r = bare(sim.url(), "GET", QStringLiteral("/api/client?per_page=500"),
                                {{"Authorization", bearer(sim.demoKey())}});
        QCOMPARE(r.status, 200);
        const Json pagination = r.json()["meta"]["pagination"];
        QCOMPARE(pagination["per_page"].get<int>(), 100);
        QCOMPARE(pagination["total_pages"].get<int>(), 2);
        QCOMPARE(int(r.json()["data"].size()), 100);
    }
};

// The generated main creates the application object that network access and the waits need. The
// moc file is included after it because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestSimSignIn)
#include "tst_sim_signin.moc"
