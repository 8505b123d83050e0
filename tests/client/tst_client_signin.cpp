// Signing in as the deployed panels allow it, against the simulator: API keys (with and without
// a credential store), captcha, the two-factor step, rate limits, every page of the server list,
// registration that the panel does not offer, sign-out that always forgets, and a session the
// panel ends.

#include "await.h"
#include "profile.h"

#include "core/client.h"
#include "core/cookie_jar.h"
#include "core/secret_store.h"
#include "core/sign_in_errors.h"
#include "panel_sim.h"

#include <QDirIterator>
#include <QFile>
#include <QNetworkCookie>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

struct Client {
    std::unique_ptr<VantorApi> api;
    explicit Client(const PanelSim& sim, std::shared_ptr<SecretStore> store = {}) {
        api = std::make_unique<VantorApi>(sim.url());
        api->setSecretStore(std::move(store));
        await(api->init());
    }
};

QList<SimRequest> requestsTo(const PanelSim& sim, const QString& path) {
    QList<SimRequest> out;
    for (const SimRequest& r : sim.requests())
        if (r.path == path)
            out << r;
    return out;
}

template <typename E, typename T> std::optional<E> thrown(QCoro::Task<T> task) {
    try {
        await(std::move(task));
    } catch (const E& e) {
        return e;
    }
    return std::nullopt;
}

} // namespace

class TestSignIn : public QObject {
    Q_OBJECT

    std::unique_ptr<IsolatedProfile> profile;

private Q_SLOTS:
    void initTestCase() { profile = std::make_unique<IsolatedProfile>(); }
    void init() { profile->wipe(); }

    // A key goes on every client call as a Bearer token, and nothing of a cookie session goes
    // with it: no cookie, no anti-forgery header, no sign-in route, nothing kept in the jar.
    void keySignInCarriesOnlyTheKey() {
        PanelSim sim({.captcha = true});
        QVERIFY(sim.start());
        Client c(sim);
        await(c.api->loginWithKey(QStringLiteral("  ") + sim.demoKey() + QStringLiteral("\n")));
        QCOMPARE(c.api->email(), sim.demoEmail());
        QVERIFY(c.api->usesKey());
        const auto servers = await(c.api->servers());
        QVERIFY(!servers.empty());
        await(c.api->power(servers.front().identifier(), QStringLiteral("start")));
        const QList<SimRequest> requests = sim.requests();
        QVERIFY(requests.size() >= 3);
        for (const SimRequest& r : requests) {
            QVERIFY2(r.path.startsWith(QStringLiteral("/api/client")), qPrintable(r.path));
            QCOMPARE(r.header("Authorization"), "Bearer " + sim.demoKey().toUtf8());
            QVERIFY(!r.hasHeader("Cookie"));
            QVERIFY(!r.hasHeader("X-XSRF-TOKEN"));
        }
        QCOMPARE(c.api->cookieStore()->cookiesForUrl(sim.url()).size(), 0);
    }

    void refusedKeyIsNotKept_data() {
        QTest::addColumn<QString>("key");
        QTest::newRow("unknown") << QStringLiteral(
            "vhk0000000000000abcdefghijklmnopqrstuvwxyz012345");
        QTest::newRow("right identifier, wrong secret") << QString();
        QTest::newRow("too short") << QStringLiteral("vhk123");
    }
    void refusedKeyIsNotKept() {
        QFETCH(QString, key);
        PanelSim sim;
        QVERIFY(sim.start());
        if (key.isEmpty())
            key = sim.demoKey().left(16) + QString(32, QLatin1Char('x'));
        auto store = std::make_shared<MemorySecretStore>(true);
        Client c(sim, store);
        const auto refused = thrown<PanelError>(c.api->loginWithKey(key));
        QVERIFY(refused.has_value());
        QCOMPARE(refused->message(), QStringLiteral("The panel did not accept this API key."));
        QVERIFY(!c.api->usesKey());
        QCOMPARE(c.api->email(), QString());
        QVERIFY(!c.api->keyRemembered());
        QVERIFY(!store->holds(QStringLiteral("api-key ") + sim.url().toString()));
    }

