// The application controller through its window: start-up, sign-in, registration, the frame's
// navigation, sign-out, the server filter and power, against a scripted panel.

#include "../../embedder/app_entry.h"
#include "core/errors.h"
#include "core/server_watch.h"
#include "panel_sim.h"
#include "screen.h"
#include "scripted_panel.h"
#include "theme.h"
#include "ui/app.h"
#include "ui/controls/elided_label.h"
#include "ui/controls/vantor_btn.h"
#include "ui/controls/vantor_field.h"
#include "ui/dialogs/vantor_dialog.h"
#include "ui/pages/login_page.h"
#include "ui/pages/server/server_page.h"
#include "ui/pages/server/settings_tab.h"
#include "ui/shell/panel_shell.h"
#include "ui/shell/pill_tabs.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

using Page = VantorNativeAppState::Page;

extern "C" int vantor_app_main(const VantorEntryContext* context);

namespace {

VantorServer server(const QString& identifier, const QString& name,
                    const QString& node = QStringLiteral("eu-1")) {
    return VantorServer::fromJson({{"attributes",
                                    {{"identifier", identifier.toStdString()},
                                     {"name", name.toStdString()},
                                     {"node", node.toStdString()}}}});
}

QStringList names(const std::vector<VantorServer>& servers) {
    QStringList out;
    for (const VantorServer& s : servers)
        out << s.name();
    return out;
}

// One run of the program: the root window over a client of the fake panel.
struct Run {
    std::unique_ptr<VantorNativeApp> app;
    QList<Page> pages; // every page shown, in order

    explicit Run(const ScriptedPanel& panel, QSize size = {1280, 720}) : Run(panel.url(), size) {}
    explicit Run(const QUrl& panel, QSize size = {1280, 720}) {
        app = std::make_unique<VantorNativeApp>(std::make_unique<VantorApi>(panel));
        pages << app->state().page();
        QObject::connect(&app->state(), &VantorNativeAppState::changed, app.get(), [this] {
            if (pages.last() != app->state().page())
                pages << app->state().page();
        });
        app->resize(size);
        app->show();
    }
    VantorNativeAppState& state() const { return app->state(); }
    template <typename T = QWidget> T* find(const char* name) const {
        return app->findChild<T*>(QString::fromLatin1(name));
    }
    QWidget* page() const { return app->currentPage(); }

    void signIn(const QString& user, const QString& password) {
        find<QLineEdit>("loginUser")->setText(user);
        find<QLineEdit>("loginPassword")->setText(password);
        QTest::mouseClick(find("loginButton"), Qt::LeftButton);
    }
    QString loginError() const {
        auto* label = find<QLabel>("loginError");
        return label && label->isVisible() ? label->text() : QString();
    }
};

} // namespace

