// The real window against a misbehaving panel, node and disk: every fault ends in a clear message,
// never in a crash or a hang, and what the user typed or had on screen stays.

#include "core/client.h"
#include "panel_sim.h"
#include "profile.h"
#include "screen.h"
#include "ui/app.h"
#include "ui/controls/vantor_btn.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTest>

#include <chrono>

using namespace std::chrono_literals;
using Page = VantorNativeAppState::Page;

namespace {

// How a route misbehaves.
enum class Fault { Status, Malformed, Drop, Slow };

constexpr auto kConnectTimeout = 1500ms;
constexpr auto kReceiveTimeout = 1500ms;

struct Run {
    std::unique_ptr<VantorNativeApp> app;

    explicit Run(const QUrl& panel) {
        auto api = std::make_unique<VantorApi>(panel);
        api->setTimeoutsForTesting(kConnectTimeout, kReceiveTimeout);
        app = std::make_unique<VantorNativeApp>(std::move(api));
        app->resize(1280, 760);
        app->show();
    }
    VantorNativeAppState& state() const { return app->state(); }
    template <typename T = QWidget> T* find(const char* name) const {
        return app->findChild<T*>(QString::fromLatin1(name));
    }
    QString text(const char* field) const {
        auto* edit = find<QLineEdit>(field);
        return edit ? edit->text() : QStringLiteral("<missing>");
    }
    void signIn(const QString& user, const QString& password) const {
        find<QLineEdit>("loginUser")->setText(user);
        find<QLineEdit>("loginPassword")->setText(password);
        QTest::mouseClick(find("loginButton"), Qt::LeftButton);
    }
    QString error() const {
        auto* label = find<QLabel>("loginError");
        return label && label->isVisible() ? label->text() : QString();
    }
};

// A loopback port that nothing listens on.
quint16 closedPort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost))
        return 0;
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

void applyFault(PanelSim& sim, Fault fault, const QByteArray& method, const QString& path,
                int status) {
    switch (fault) {
    case Fault::Status:
        sim.failRoute(method, path, status);
        break;
    case Fault::Malformed:
        sim.malformRoute(method, path, status);
        break;
    case Fault::Drop:
        sim.dropRoute(method, path);
        break;
    case Fault::Slow:
        sim.setDelay(int((kReceiveTimeout + 1s).count()));
        break;
    }
}

} // namespace

