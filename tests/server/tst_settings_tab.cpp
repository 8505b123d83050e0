// The Settings tab: the SFTP address and user name as deployed panels take them, their Copy
// buttons and the address handed to the system's SFTP program; the rename on the wire and on the
// page; the reinstall question; failures said with the panel's words.

#include "screen.h"
#include "signed_in.h"
#include "tab_fixture.h"

#include "core/live_servers.h"
#include "ui/controls/elided_label.h"
#include "ui/controls/vantor_field.h"
#include "ui/pages/server/server_page.h"
#include "ui/pages/server/settings_tab.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QLabel>
#include <QSignalSpy>

#include <memory>

using namespace tab_test;

namespace {

// Drives a SettingsTab against a scripted panel and checks what the user is shown, what the system
// is handed and what goes over the wire. init() gives each test a fresh panel and a client logged
// in as "ada"; open() then shows a tab on that client. Tests script their replies first, act on
// the tab, and wait on a record of the outcome: request counts and bodies in the panel, messages
// and dialogs in User, addresses in SystemOpener. Two tests go wider: one runs the tab on the
// simulator's demo account, another inside a ServerPage.
const QByteArray kServer = "/api/client/servers/ab12cd34";

// Searches the whole tree below the widget by object name and type, a button unless told
// otherwise. A missing child gives null: sftpDetails() uses that to check absence, while a direct
// ->click() needs the child to exist.
template <typename T = QAbstractButton> T* in(QWidget* where, const char* name) {
    return where->findChild<T*>(QLatin1String(name));
}

// Stands in for the system: takes the sftp:// addresses it is handed.
class SystemOpener : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
    // The slot is invoked by its name through the meta-object, so the string "open" has to match
    // the slot below. Other schemes keep their normal handling.
    SystemOpener() { QDesktopServices::setUrlHandler(QStringLiteral("sftp"), this, "open"); }
    // The registration is process-wide, so it is taken back when the test's local object goes out
    // of scope.
    ~SystemOpener() override { QDesktopServices::unsetUrlHandler(QStringLiteral("sftp")); }
public Q_SLOTS:
    void open(const QUrl& url) { opened << url; }
};

} // namespace

class TestSettingsTab : public QObject {
    Q_OBJECT

    std::unique_ptr<TabPanel> panel;
    // Declared after the panel, and so destroyed before it, like the order in cleanup().
    std::unique_ptr<VantorApi> api;

    // The tab is built on *api, so it must be gone before cleanup() resets it; tests keep it in a
    // local for that. Replies for the server record have to be scripted before this call, because
    // the tab asks for the record without a click.
    std::unique_ptr<SettingsTab> open(const VantorServer& s = server()) {
        auto tab = std::make_unique<SettingsTab>(s, *api);
        tab->resize(720, 520);
        tab->show();
        return tab;
    }

private Q_SLOTS:
    void initTestCase() { screen_test::setUp(); }
    // Runs before every test and every data row, so request counts start afresh and tests can
    // compare them with absolute numbers.
    void init() {
        panel = std::make_unique<TabPanel>();
        panel->serveSession(); // the account "ada"
        panel->on("POST", "/auth/login",
                  SimResponse::json(200, Json{{"data", {{"complete", true}, {"intended", "/"}}}}));
        api = std::make_unique<VantorApi>(panel->url());
        await(api->init());
        QVERIFY(await(api->login(QStringLiteral("ada"), QStringLiteral("secret-pw"))));
        // This name is the first half of the SFTP user name, "ada" + "." + "ab12cd34", so a wrong
        // account stops here instead of failing later as a wrong address.
        QCOMPARE(api->account()->username(), QStringLiteral("ada"));
        panel->set("GET", kServer,
                   SimResponse::json(
                       200, Json{{"object", "server"},
                                 {"attributes",
                                  {{"sftp_details", {{"ip", "10.0.0.5"}, {"port", 2022}}}}}}));
    }
    // The reverse of the order in init(): the client goes before the panel it talks to.
    void cleanup() {
        api.reset();
        panel.reset();
    }