class TestApp : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { screen_test::setUp(); }
    void init() { screen_test::freshProfile(); }

    void filter_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("empty shows all")
            << QString() << QStringList{"Survival World", "creative", "Lobby", "SkyBlock survival"};
        QTest::newRow("capitals match lower case")
            << QStringLiteral("SURV") << QStringList{"Survival World", "SkyBlock survival"};
        QTest::newRow("leading space counts")
            << QStringLiteral(" surv") << QStringList{"SkyBlock survival"};
        QTest::newRow("contiguous only") << QStringLiteral("sw") << QStringList{};
        QTest::newRow("order kept")
            << QStringLiteral("o") << QStringList{"Survival World", "Lobby", "SkyBlock survival"};
        QTest::newRow("identifier") << QStringLiteral("a1b2") << QStringList{"Survival World"};
        QTest::newRow("identifier, capitals") << QStringLiteral("E5F6") << QStringList{"creative"};
        QTest::newRow("identifier piece in several")
            << QStringLiteral("a3") << QStringList{"SkyBlock survival"};
        QTest::newRow("node") << QStringLiteral("us-west") << QStringList{"Lobby"};
        QTest::newRow("node, capitals")
            << QStringLiteral("EU-")
            << QStringList{"Survival World", "creative", "SkyBlock survival"};
        QTest::newRow("node, two")
            << QStringLiteral("west") << QStringList{"Lobby", "SkyBlock survival"};
        QTest::newRow("no match") << QStringLiteral("zzz") << QStringList{};
    }
    void filter() {
        QFETCH(QString, query);
        QFETCH(QStringList, shown);
        const std::vector<VantorServer> all{server("a1b2c3d4", "Survival World"),
                                            server("e5f6a7b8", "creative"),
                                            server("c9d0e1f2", "Lobby", "us-west-2"),
                                            server("a3b4c5d6", "SkyBlock survival", "eu-west")};
        QCOMPARE(names(filterServers(all, query)), shown);
    }

    void bootWithoutCookiesShowsSignIn() {
        ScriptedPanel panel;
        Run run(panel);
        QCOMPARE(run.pages.first(), Page::splash);
        QTRY_COMPARE(run.state().page(), Page::login);
        QCOMPARE(run.pages, (QList<Page>{Page::splash, Page::login}));
        QVERIFY(dynamic_cast<LoginPage*>(run.page()));
        QCOMPARE(run.loginError(), QString()); // no session is no failure
        QVERIFY(run.state().servers().empty());
    }

    void bootWithStoredSessionShowsLoadedList() {
        ScriptedPanel panel;
        panel.addServer("a1b2c3d4", "Survival World");
        panel.addServer("e5f6a7b8", "Creative");
        {
            Run first(panel);
            QTRY_COMPARE(first.state().page(), Page::login);
            first.signIn(QStringLiteral("demo"), QStringLiteral("demo-password"));
            QTRY_COMPARE(first.state().page(), Page::home);
        }
        panel.layer.clearRequests();

        Run second(panel);
        // The list is already there the moment the list page is chosen.
        std::size_t atHome = 0;
        QObject::connect(&second.state(), &VantorNativeAppState::changed, second.app.get(), [&] {
            if (second.state().page() == Page::home && atHome == 0)
                atHome = second.state().servers().size();
        });
        QTRY_COMPARE(second.state().page(), Page::home);
        QCOMPARE(second.pages, (QList<Page>{Page::splash, Page::home}));
        QCOMPARE(atHome, std::size_t(2));
        QCOMPARE(panel.requestsTo("/api/client").size(), 1);
        QCOMPARE(panel.requestsTo("/auth/login").size(), 0);
        QCOMPARE(second.find("railUser")->accessibleName(), QStringLiteral("demo@vantor.test"));
    }

    void bootListFailureShowsSignInWithReason() {
        ScriptedPanel panel;
        {
            Run first(panel);
            QTRY_COMPARE(first.state().page(), Page::login);
            first.signIn(QStringLiteral("demo"), QStringLiteral("demo-password"));
            QTRY_COMPARE(first.state().page(), Page::home);
        }
        panel.listStatus = 403;
        Run second(panel);
        QTRY_COMPARE(second.state().page(), Page::login);
        QCOMPARE(second.loginError(), QStringLiteral("The server list is resting."));
    }

    // The per-user data folder cannot be made (a plain file stands where it would go): the
    // sign-in still works, with the cookies in memory, and the page says so once.
    void unusableProfileStillSignsIn() {
        const QString base = qEnvironmentVariable("XDG_DATA_HOME");
        QFile blocker(base + QStringLiteral("/Vantor Hosting"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        ScriptedPanel panel;
        Run run(panel);
        QTRY_COMPARE(run.state().page(), Page::login);
        QCOMPARE(run.loginError(), QString());
        auto* notice = run.find<QLabel>("loginNotice");
        QVERIFY(notice->isVisible());
        QVERIFY(notice->text().startsWith(QStringLiteral("This session will not be remembered")));
        run.signIn(QStringLiteral("demo"), QStringLiteral("demo-password"));
        QTRY_COMPARE(run.state().page(), Page::home);
        QCOMPARE(run.state().notice(), QString());
    }

    void signInFailureAndSuccess() {
        ScriptedPanel panel;
        panel.addServer("a1b2c3d4", "Survival World");
        Run run(panel);
        QTRY_COMPARE(run.state().page(), Page::login);
        QPointer<QWidget> loginPage = run.page();

        run.signIn(QStringLiteral("demo"), QStringLiteral("wrong"));
        QTRY_COMPARE(run.loginError(),
                     QStringLiteral("These credentials do not match our records."));
        QCOMPARE(run.find<QLabel>("loginError")->palette().color(QPalette::WindowText),
                 palette::danger());
        QVERIFY(!run.state().busy());
        QCOMPARE(run.find<VantorBtn>("loginButton")->text(), QStringLiteral("Login"));
        QVERIFY(run.find<VantorBtn>("loginButton")->isEnabled());
        // The same page, texts kept.
        QCOMPARE(run.page(), loginPage.data());
        QCOMPARE(run.find<QLineEdit>("loginUser")->text(), QStringLiteral("demo"));

        // The next attempt clears the failure as it starts.
        run.find<QLineEdit>("loginPassword")->setText(QStringLiteral("demo-password"));
        QTest::keyClick(run.find("loginPassword"), Qt::Key_Return);
        QCOMPARE(run.loginError(), QString());
        QTRY_COMPARE(run.state().page(), Page::home);
        QCOMPARE(names(run.state().servers()), QStringList{"Survival World"});
        QVERIFY(!run.state().busy());
        QVERIFY(dynamic_cast<PanelShell*>(run.page()));
    }

    void busyWhileSigningInAndEnterSignsInAgain() {
        ScriptedPanel panel;
        panel.hangLogin = true;
        Run run(panel);
        QTRY_COMPARE(run.state().page(), Page::login);
        run.signIn(QStringLiteral("demo"), QStringLiteral("demo-password"));
        QVERIFY(run.state().busy());
        QCOMPARE(run.find<VantorBtn>("loginButton")->text(), QStringLiteral("Working…"));
        QTRY_COMPARE(panel.requestsTo("/auth/login").size(), 1);
        QTest::mouseClick(run.find("loginButton"), Qt::LeftButton); // ignored
        QTest::keyClick(run.find("loginPassword"), Qt::Key_Return); // not ignored
        QTRY_COMPARE(panel.requestsTo("/auth/login").size(), 2);
    }

    void switchingPagesClearsErrorAndFields() {
        ScriptedPanel panel;
        Run run(panel);
        QTRY_COMPARE(run.state().page(), Page::login);
        run.signIn(QStringLiteral("demo"), QStringLiteral("wrong"));
        QTRY_VERIFY(!run.loginError().isEmpty());

        QTest::mouseClick(run.find("toRegister"), Qt::LeftButton);
        QCOMPARE(run.state().page(), Page::register_);
        QCOMPARE(run.state().error(), QString());
        QVERIFY(!run.find<QLabel>("regError")->isVisible());

        QTest::mouseClick(run.find("toLogin"), Qt::LeftButton);
        QCOMPARE(run.state().page(), Page::login);
        QCOMPARE(run.loginError(), QString());
        QCOMPARE(run.find<QLineEdit>("loginUser")->text(), QString());
        QCOMPARE(run.find<QLineEdit>("loginPassword")->text(), QString());
    }

    void registrationSignsInWithSentValues() {
        ScriptedPanel panel;
        Run run(panel);
        QTRY_COMPARE(run.state().page(), Page::login);
        QTest::mouseClick(run.find("toRegister"), Qt::LeftButton);
        run.find<QLineEdit>("regFirst")->setText(QStringLiteral(" Ann "));
        run.find<QLineEdit>("regLast")->setText(QStringLiteral("Lee "));
        run.find<QLineEdit>("regUsername")->setText(QStringLiteral(" ann"));
        run.find<QLineEdit>("regEmail")->setText(QStringLiteral(" ann@example.test "));
        run.find<QLineEdit>("regPassword")->setText(QStringLiteral("long enough "));
        run.find<QLineEdit>("regConfirm")->setText(QStringLiteral("long enough "));
        run.find<QAbstractButton>("regTerms")->click();
        QTest::mouseClick(run.find("regButton"), Qt::LeftButton);
        QTRY_COMPARE(run.state().page(), Page::home);

        const auto posts = panel.requestsTo("/auth/register");
        QCOMPARE(posts.size(), 1);
        const auto body = nlohmann::ordered_json::parse(posts[0].body.toStdString());
        QCOMPARE(body.value("first_name", ""), std::string("Ann"));
        QCOMPARE(body.value("last_name", ""), std::string("Lee"));
        QCOMPARE(body.value("username", ""), std::string("ann"));
        QCOMPARE(body.value("email", ""), std::string("ann@example.test"));
        QCOMPARE(body.value("password", ""), std::string("long enough "));
        // Signed in with the registered e-mail address.
        QCOMPARE(run.find("railUser")->accessibleName(), QStringLiteral("ann@example.test"));
    }

    void registrationFailureStaysWithText() {
        ScriptedPanel panel;
        Run run(panel);
        QTRY_COMPARE(run.state().page(), Page::login);
        QTest::mouseClick(run.find("toRegister"), Qt::LeftButton);
        run.find<QLineEdit>("regUsername")->setText(QStringLiteral("dup"));
        run.find<QLineEdit>("regEmail")->setText(QStringLiteral("demo@vantor.test"));
        run.find<QLineEdit>("regPassword")->setText(QStringLiteral("12345678"));
        run.find<QLineEdit>("regConfirm")->setText(QStringLiteral("12345678"));
        run.find<QAbstractButton>("regTerms")->click();
        QTest::mouseClick(run.find("regButton"), Qt::LeftButton);
        QTRY_VERIFY(!run.state().busy());
        QCOMPARE(run.state().page(), Page::register_);
        QCOMPARE(run.find<QLabel>("regError")->text(),
                 QStringLiteral("The email has already been taken."));
        QVERIFY(run.find<QLabel>("regError")->isVisible());
    }

    void navigationSignOutAndKeptQuery() {
        ScriptedPanel panel;
        panel.addServer("a1b2c3d4", "Survival World");
        panel.addServer("e5f6a7b8", "Creative");
        Run run(panel);
        QTRY_COMPARE(run.state().page(), Page::login);
        run.signIn(QStringLiteral("demo@vantor.test"), QStringLiteral("demo-password"));
        QTRY_COMPARE(run.state().page(), Page::home);
        QPointer<QWidget> shell = run.page();
        const int lists = panel.requestsTo("/api/client").size();

        // Search: the list follows the text as typed.
        QTest::keyClicks(run.find("homeSearch"), QStringLiteral("CRE"));
        QCOMPARE(run.state().query(), QStringLiteral("CRE"));
        QCOMPARE(names(run.state().shownServers()), QStringList{"Creative"});
        QVERIFY(run.find("server:e5f6a7b8"));
        QVERIFY(!run.find("server:a1b2c3d4"));

        // Open a server: "Servers" stays marked.
        QTest::mouseClick(run.find("server:e5f6a7b8"), Qt::LeftButton);
        QCOMPARE(run.state().page(), Page::server);
        QCOMPARE(run.state().selected()->identifier(), QStringLiteral("e5f6a7b8"));
        QVERIFY(run.find("navServers")->property("active").toBool());
        QCOMPARE(run.page(), shell.data()); // the frame stays

        // "Account" from the workspace, then "Servers" gives the list, not the workspace.
        QTest::mouseClick(run.find("navAccount"), Qt::LeftButton);
        QCOMPARE(run.state().page(), Page::account);
        QVERIFY(run.find("navAccount")->property("active").toBool());
        QVERIFY(!run.find("navServers")->property("active").toBool());
        QTest::mouseClick(run.find("navServers"), Qt::LeftButton);
        QCOMPARE(run.state().page(), Page::home);
        QVERIFY(!run.state().selected());
        // The list page is built anew: its field shows the kept search, and the list agrees.
        QTRY_COMPARE(run.find<QLineEdit>("homeSearch")->text(), QStringLiteral("CRE"));
        QVERIFY(run.find("server:e5f6a7b8"));
        QVERIFY(!run.find("server:a1b2c3d4"));
        QCOMPARE(panel.requestsTo("/api/client").size(), lists); // not reloaded
        // "Servers" on the list calls again and stays there.
        QTest::mouseClick(run.find("navServers"), Qt::LeftButton);
        QCOMPARE(run.state().page(), Page::home);

        // Sign out: the sign-in page at once, the list emptied, the query kept.
        QTest::mouseClick(run.find("railLogout"), Qt::LeftButton);
        QCOMPARE(run.state().page(), Page::login);
        QVERIFY(run.state().signingOut());
        QVERIFY(run.state().servers().empty());
        QCOMPARE(run.state().query(), QStringLiteral("CRE"));
        QTRY_VERIFY(!run.state().signingOut());
        QCOMPARE(panel.requestsTo("/auth/logout").size(), 1);
        QVERIFY(dynamic_cast<LoginPage*>(run.page()));
    }

    void signOutFromTheCompactBar() {
        ScriptedPanel panel;
        Run run(panel, {800, 700});
        QTRY_COMPARE(run.state().page(), Page::login);
        run.signIn(QStringLiteral("demo"), QStringLiteral("demo-password"));
        QTRY_COMPARE(run.state().page(), Page::home);
        auto* shell = dynamic_cast<PanelShell*>(run.page());
        QVERIFY(shell && shell->isCompact());
        QVERIFY(!run.find("railUser"));
        QTest::mouseClick(run.find("railLogout"), Qt::LeftButton);
        QTRY_COMPARE(run.state().page(), Page::login);
    }

    void powerReloadsOnlyAfterSuccess() {
        ScriptedPanel panel;
        panel.addServer("a1b2c3d4", "Survival World");
        Run run(panel);
        QTRY_COMPARE(run.state().page(), Page::login);
        run.signIn(QStringLiteral("demo"), QStringLiteral("demo-password"));
        QTRY_COMPARE(run.state().page(), Page::home);
        const int lists = panel.requestsTo("/api/client").size();

        panel.addServer("e5f6a7b8", "Creative"); // visible only after a reload
        QCoro::Task<> ok = run.state().power(QStringLiteral("a1b2c3d4"), QStringLiteral("start"));
        QTRY_VERIFY(ok.isReady());
        // The list reads itself again once the panel has taken the signal.
        QTRY_COMPARE(panel.requestsTo("/api/client").size(), lists + 1);
        QTRY_COMPARE(run.state().servers().size(), std::size_t(2));

        panel.powerStatus = 409;
        bool failed = false;
        QString message;
        auto attempt = [&]() -> QCoro::Task<> {
            try {
                co_await run.state().power(QStringLiteral("a1b2c3d4"), QStringLiteral("stop"));
            } catch (const std::exception& e) {
                failed = true;
                message = cleanErr(e);
            }
        };
        QCoro::Task<> refused = attempt();
        QTRY_VERIFY(refused.isReady());
        QVERIFY(failed);
        QCOMPARE(message, QStringLiteral("Power is out."));
        QCOMPARE(panel.requestsTo("/api/client").size(), lists + 1);
        QCOMPARE(run.state().page(), Page::home); // nothing else changes
    }

    // A card's power button: its buttons stay busy until the panel answers; a refusal shows the
    // panel's message on that card (no dialog, no reload), and one that goes through reloads
    // the list and clears the message.
    void powerFromACardShowsItsOutcome() {
        ScriptedPanel panel;
        panel.addServer("a1b2c3d4", "Survival World");
        Run run(panel);
        QTRY_COMPARE(run.state().page(), Page::login);
        run.signIn(QStringLiteral("demo"), QStringLiteral("demo-password"));
        QTRY_COMPARE(run.state().page(), Page::home);
        QTRY_VERIFY(run.find("server:a1b2c3d4"));
        const int lists = panel.requestsTo("/api/client").size();
        const QByteArray powerPath = "/api/client/servers/a1b2c3d4/power";
        panel.powerStatus = 409;
        panel.powerDelayMs = 300;
        QPointer<QWidget> home = run.find("homePage");
        QWidget* card = run.find("server:a1b2c3d4");
        auto* stop = card->findChild<QWidget*>(QStringLiteral("powerStop"));
        auto* start = card->findChild<QWidget*>(QStringLiteral("powerStart"));
        auto* note = card->findChild<ElidedLabel*>(QStringLiteral("cardNote"));

        QTest::mouseClick(stop, Qt::LeftButton);
        QCOMPARE(run.state().page(), Page::home);
        QVERIFY(!stop->isEnabled());
        QVERIFY(!start->isEnabled());
        QTRY_COMPARE(panel.requestsTo(powerPath).size(), 1);
        QVERIFY(!stop->isEnabled()); // asked, not yet answered
        QTRY_VERIFY(stop->isEnabled());
        QVERIFY(note->isVisible());
        QCOMPARE(note->text(), QStringLiteral("Power is out."));
        QCOMPARE(note->color(), palette::danger());
        QCOMPARE(panel.requestsTo("/api/client").size(), lists);
        QCOMPARE(run.state().error(), QString());
        QCOMPARE(run.find("homePage"), home.data());
        for (QWidget* w : QApplication::topLevelWidgets())
            QVERIFY(!(w->isVisible() && qobject_cast<QDialog*>(w)));

        panel.powerStatus = 204;
        auto* restart = card->findChild<QWidget*>(QStringLiteral("powerRestart"));
        QTest::mouseClick(restart, Qt::LeftButton);
        QVERIFY(!note->isVisible()); // the old refusal goes with the new request
        QTRY_COMPARE(panel.requestsTo(powerPath).size(), 2);
        // Taken: the list reads itself again, and the card says what is under way until the
        // daemon reports (this panel has no console to report on).
        QTRY_COMPARE(panel.requestsTo("/api/client").size(), lists + 1);
        QVERIFY(!note->isVisible());
        QCOMPARE(card->findChild<QLabel*>(QStringLiteral("cardState"))->text(),
                 QStringLiteral("RESTARTING\u2026"));
        QVERIFY(!restart->isEnabled());
    }

    // The pages and the frame name the panel the client talks to, not the configured one.
    void pagesNameTheClientsPanel() {
        qputenv("VANTOR_PANEL_URL", "https://panel.example.test");
        const auto unset = qScopeGuard([] { qunsetenv("VANTOR_PANEL_URL"); });
        ScriptedPanel panel;
        const QString host = panel.url().host();
        Run run(panel);
        QTRY_COMPARE(run.state().page(), Page::login);
        auto shows = [&](const QString& text) {
            for (QLabel* label : run.page()->findChildren<QLabel*>())
                if (label->text().contains(text))
                    return true;
            return false;
        };
        QVERIFY(shows(QStringLiteral("Isolated to your account on %1.").arg(host)));
        QTest::mouseClick(run.find("toRegister"), Qt::LeftButton);
        QVERIFY(shows(QStringLiteral("Isolated to %1. Your servers only.").arg(host)));
        QTest::mouseClick(run.find("toLogin"), Qt::LeftButton);
        run.signIn(QStringLiteral("demo"), QStringLiteral("demo-password"));
        QTRY_COMPARE(run.state().page(), Page::home);
        QCOMPARE(run.find("railHost")->accessibleName(), host);
    }

    void bootRoadAgainstTheSimulator() {
        PanelSim sim;
        QVERIFY(sim.start());
        std::size_t servers = 0;
        {
            Run first(sim.url());
            QTRY_COMPARE(first.state().page(), Page::login);
            first.signIn(sim.demoUser(), sim.demoPassword());
            QTRY_COMPARE(first.state().page(), Page::home);
            servers = first.state().servers().size();
            QVERIFY(servers > 0);
            QTRY_VERIFY(first.find("homeGrid"));
        }
        Run second(sim.url());
        QTRY_COMPARE(second.state().page(), Page::home);
        QCOMPARE(second.pages, (QList<Page>{Page::splash, Page::home}));
        QCOMPARE(second.state().servers().size(), servers);
        QCOMPARE(second.find("railUser")->accessibleName(), sim.demoEmail());
    }

    // A name saved on the Settings tab shows at once in the page's title, in the controller's
    // list (which the cards and the watch's notices read) and in the tab reopened; the card
    // shows it once the list is back, with no reload from the panel.
    void renameShowsEverywhere() {
        PanelSim sim;
        QVERIFY(sim.start());
        Run run(sim.url());
        QTRY_COMPARE(run.state().page(), Page::login);
        run.signIn(sim.demoUser(), sim.demoPassword());
        QTRY_COMPARE(run.state().page(), Page::home);
        const VantorServer target = run.state().servers().front();
        const QString id = target.identifier();
        run.state().openServer(target);
        QTRY_VERIFY(run.find<ServerPage>("serverPage"));
        auto* page = run.find<ServerPage>("serverPage");
        page->selectTab(6);
        QTRY_VERIFY(run.find<SettingsTab>("settingsTab"));
        int alerts = 0;
        dialog_test::setHandler([&alerts](VantorDialog& d) {
            ++alerts;
            d.accept();
        });
        const auto guard = qScopeGuard([] { dialog_test::setHandler({}); });
        run.find<SettingsTab>("settingsTab")->nameField()->setText(QStringLiteral(" Renamed "));
        const auto listLoads = [&sim] {
            const QList<SimRequest> all = sim.requests();
            return std::count_if(all.begin(), all.end(), [](const SimRequest& r) {
                return r.method == "GET" && r.rawPath == "/api/client";
            });
        };
        const auto loadsBefore = listLoads();
        QTest::mouseClick(run.find("saveName"), Qt::LeftButton);
        QTRY_COMPARE(alerts, 1);
        QCOMPARE(run.find<ElidedLabel>("serverTitle")->text(), QStringLiteral("Renamed"));
        QCOMPARE(sim.server(id)->name, QStringLiteral("Renamed"));
        QCOMPARE(run.state().selected()->name(), QStringLiteral("Renamed"));
        QCOMPARE(run.state().watch().name(id), QStringLiteral("Renamed"));
        const auto it = std::find_if(run.state().servers().begin(), run.state().servers().end(),
                                     [&](const VantorServer& s) { return s.identifier() == id; });
        QCOMPARE(it->name(), QStringLiteral("Renamed"));
        page->selectTab(1);
        page->selectTab(6);
        QTRY_VERIFY(run.find<SettingsTab>("settingsTab"));
        QCOMPARE(run.find<SettingsTab>("settingsTab")->nameField()->text(),
                 QStringLiteral("Renamed"));
        QTest::mouseClick(run.find("serverBack"), Qt::LeftButton);
        QTRY_COMPARE(run.state().page(), Page::home);
        QTRY_VERIFY(run.find("homeGrid"));
        QStringList cards;
        for (auto* name : run.app->findChildren<ElidedLabel*>(QStringLiteral("cardName")))
            cards << name->text();
        QVERIFY2(cards.contains(QStringLiteral("Renamed")), qPrintable(cards.join(u',')));
        QCOMPARE(listLoads(), loadsBefore);
    }

    void entryFillsTheView() {
        qputenv("VANTOR_PANEL_URL", "http://127.0.0.1:9");
        QWidget view;
        view.resize(1280, 720);
        const QByteArray assets = qgetenv("VANTOR_SOURCE_DIR") + "/app";
        const VantorEntryContext context{&view, assets.constData(), 0, nullptr};
        QCOMPARE(vantor_app_main(&context), 0);
        QCOMPARE(QCoreApplication::organizationName(), QStringLiteral("Vantor Hosting"));
        QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("Vantor Hosting"));
        auto* root = view.findChild<VantorNativeApp*>();
        QVERIFY(root);
        QCOMPARE(root->state().page(), Page::splash);
        view.show();
        QTRY_COMPARE(root->geometry(), view.rect());
        // The theme is the program's: the page background colour on the window role.
        QCOMPARE(QApplication::palette().color(QPalette::Window), palette::pageBackground());
        // Nothing listens there: no session to resume, so start-up ends on the sign-in page.
        QTRY_COMPARE_WITH_TIMEOUT(root->state().page(), Page::login, 30000);

        const VantorEntryContext noView{nullptr, assets.constData(), 0, nullptr};
        QCOMPARE(vantor_app_main(&noView), 1);
        qunsetenv("VANTOR_PANEL_URL");
    }

    void entryRefusesAnUnusablePanelAddress() {
        qputenv("VANTOR_PANEL_URL", "http://panel.example.test");
        QWidget view;
        const QByteArray assets = qgetenv("VANTOR_SOURCE_DIR") + "/app";
        const VantorEntryContext context{&view, assets.constData(), 0, nullptr};
        QCOMPARE(vantor_app_main(&context), 1);
        QVERIFY(!view.findChild<VantorNativeApp*>());
        qunsetenv("VANTOR_PANEL_URL");
    }

    // The window goes while the sign-in is under way. Before the login answer: the client goes
    // with the window, so the answer comes to no one. After the login answer, as the list
    // arrives: what is left of the sign-in (the page change, the end of busy) must be dropped,
    // not done on a controller that is gone.
    void closingDuringSignInDropsTheResult_data() {
        QTest::addColumn<bool>("atList");
        QTest::newRow("login unanswered") << false;
        QTest::newRow("list answered") << true;
    }
    void closingDuringSignInDropsTheResult() {
        QFETCH(bool, atList);
        ScriptedPanel panel;
        panel.addServer("a1b2c3d4", "Survival World");
        panel.loginDelayMs = 300;
        auto run = std::make_unique<Run>(panel);
        QTRY_COMPARE(run->state().page(), Page::login);
        QPointer<VantorNativeAppState> state = &run->state();
        QList<Page> afterList; // pages the controller reports once the list is in
        QObject::connect(state, &VantorNativeAppState::changed, state, [&] {
            if (state->servers().empty())
                return;
            afterList << state->page();
            if (atList)
                run.reset();
        });
        run->signIn(QStringLiteral("demo"), QStringLiteral("demo-password"));
        QTRY_COMPARE(panel.requestsTo("/auth/login").size(), 1);
        QVERIFY(state->busy());
        if (!atList) {
            run.reset(); // the login answer is still held back by the panel
            QVERIFY(!state);
        }
        // The login answer has come: on to the list (or, closed before, not even that).
        QTRY_VERIFY_WITH_TIMEOUT(!state, 5000);
        QTest::qWait(panel.loginDelayMs + 200);
        QCOMPARE(panel.requestsTo("/api/client").size(), atList ? 1 : 0);
        // Closed as the list came: the sign-in went no further than that one report.
        QCOMPARE(afterList, atList ? QList<Page>{Page::login} : QList<Page>{});
    }

    // Through the whole window, signed in as a subuser without file or backup permissions: the
    // Files and Backups tabs cannot be chosen and say why; nothing asks the panel for them, and
    // no refusal is shown anywhere.
    void subuserSeesClosedTabsWithTheReason() {
        PanelSim::Options options;
        options.subuserAccount = true;
        PanelSim sim(options);
        QVERIFY(sim.start());
        const QString crew = QString::fromLatin1(PanelSim::kSubuserUser);
        const QString survival = QStringLiteral("4680d0e6");
        QVERIFY(sim.setSubuser(
            survival, crew, {QStringLiteral("control.console"), QStringLiteral("control.start")}));
        int dialogs = 0;
        dialog_test::setHandler([&dialogs](VantorDialog& d) {
            ++dialogs;
            d.reject();
        });
        const auto unhook = qScopeGuard([] { dialog_test::setHandler({}); });
        Run run(sim.url());
        QTRY_COMPARE(run.state().page(), Page::login);
        run.signIn(crew, sim.demoPassword());
        QTRY_COMPARE(run.state().page(), Page::home);
        QTRY_VERIFY(run.find(qPrintable(QStringLiteral("server:") + survival)));
        QTest::mouseClick(run.find(qPrintable(QStringLiteral("server:") + survival)),
                          Qt::LeftButton);
        QCOMPARE(run.state().page(), Page::server);
        auto* page = run.find<ServerPage>("serverPage");
        QVERIFY(page);
        QTRY_VERIFY(!page->tabs()->isTabEnabled(1));
        QVERIFY(!page->tabs()->isTabEnabled(3));
        QCOMPARE(run.find("pill1")->toolTip(),
                 QStringLiteral("The server's owner has not given you access to files."));
        QCOMPARE(run.find("pill3")->toolTip(),
                 QStringLiteral("The server's owner has not given you access to backups."));
        QTest::mouseClick(run.find("pill1"), Qt::LeftButton);
        QTest::mouseClick(run.find("pill3"), Qt::LeftButton);
        QCOMPARE(page->tab(), 0);
        QTest::qWait(200);
        for (const SimRequest& r : sim.requests())
            QVERIFY2(!r.path.contains(QStringLiteral("/files")) &&
                         !r.path.contains(QStringLiteral("/backups")),
                     qPrintable(r.path));
        QCOMPARE(dialogs, 0);
        // Inside the console: commands and start are given, restart, stop and kill are not.
        auto* restart = run.find("powerRestart");
        QTRY_VERIFY(!restart->isEnabled());
        QCOMPARE(restart->toolTip(),
                 QStringLiteral("You don't have permission to restart this server."));
        QVERIFY(!run.find("powerStop")->isEnabled() && !run.find("powerKill")->isEnabled());
        QVERIFY(!run.find<QLineEdit>("commandField")->isReadOnly());
        screen_test::screenshot(run.app.get(), QStringLiteral("window_subuser_tabs"));
    }
};

QTEST_MAIN(TestApp)
#include "tst_app.moc"