class TestFaults : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { screen_test::setUp(); }
    void init() { screen_test::freshProfile(); }

    // Nothing listens where the panel should be: the sign-in page comes within the connect
    // time-out, and a sign-in says why it failed.
    void panelUnreachable() {
        const quint16 port = closedPort();
        QVERIFY(port != 0);
        Run run(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)));
        QTRY_COMPARE_WITH_TIMEOUT(run.state().page(), Page::login, 2 * kConnectTimeout.count());
        run.signIn(QStringLiteral("someone"), QStringLiteral("typed secret"));
        QTRY_VERIFY_WITH_TIMEOUT(!run.error().isEmpty(), 2 * kConnectTimeout.count());
        QCOMPARE(run.error(), QStringLiteral("127.0.0.1 refused the connection."));
        QCOMPARE(run.text("loginUser"), QStringLiteral("someone"));
        QCOMPARE(run.text("loginPassword"), QStringLiteral("typed secret"));
    }

    // Each step of a sign-in failing in each way: the page stays, says what happened, and keeps
    // what was typed; the next try, with the panel mended, goes through.
    void signInSteps_data() {
        QTest::addColumn<int>("fault");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("says"); // part of the message, case-insensitive
        const struct {
            const char* step;
            QByteArray method;
            QString path;
        } steps[] = {
            {"csrf", "GET", QStringLiteral("^/sanctum/csrf-cookie$")},
            {"login", "POST", QStringLiteral("^/auth/login$")},
            {"account", "GET", QStringLiteral("^/api/client/account$")},
            {"server list", "GET", QStringLiteral("^/api/client$")},
        };
        for (const auto& step : steps) {
            const auto row = [&](const char* what) -> QTestData& {
                return QTest::addRow("%s %s", step.step, what);
            };
            // The panel's error body is what is said, whatever the status.
            for (const int status : {500, 503, 504})
                row(QByteArray::number(status).constData())
                    << int(Fault::Status) << step.method << step.path << status
                    << QStringLiteral("A steered failure of the simulator.");
            row("malformed") << int(Fault::Malformed) << step.method << step.path << 200
                             << QStringLiteral("is not valid JSON");
            row("dropped") << int(Fault::Drop) << step.method << step.path << 0
                           << QStringLiteral("closed the connection");
        }
        QTest::newRow("every answer too slow") << int(Fault::Slow) << QByteArray() << QString() << 0
                                               << QStringLiteral("did not answer in time");
    }
    void signInSteps() {
        QFETCH(int, fault);
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(QString, says);
        PanelSim sim;
        QVERIFY(sim.start());
        Run run(sim.url());
        QTRY_COMPARE(run.state().page(), Page::login);
        applyFault(sim, Fault(fault), method, path, status);
        run.signIn(sim.demoUser(), sim.demoPassword());
        QTRY_VERIFY_WITH_TIMEOUT(!run.error().isEmpty(), 4 * kReceiveTimeout.count());
        QCOMPARE(run.state().page(), Page::login);
        QVERIFY2(run.error().contains(says, Qt::CaseInsensitive), qPrintable(run.error()));
        QVERIFY2(!run.error().contains(QStringLiteral("{")), qPrintable(run.error()));
        QCOMPARE(run.text("loginUser"), sim.demoUser());
        QCOMPARE(run.text("loginPassword"), sim.demoPassword());
        QVERIFY(run.find("loginButton")->isEnabled());
        // Mended, the same page signs in.
        sim.clearFaults();
        sim.setDelay(0);
        QTest::mouseClick(run.find("loginButton"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(run.state().page(), Page::home, 4 * kReceiveTimeout.count());
    }

    // What the profile holds is damaged or cannot be written: the start still reaches a page that
    // works, and a sign-in still signs in.
    void damagedProfile_data() {
        QTest::addColumn<QByteArray>("cookieFile");
        QTest::addColumn<bool>("folderIsAFile");
        QTest::newRow("garbage cookie file") << QByteArray("\x00\xff\xfe garbage\n", 12) << false;
        QTest::newRow("cookie file of another format")
            << QByteArray("vantor-cookies 1\nthis is not a cookie\n") << false;
        QTest::newRow("cookie folder cannot be made") << QByteArray() << true;
    }
    void damagedProfile() {
        QFETCH(QByteArray, cookieFile);
        QFETCH(bool, folderIsAFile);
        const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        QVERIFY(QDir().mkpath(data));
        const QString folder = data + QStringLiteral("/vantor_cookies");
        QFile file(folderIsAFile ? folder : folder + QStringLiteral("/cookies.txt"));
        if (!folderIsAFile)
            QVERIFY(QDir().mkpath(folder));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(folderIsAFile ? QByteArray("not a folder") : cookieFile);
        file.close();
        PanelSim sim;
        QVERIFY(sim.start());
        Run run(sim.url());
        QTRY_COMPARE(run.state().page(), Page::login);
        if (folderIsAFile) {
            auto* notice = run.find<QLabel>("loginNotice");
            QVERIFY(notice && notice->isVisible());
            QVERIFY2(notice->text().contains(QStringLiteral("not be remembered")),
                     qPrintable(notice->text()));
        }
        run.signIn(sim.demoUser(), sim.demoPassword());
        QTRY_COMPARE(run.state().page(), Page::home);
    }
};

QTEST_MAIN(TestFaults)
#include "tst_faults.moc"