    // Without the settings permissions the name cannot be changed and the server not
    // reinstalled; each control says so.
    void subuserWithoutSettings() {
        auto tab = open();
        // The permissions arrive after the tab is shown, so the controls have to react on an open
        // tab. The record is not an owner's and holds one permission, which has nothing to do with
        // settings.
        tab->setPermissions(VantorPermissions::fromRecord(Json::parse(
            R"({"meta":{"is_server_owner":false,"user_permissions":["websocket.connect"]}})")));
        QVERIFY(tab->nameField()->isReadOnly() && tab->descriptionField()->isReadOnly());
        auto* save = tab->findChild<QAbstractButton*>(QStringLiteral("saveName"));
        QVERIFY(!save->isEnabled());
        QCOMPARE(save->toolTip(),
                 QStringLiteral("You don't have permission to rename this server."));
        QVERIFY(!tab->findChild<QAbstractButton*>(QStringLiteral("reinstall"))->isEnabled());
    }
    void sftpDetails_data() {
        QTest::addColumn<QByteArray>("details"); // empty: the panel refuses
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("url");
        QTest::newRow("host and port")
            << QByteArray(R"({"ip":"node.example.com","port":2022})") << "node.example.com:2022"
            << "sftp://ada.ab12cd34@node.example.com:2022";
        // A record without a port is expected to fall back to 2022.
        QTest::newRow("no port") << QByteArray(R"({"ip":"n1"})") << "n1:2022"
                                 << "sftp://ada.ab12cd34@n1:2022";
        // Without brackets the port would read as one more group of the address, 2001:db8::5:2222.
        // The port 2222 also differs from the fallback, so it must have come from the record.
        QTest::newRow("IPv6 in brackets")
            << QByteArray(R"({"ip":"2001:db8::5","port":2222})") << "[2001:db8::5]:2222"
            << "sftp://ada.ab12cd34@[2001:db8::5]:2222";
        QTest::newRow("refused") << QByteArray() << ""
                                 << "";
    }
    // The user name is the account's user name and the server's identifier, as deployed panels
    // take it; the address handed on names the user and never a password.
    void sftpDetails() {
        QFETCH(QByteArray, details);
        QFETCH(QString, address);
        QFETCH(QString, url);
        // Replaces the reply from init(), so it has to come before open(). Empty details turn into
        // a 409, others are parsed and wrapped as the server's sftp_details.
        panel->set("GET", kServer,
                   details.isEmpty()
                       ? panelError(409, "Busy.")
                       : SimResponse::json(
                             200, Json{{"attributes",
                                        {{"sftp_details", Json::parse(details.toStdString())}}}}));
        // Installed before the click, so the address lands in the list and no real SFTP program is
        // started.
        SystemOpener system;
        auto tab = open();
        QTRY_COMPARE(panel->count("GET", kServer), 1);
        if (address.isEmpty()) {
            // The count above proves that the request arrived, not that the tab has handled the
            // refusal. The wait gives it time to do so; checked at once, the missing details would
            // prove nothing.
            QTest::qWait(50);
            QVERIFY(!in<QWidget>(tab.get(), "sftpDetails"));
            return;
        }
        QTRY_VERIFY(in<QWidget>(tab.get(), "sftpDetails"));
        QCOMPARE(in<QLabel>(tab.get(), "sftpAddress")->text(), address);
        QCOMPARE(in<QLabel>(tab.get(), "sftpUser")->text(), QStringLiteral("ada.ab12cd34"));
        QTest::mouseClick(in(tab.get(), "openSftp"), Qt::LeftButton);
        QTRY_COMPARE(system.opened.size(), 1);
        // toString() keeps a password where toDisplayString() would drop it, so one in the address
        // would show up in this comparison.
        QCOMPARE(system.opened[0].toString(), url);
        QVERIFY(system.opened[0].password().isEmpty());
        QVERIFY(!system.opened[0].toString().contains(QStringLiteral("secret-pw")));
    }