    // The key survives a restart exactly when the store does; the next start then signs in with
    // it and asks nothing of a password session.
    void storedKeyRestoresAcrossARestart_data() {
        QTest::addColumn<bool>("persistent");
        QTest::newRow("credential store") << true;
        QTest::newRow("no credential store") << false;
    }
    void storedKeyRestoresAcrossARestart() {
        QFETCH(bool, persistent);
        PanelSim sim;
        QVERIFY(sim.start());
        auto store = std::make_shared<MemorySecretStore>(persistent);
        {
            Client first(sim, store);
            QCOMPARE(first.api->keyStoreAvailable(), persistent);
            await(first.api->loginWithKey(sim.demoKey()));
            QCOMPARE(first.api->keyRemembered(), persistent);
        }
        sim.clearRequests();
        Client second(sim, store);
        QCOMPARE(await(second.api->restore()), persistent);
        QCOMPARE(second.api->email(), persistent ? sim.demoEmail() : QString());
        QCOMPARE(requestsTo(sim, QStringLiteral("/auth/login")).size(), 0);
        if (persistent) {
            QCOMPARE(requestsTo(sim, QStringLiteral("/sanctum/csrf-cookie")).size(), 0);
            // Signing out forgets the stored key too: the start after that is signed out.
            await(second.api->logout());
            Client third(sim, store);
            QVERIFY(!await(third.api->restore()));
        }
    }

    // A key revoked on the panel between two runs: the start is signed out and says why.
    void revokedStoredKey() {
        PanelSim sim;
        QVERIFY(sim.start());
        auto store = std::make_shared<MemorySecretStore>(true);
        {
            Client first(sim, store);
            await(first.api->loginWithKey(sim.demoKey()));
        }
        sim.state().demoAccount()->apiKeys.clear();
        Client second(sim, store);
        QVERIFY(!await(second.api->restore()));
        QVERIFY(!second.api->restoreNotice().isEmpty());
        QVERIFY(!store->holds(QStringLiteral("api-key ") + sim.url().toString()));
    }

    // With a credential store the password session is a secret like the key: it survives a
    // restart through the store, and no file under the profile holds a cookie, the password or the
    // key. A cookie file left by a run without a store moves into the store and is deleted.
    void sessionKeptOnlyInTheCredentialStore_data() {
        QTest::addColumn<bool>("fileFirst");
        QTest::newRow("signed in with the store") << false;
        QTest::newRow("file from a run without a store") << true;
    }
    void sessionKeptOnlyInTheCredentialStore() {
        QFETCH(bool, fileFirst);
        PanelSim sim;
        QVERIFY(sim.start());
        auto store = std::make_shared<MemorySecretStore>(true);
        const QString sealedName = QStringLiteral("cookies ") + sim.url().toString();
        QList<QByteArray> secrets{sim.demoPassword().toUtf8(), sim.demoKey().toUtf8()};
        {
            Client first(sim, fileFirst ? std::shared_ptr<SecretStore>() : store);
            await(first.api->login(sim.demoUser(), sim.demoPassword()));
            for (const QNetworkCookie& cookie : first.api->cookieStore()->cookiesForUrl(sim.url()))
                secrets << cookie.value();
            first.api->cookieStore()->flush();
            QCOMPARE(QFile::exists(profile->cookieFile()), fileFirst);
            QCOMPARE(first.api->sessionNotKept(), QString());
        }
        QVERIFY(secrets.size() >= 4); // the session and the anti-forgery cookie at least
        sim.clearRequests();
        {
            Client second(sim, store);
            QVERIFY(store->holds(sealedName));
            QVERIFY(!QFile::exists(profile->cookieFile()));
            QVERIFY(await(second.api->restore()));
            QCOMPARE(second.api->email(), sim.demoEmail());
            QCOMPARE(requestsTo(sim, QStringLiteral("/auth/login")).size(), 0);
            second.api->cookieStore()->flush();
            QDirIterator files(profile->root(), QDir::Files | QDir::Hidden,
                               QDirIterator::Subdirectories);
            while (files.hasNext()) {
                QFile file(files.next());
                QVERIFY(file.open(QIODevice::ReadOnly));
                const QByteArray bytes = file.readAll();
                for (const QByteArray& secret : secrets)
                    QVERIFY2(!bytes.contains(secret), qPrintable(file.fileName()));
            }
            await(second.api->logout());
        }
        Client third(sim, store);
        QVERIFY(!await(third.api->restore()));
    }

    void captchaRefusesPasswords() {
        PanelSim sim({.captcha = true});
        QVERIFY(sim.start());
        Client c(sim);
        const auto refused =
            thrown<CaptchaRequired>(c.api->login(sim.demoUser(), sim.demoPassword()));
        QVERIFY(refused.has_value());
        QCOMPARE(refused->message(), QStringLiteral("Failed to validate reCAPTCHA data."));
        QCOMPARE(c.api->email(), QString());
    }

