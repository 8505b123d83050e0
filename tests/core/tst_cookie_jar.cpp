// The cookie store sealed into a credential store: how often the store is written while the panel
// re-encrypts its cookies on every answer, that the last state survives a close, and that the
// plain file goes only once the store has taken the session.

#include "await.h"
#include "core/cookie_jar.h"
#include "core/secret_store.h"
#include "fake_secret_store.h"

#include <QElapsedTimer>
#include <QFile>
#include <QNetworkCookie>
#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcorotimer.h>

#include <chrono>

using namespace std::chrono_literals;

namespace {

const QUrl kPanel(QStringLiteral("http://127.0.0.1:8080/"));
const QString kName = QStringLiteral("cookies http://127.0.0.1:8080");

// What the panel does on every answer: the session cookie comes back with a new value.
void answer(PersistentCookieJar& jar, const QByteArray& value) {
    QNetworkCookie cookie("panel_session", value);
    cookie.setExpirationDate(QDateTime::currentDateTimeUtc().addSecs(43200));
    jar.setCookiesFromUrl({cookie}, kPanel);
}

QByteArray sent(const PersistentCookieJar& jar) {
    const QList<QNetworkCookie> cookies = jar.cookiesForUrl(kPanel);
    return cookies.isEmpty() ? QByteArray() : cookies.first().value();
}

QByteArray fileText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestCookieJar : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Answers keep coming for a while; the store is written about once per interval, not once
    // per answer, and ends up holding the last value.
    void sealedWritesAreThrottled() {
        QTemporaryDir folder;
        auto store = std::make_shared<FakeSecretStore>();
        PersistentCookieJar jar(folder.path());
        jar.setSealInterval(300ms);
        await(jar.seal(store, kName));
        QVERIFY(jar.sealed());
        QCOMPARE(store->writes, 0);
        QElapsedTimer clock;
        clock.start();
        const int answers = 40;
        for (int i = 1; i <= answers; ++i) {
            answer(jar, "v" + QByteArray::number(i));
            QTest::qWait(15);
        }
        await(jar.settle());
        const qint64 spent = clock.elapsed();
        // One write may open the run and one may close it; in between, one per interval.
        const qint64 bound = spent / 300 + 2;
        QVERIFY2(store->writes >= 1 && store->writes <= bound,
                 qPrintable(QStringLiteral("%1 writes in %2 ms for %3 answers")
                                .arg(store->writes)
                                .arg(spent)
                                .arg(answers)));
        QVERIFY(store->writes < answers / 2);
        QVERIFY(store->held(kName).contains(QStringLiteral("panel_session=v40")));
        QVERIFY(!jar.unsettled());
    }

    // A change made just before the end reaches the store, however the end comes.
    void lastStateKeptAtTheEnd_data() {
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("holds");
        QTest::newRow("window closed: waits for the store")
            << QStringLiteral("settle") << QStringLiteral("panel_session=last");
        QTest::newRow("store destroyed with a write pending")
            << QStringLiteral("destroy") << QStringLiteral("panel_session=last");
        QTest::newRow("signed out") << QStringLiteral("forget") << QString();
    }
    void lastStateKeptAtTheEnd() {
        QFETCH(QString, end);
        QFETCH(QString, holds);
        QTemporaryDir folder;
        auto store = std::make_shared<FakeSecretStore>();
        store->delay = 50ms;
        auto jar = std::make_unique<PersistentCookieJar>(folder.path());
        jar->setSealInterval(10s);
        await(jar->seal(store, kName));
        answer(*jar, "first");
        QTRY_COMPARE(store->writes, 1);
        // Within the interval: nothing is written yet, and the jar knows it.
        answer(*jar, "last");
        QTest::qWait(100);
        QCOMPARE(store->writes, 1);
        QVERIFY(jar->unsettled());
        if (end == QLatin1String("settle")) {
            await(jar->settle());
            QVERIFY(!jar->unsettled());
        } else if (end == QLatin1String("destroy")) {
            jar.reset();
        } else {
            jar->forgetAll();
        }
        QTRY_COMPARE(store->underWay, 0);
        QCOMPARE(store->writes, 2);
        const QString held = store->held(kName);
        if (holds.isEmpty())
            QVERIFY2(!held.contains(QStringLiteral("panel_session")), qPrintable(held));
        else
            QVERIFY2(held.contains(holds), qPrintable(held));
    }

    // A cookie file left by a run without a store moves into the store; the file goes only once
    // the store holds the session, and a store that refuses leaves the session where it was.
    void fileGoesOnlyOnceTheStoreHoldsIt_data() {
        QTest::addColumn<bool>("refuse");
        QTest::newRow("store takes the session") << false;
        QTest::newRow("store refuses the session") << true;
    }
    void fileGoesOnlyOnceTheStoreHoldsIt() {
        QFETCH(bool, refuse);
        QTemporaryDir folder;
        {
            PersistentCookieJar plain(folder.path());
            answer(plain, "from-file");
        }
        const QString file = folder.path() + QStringLiteral("/cookies.txt");
        QVERIFY(fileText(file).contains("from-file"));

        auto store = std::make_shared<FakeSecretStore>();
        store->delay = 200ms;
        store->refuse = refuse;
        PersistentCookieJar jar(folder.path());
        QCOMPARE(sent(jar), QByteArray("from-file"));
        bool done = false;
        auto sealing = [](PersistentCookieJar* target, std::shared_ptr<SecretStore> into,
                          bool* finished) -> QCoro::Task<> {
            co_await target->seal(std::move(into), kName);
            *finished = true;
        }(&jar, store, &done);
        QTRY_COMPARE(store->underWay, 1);
        // While the store is still writing, the file is the only copy.
        QVERIFY(fileText(file).contains("from-file"));
        QTRY_VERIFY(done);
        QCOMPARE(jar.sealed(), !refuse);
        QCOMPARE(QFile::exists(file), refuse);
        QCOMPARE(sent(jar), QByteArray("from-file"));
        if (refuse) {
            // Still on the file: the next change lands there, and a restart finds it.
            answer(jar, "after");
            jar.flush();
            PersistentCookieJar restarted(folder.path());
            QCOMPARE(sent(restarted), QByteArray("after"));
        } else {
            QVERIFY(store->held(kName).contains(QStringLiteral("panel_session=from-file")));
        }
    }
};

QTEST_GUILESS_MAIN(TestCookieJar)
#include "tst_cookie_jar.moc"