    void copy_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<QString>("message");
        QTest::newRow("address") << "copySftpAddress"
                                 << "10.0.0.5:2022"
                                 << "Address copied.";
        QTest::newRow("user name") << "copySftpUser"
                                   << "ada.ab12cd34"
                                   << "User name copied.";
    }
    void copy() {
        QFETCH(QString, button);
        QFETCH(QString, clipboard);
        QFETCH(QString, message);
        User user;
        user.install();
        auto tab = open();
        // The details appear once the panel has answered, so the click waits for them.
        QTRY_VERIFY(in<QWidget>(tab.get(), "sftpDetails"));
        // The temporary byte array lives until the end of the full expression, so the pointer
        // stays good for the lookup.
        in(tab.get(), button.toLatin1().constData())->click();
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), clipboard);
        // The whole list is compared, so a second message would fail the test as well.
        QTRY_COMPARE(user.seen, QStringList{message});
    }

    // Against the simulator's demo account: the name a deployed panel expects, the node's SFTP
    // address, and the account's password nowhere in what the system is handed.
    void sftpOnTheSimulator() {
        // Brings its own simulator and client; the panel and api from init() are not used here.
        SignedIn sim;
        QVERIFY(sim.start());
        const QString id = QStringLiteral("4680d0e6");
        // Starts as the first server so that target always has a value. If the wanted identifier
        // were not in the list, the user name check below would fail.
        VantorServer target = sim.servers.front();
        for (const VantorServer& s : sim.servers)
            if (s.identifier() == id)
                target = s;
        SystemOpener system;
        SettingsTab tab(target, *sim.api);
        tab.show();
        QTRY_VERIFY(in<QWidget>(&tab, "sftpDetails"));
        QCOMPARE(tab.sftpUser(),
                 sim.sim->state().demoAccount()->username + QStringLiteral(".") + id);
        // The check above follows the simulator's state; this one pins the literal name, so a
        // changed seed is noticed too.
        QCOMPARE(tab.sftpUser(), QStringLiteral("demo.4680d0e6"));
        tab.openSftp();
        QTRY_COMPARE(system.opened.size(), 1);
        const QString handed = system.opened[0].toString(QUrl::FullyEncoded);
        QCOMPARE(handed, QStringLiteral("sftp://demo.4680d0e6@eu-1.nodes.vantorhosting.com:2022"));
        QVERIFY(!handed.contains(sim.sim->demoPassword()));
        QVERIFY(!handed.contains(QStringLiteral("vantor-demo")));
    }

    // Trimmed on the wire; the fields then hold what was saved, and the page is told.
    void saveName() {
        User user;
        user.install();
        // A 204 carries no body, so the saved name in the fields and in the signal has to come
        // from what the tab sent.
        panel->set("POST", kServer + "/settings/rename", SimResponse::empty(204));
        auto tab = open(server("ab12cd34", "Lobby", "Old"));
        QSignalSpy renamed(tab.get(), &SettingsTab::renamed);
        QCOMPARE(tab->nameField()->text(), QStringLiteral("Lobby"));
        QCOMPARE(tab->descriptionField()->text(), QStringLiteral("Old"));
        // Outer blanks go and inner ones stay: "  Hub  " becomes "Hub", and "\tThe hub " becomes
        // "The hub".
        tab->nameField()->setText(QStringLiteral("  Hub  "));
        tab->descriptionField()->setText(QStringLiteral("\tThe hub "));
        in(tab.get(), "saveName")->click();
        // Also the point to wait for: once "Saved." is seen, the body, the field and the signal
        // are read without further waiting.
        QTRY_COMPARE(user.seen, QStringList{"Saved."});
        // Compares the dumped text, so the order of the keys and any extra field count too.
        QCOMPARE(
            QString::fromStdString(panel->lastBody("POST", kServer + "/settings/rename").dump()),
            QStringLiteral(R"({"name":"Hub","description":"The hub"})"));
        QCOMPARE(tab->nameField()->text(), QStringLiteral("Hub"));
        QCOMPARE(renamed.size(), 1);
        QCOMPARE(renamed[0][0].toString(), QStringLiteral("Hub"));
        QCOMPARE(renamed[0][1].toString(), QStringLiteral("The hub"));
    }

    // On the page: the title shows the new name at once, and the tab opened again starts from it.
    void renameOnThePage() {
        User user;
        user.install();
        panel->set("POST", kServer + "/settings/rename", SimResponse::empty(204));
        // Declared before the page that uses it, so it is destroyed after it.
        LiveServers live(*api);
        ServerPage page(server("ab12cd34", "Lobby"), live);
        page.resize(1000, 640);
        page.show();
        QSignalSpy changed(&page, &ServerPage::serverChanged);
        page.selectTab(6);
        // Null if tab 6 shows something else, which the next line turns into a failure before the
        // pointer is used.
        auto* settings = qobject_cast<SettingsTab*>(page.content());
        QVERIFY(settings);
        settings->nameField()->setText(QStringLiteral("Hub"));
        in(settings, "saveName")->click();
        QTRY_COMPARE(changed.size(), 1);
        QCOMPARE(in<ElidedLabel>(&page, "serverTitle")->text(), QStringLiteral("Hub"));
        QCOMPARE(page.server().name(), QStringLiteral("Hub"));
        // Leaves Settings and returns. The page is then asked for its content again; the earlier
        // pointer is not used after the switch.
        page.selectTab(5);
        page.selectTab(6);
        QTRY_VERIFY(qobject_cast<SettingsTab*>(page.content()));
        QCOMPARE(qobject_cast<SettingsTab*>(page.content())->nameField()->text(),
                 QStringLiteral("Hub"));
    }

    // The answer is the object name of the dialog button that User presses. The dialog's title
    // lands in the same list as the later message, so the order question, then result is checked
    // too.
    void reinstall_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("sent");
        QTest::addColumn<QStringList>("messages");
        QTest::newRow("Cancel") << "confirmCancel" << 0 << QStringList{"Reinstall?"};
        QTest::newRow("Reinstall")
            << "confirmAction" << 1 << QStringList{"Reinstall?", "Reinstall started."};
    }
    // Only "Reinstall" sends it; the panel's 202 with "[]" is a success.
    void reinstall() {
        QFETCH(QString, answer);
        QFETCH(int, sent);
        QFETCH(QStringList, messages);
        User user;
        user.confirmWith = answer;
        user.install();
        panel->set("POST", kServer + "/settings/reinstall",
                   SimResponse::text(202, "[]", "application/json"));
        auto tab = open();
        in(tab.get(), "reinstall")->click();
        QTRY_COMPARE(user.seen, messages);
        // On Cancel the list is already complete when the question appears. The wait gives a
        // request sent by mistake time to arrive before the count is compared with 0.
        QTest::qWait(50);
        QCOMPARE(panel->count("POST", kServer + "/settings/reinstall"), sent);
    }

    void reinstallQuestion() {
        User user;
        user.confirmWith.clear(); // leave it open to read it
        user.install();
        auto tab = open();
        in(tab.get(), "reinstall")->click();
        QTRY_COMPARE(user.open.size(), 1);
        VantorDialog* d = user.open.front();
        QCOMPARE(in<QLabel>(d, "confirmText")->text(),
                 QStringLiteral("This wipes files and reinstalls the egg."));
        QCOMPARE(in(d, "confirmCancel")->text(), QStringLiteral("Cancel"));
        QCOMPARE(in(d, "confirmAction")->text(), QStringLiteral("Reinstall"));
        d->reject(); // closed without an answer: no
        // Nothing announces that no request is coming, so the test waits a fixed time before
        // counting.
        QTest::qWait(50);
        QCOMPARE(panel->count("POST", kServer + "/settings/reinstall"), 0);
    }

    // Each message is both the panel's reply and the expected text, so a general wording of the
    // tab's own would not pass.
    void failures_data() {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("message");
        QTest::newRow("rename") << kServer + "/settings/rename"
                                << "saveName"
                                << "The name field is required.";
        QTest::newRow("reinstall") << kServer + "/settings/reinstall"
                                   << "reinstall"
                                   << "This server is currently restoring from a backup, please "
                                      "try again later.";
    }
    // The panel's words; the typed name stays, and the page is not told of a change.
    void failures() {
        QFETCH(QByteArray, path);
        QFETCH(QString, button);
        QFETCH(QString, message);
        User user;
        // confirmWith keeps its default here. The reinstall row relies on that default accepting
        // the question, as the count of 1 below requires.
        user.install();
        panel->set("POST", path, panelError(409, message.toUtf8().constData()));
        auto tab = open();
        QSignalSpy renamed(tab.get(), &SettingsTab::renamed);
        // The blanks are deliberate: a name trimmed back into the field despite the failure would
        // differ from " typed ".
        tab->nameField()->setText(QStringLiteral(" typed "));
        in(tab.get(), button.toLatin1().constData())->click();
        // Looks for the message among others, because the reinstall row has the question's title
        // in the list first.
        QTRY_VERIFY(user.seen.contains(message));
        QCOMPARE(panel->count("POST", path), 1);
        QCOMPARE(tab->nameField()->text(), QStringLiteral(" typed "));
        QCOMPARE(renamed.size(), 0);
    }
};

QTEST_MAIN(TestSettingsTab)
#include "tst_settings_tab.moc"