    // The first answer of a two-factor account is not a sign-in; the code goes with the same
    // session and the panel's token.
    void twoFactor_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("recovery");
        QTest::addColumn<QString>("failure");
        QTest::newRow("right code")
            << QString::fromLatin1(PanelSim::kTwoFactorCode) << false << QString();
        QTest::newRow("recovery code")
            << QString::fromLatin1(PanelSim::kRecoveryCode) << true << QString();
        QTest::newRow("wrong code") << QStringLiteral("000000") << false
                                    << QStringLiteral("The two-factor authentication token was "
                                                      "invalid.");
        QTest::newRow("wrong recovery code")
            << QStringLiteral("nope") << true
            << QStringLiteral("The recovery token provided is not valid.");
    }
    void twoFactor() {
        QFETCH(QString, code);
        QFETCH(bool, recovery);
        QFETCH(QString, failure);
        PanelSim sim({.twoFactorAccount = true});
        QVERIFY(sim.start());
        Client c(sim);
        QVERIFY(!await(
            c.api->login(QString::fromLatin1(PanelSim::kTwoFactorUser), sim.demoPassword())));
        QVERIFY(c.api->awaitingCode());
        QCOMPARE(c.api->email(), QString());
        const QByteArray session =
            requestsTo(sim, QStringLiteral("/auth/login")).last().cookies.value("vantor_session");
        if (failure.isEmpty()) {
            await(c.api->checkpoint(code, recovery));
            QCOMPARE(c.api->email(), QStringLiteral("totp-demo@vantor.test"));
            QVERIFY(!c.api->awaitingCode());
            QVERIFY(!await(c.api->servers()).empty());
        } else {
            const auto wrong = thrown<PanelError>(c.api->checkpoint(code, recovery));
            QVERIFY(wrong.has_value());
            QCOMPARE(wrong->message(), failure);
            QVERIFY(c.api->awaitingCode()); // the step stays
        }
        const SimRequest sent = requestsTo(sim, QStringLiteral("/auth/login/checkpoint")).first();
        const auto body = nlohmann::ordered_json::parse(sent.body.toStdString());
        QCOMPARE(body.value("confirmation_token", std::string()).size(), std::size_t(64));
        QVERIFY(body.contains(recovery ? "recovery_token" : "authentication_code"));
        QVERIFY(!body.contains(recovery ? "authentication_code" : "recovery_token"));
        // The cookie the first step got (the panel renames the session at sign-in).
        QVERIFY(!session.isEmpty());
        QCOMPARE(sent.header("X-XSRF-TOKEN").isEmpty(), false);
    }

    void twoFactorExpiresAfterFiveMinutes() {
        PanelSim sim({.twoFactorAccount = true});
        QVERIFY(sim.start());
        Client c(sim);
        QDateTime now = QDateTime::currentDateTimeUtc();
        c.api->setClockForTesting([&now] { return now; });
        QVERIFY(!await(
            c.api->login(QString::fromLatin1(PanelSim::kTwoFactorUser), sim.demoPassword())));
        now = now.addSecs(5 * 60);
        QVERIFY(thrown<CheckpointExpired>(
                    c.api->checkpoint(QString::fromLatin1(PanelSim::kTwoFactorCode), false))
                    .has_value());
        QVERIFY(!c.api->awaitingCode());
        QCOMPARE(requestsTo(sim, QStringLiteral("/auth/login/checkpoint")).size(), 0);
    }

    // The panel's two limits: the route's, with Retry-After, and the lockout after failures,
    // whose wait is only in its message.
    void rateLimits() {
        PanelSim sim;
        QVERIFY(sim.start());
        sim.setLoginThrottle(2);
        Client c(sim);
        QVERIFY(await(c.api->login(sim.demoUser(), sim.demoPassword())));
        QVERIFY(
            thrown<PanelError>(c.api->login(sim.demoUser(), QStringLiteral("wrong"))).has_value());
        const auto limited = thrown<RateLimited>(c.api->login(sim.demoUser(), sim.demoPassword()));
        QVERIFY(limited.has_value());
        QCOMPARE(limited->message(), QStringLiteral("Too Many Attempts."));
        QVERIFY(limited->retryAfter().has_value());
        QVERIFY(*limited->retryAfter() > 0 && *limited->retryAfter() <= 60);

        PanelSim lockout;
        QVERIFY(lockout.start());
        lockout.setLoginThrottle(0);
        Client d(lockout);
        for (int i = 0; i < 5; ++i)
            QCOMPARE(failureOf(d.api->login(lockout.demoUser(), QStringLiteral("x"))).text,
                     QStringLiteral("No account matching those credentials could be found."));
        const auto locked =
            thrown<RateLimited>(d.api->login(lockout.demoUser(), QStringLiteral("x")));
        QVERIFY(locked.has_value());
        // The lockout names its wait only in its text: it becomes the countdown, and the text
        // keeps no figure that would stand still.
        QCOMPARE(locked->message(), QStringLiteral("Too many login attempts."));
        QVERIFY(locked->retryAfter().has_value());
        QVERIFY(*locked->retryAfter() > 0 && *locked->retryAfter() <= 60);
    }

    // Every page of the list, at the panel's largest page size, one after another.
    void everyPageOfServers_data() {
        QTest::addColumn<int>("total");
        QTest::addColumn<int>("pages");
        QTest::newRow("one page") << 60 << 1;
        QTest::newRow("three pages") << 250 << 3;
    }
    void everyPageOfServers() {
        QFETCH(int, total);
        QFETCH(int, pages);
        PanelSim sim;
        QVERIFY(sim.start());
        sim.setServerCount(total);
        sim.setServerPageSize(50); // the panel's own default, had the client asked for none
        Client c(sim);
        await(c.api->loginWithKey(sim.demoKey()));
        sim.clearRequests();
        const auto servers = await(c.api->servers());
        QCOMPARE(int(servers.size()), total);
        QSet<QString> identifiers;
        for (const VantorServer& s : servers)
            identifiers.insert(s.identifier());
        QCOMPARE(int(identifiers.size()), total);
        const QList<SimRequest> lists = requestsTo(sim, QStringLiteral("/api/client"));
        QCOMPARE(lists.size(), pages);
        for (int i = 0; i < pages; ++i)
            QCOMPARE(lists[i].rawQuery, "per_page=100&page=" + QByteArray::number(i + 1));
    }

    void registrationOff() {
        PanelSim sim({.registration = false});
        QVERIFY(sim.start());
        Client c(sim);
        const Failure failure =
            failureOf(c.api->register_(QStringLiteral("new@x.test"), QString(), QString(),
                                       QStringLiteral("long enough"), QStringLiteral("newbie")));
        QCOMPARE(failure.type, QStringLiteral("panel"));
        QVERIFY(failure.text.contains(QStringLiteral("Accounts on this panel are created by its "
                                                     "host.")));
        QCOMPARE(requestsTo(sim, QStringLiteral("/auth/login")).size(), 0);
    }

    // The panel cannot be reached for the sign-out: the local session goes all the same, and
    // the next start is signed out.
    void signOutOffline() {
        PanelSim sim;
        QVERIFY(sim.start());
        {
            Client c(sim);
            QVERIFY(await(c.api->login(sim.demoUser(), sim.demoPassword())));
            sim.dropRoute("POST", QStringLiteral("^/auth/logout$"));
            await(c.api->logout());
            QCOMPARE(c.api->cookieStore()->cookiesForUrl(sim.url()).size(), 0);
        }
        QFile file(profile->cookieFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(!file.readAll().contains("vantor_session"));
        Client next(sim);
        QVERIFY(!await(next.api->restore()));
    }

    // The panel forgets the session: the next call says so once, and the local session is gone.
    void sessionEndedOnThePanel_data() {
        QTest::addColumn<bool>("key");
        QTest::newRow("password session") << false;
        QTest::newRow("key") << true;
    }
    void sessionEndedOnThePanel() {
        QFETCH(bool, key);
        PanelSim sim;
        QVERIFY(sim.start());
        Client c(sim);
        if (key)
            await(c.api->loginWithKey(sim.demoKey()));
        else
            QVERIFY(await(c.api->login(sim.demoUser(), sim.demoPassword())));
        const auto servers = await(c.api->servers());
        QSignalSpy ended(c.api.get(), &VantorApi::sessionEnded);
        if (key)
            sim.state().demoAccount()->apiKeys.clear();
        else
            sim.endSessions();
        // A change (anti-forgery checked) and a read both meet the end.
        QCOMPARE(
            failureOf(c.api->power(servers.front().identifier(), QStringLiteral("start"))).type,
            QStringLiteral("panel"));
        QTRY_COMPARE(ended.size(), 1);
        QCOMPARE(ended.first().first().toBool(), key);
        QCOMPARE(c.api->email(), QString());
        QVERIFY(!c.api->usesKey());
        QCOMPARE(c.api->cookieStore()->cookiesForUrl(sim.url()).size(), 0);
        // Later refusals of the same end are not news.
        QCOMPARE(failureOf(c.api->servers()).type, QStringLiteral("panel"));
        QTest::qWait(50);
        QCOMPARE(ended.size(), 1);
    }
};

QTEST_MAIN(TestSignIn)
#include "tst_client_signin.moc"
