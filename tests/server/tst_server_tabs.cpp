// The Databases and Network tabs against a fake panel: what the rows say, what each button
// copies or sends, the limits said before the panel refuses, the questions before what cannot
// be undone, and failures said with the panel's words.

#include "screen.h"
#include "tab_fixture.h"

#include "theme.h"
#include "ui/controls/row_list.h"
#include "ui/controls/vantor_field.h"
#include "ui/pages/server/databases_tab.h"
#include "ui/pages/server/network_tab.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QSignalSpy>

#include <memory>
#include <optional>

using namespace tab_test;

namespace {

// Clicks through a DatabasesTab or a NetworkTab and checks what comes out at three places: the
// text in rows and labels, the requests the fake panel counted, and the messages the simulated
// User saw. For each test row, init() sets up a new panel with two databases and three allocations
// and an api on its URL, and open() builds the tab on that api. Replies are registered by method
// and path, so a test sets the reply to its change before it clicks. A second GET of the list is
// how several tests know that a change went through and the tab reloaded.
const QByteArray kServer = "/api/client/servers/ab12cd34";

// `password`: the panel's relationship holds it; nullptr: the panel withholds it from this user
// (the null resource it sends then).
Json database(const char* id, const char* name, const char* user, const char* password) {
    Json a{{"id", id},
           {"host", {{"address", "10.0.0.5"}, {"port", 3306}}},
           {"name", name},
           {"username", user}};
    // The key stays in both cases. A withheld password still comes as a relationship, but with
    // null attributes, so the tab has to cope with a null where it would look for the password.
    a["relationships"] = {
        {"password",
         password ? Json{{"object", "database_password"}, {"attributes", {{"password", password}}}}
                  : Json{{"object", "null_resource"}, {"attributes", nullptr}}}};
    return Json{{"object", "server_database"}, {"attributes", a}};
}

// Missing notes or alias go out as JSON null, not as an absent key. The explicit test is needed
// because a null char pointer must not reach the Json string constructor. Allocation 13, made with
// nullptr, is the one whose notes field shows empty.
Json allocation(int id, int port, const char* notes, bool primary, const char* alias = nullptr) {
    return Json{{"object", "allocation"},
                {"attributes",
                 {{"id", id},
                  {"ip", "10.0.0.5"},
                  {"ip_alias", alias ? Json(alias) : Json(nullptr)},
                  {"port", port},
                  {"notes", notes ? Json(notes) : Json(nullptr)},
                  {"is_default", primary}}}};
}

// The server with the host's limits; -1 leaves one out, as a panel that does not say.
VantorServer limited(int databases, int allocations) {
    // Starts as an empty object because a default Json is null; limited(-1, -1) thus sends {} for
    // the limits. The tests below use >= 0 so that 0 is sent as a real limit: "none allowed" and
    // "not said" are different cases.
    Json limits = Json::object();
    if (databases >= 0)
        limits["databases"] = databases;
    if (allocations >= 0)
        limits["allocations"] = allocations;
    // The identifier has to match the end of kServer, or the tab would ask for paths that have no
    // reply registered.
    return VantorServer::fromJson(
        Json{{"object", "server"},
             {"attributes",
              {{"identifier", "ab12cd34"}, {"name", "Lobby"}, {"feature_limits", limits}}}});
}

// The cast is unchecked, so it holds only while these lists contain nothing but ListRow widgets.
// The pointers belong to the list; fetch them again after a reload instead of keeping them.
QList<ListRow*> shownRows(RowList* list) {
    QList<ListRow*> out;
    for (QWidget* w : list->rows())
        out << static_cast<ListRow*>(w);
    return out;
}

// Searches all descendants by object name and gives nullptr when there is none. Tests use that
// nullptr as proof that a row does not offer a button, so renaming a widget in a tab must be
// followed here.
template <typename T = QAbstractButton> T* in(QWidget* where, const char* name) {
    return where->findChild<T*>(QLatin1String(name));
}

// Every message logged while it lives.
struct LogCapture {
    // Static because the handler below is a plain function pointer and cannot carry an object. The
    // lines are therefore shared by all captures and stay readable until the next one clears them.
    static QStringList& lines() {
        static QStringList all;
        return all;
    }
    // Whatever handler was in place before, put back by the destructor.
    QtMessageHandler previous;
    LogCapture() {
        lines().clear();
        // The lambda captures nothing, as qInstallMessageHandler requires. It does not pass
        // messages on, so they are missing from the normal test output while the capture lives.
        previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext&, const QString& text) { lines() << text; });
    }
    ~LogCapture() { qInstallMessageHandler(previous); }
};

} // namespace

// Qt Test runs the private slots in turn, and a slot named x_data() feeds its rows to x(). init()
// and cleanup() run around every single row, which is why the tests can compare request counts
// with exact numbers such as 1 or 2.
class TestServerTabs : public QObject {
    Q_OBJECT

    std::unique_ptr<TabPanel> panel;
    // Declared after the panel it talks to, so it is also destroyed first. Each tab is given *api
    // and must be gone before cleanup(); the tests keep their tabs local for that.
    std::unique_ptr<VantorApi> api;

    // The tab is shown because isVisible() on a child is true only when its parents are shown too,
    // and the limit tests ask for that. It returns before the list has arrived, so callers wait
    // for the rows before touching one.
    template <typename Tab> std::unique_ptr<Tab> open(const VantorServer& s = server()) {
        auto tab = std::make_unique<Tab>(s, *api);
        tab->resize(960, 480);
        tab->show();
        return tab;
    }

private Q_SLOTS:
    void initTestCase() { screen_test::setUp(); }
    void init() {
        // The panel comes first because the api needs its URL, and the lists are registered before
        // any tab can ask for them. These replies are fixed: a POST or DELETE does not alter them,
        // so a test that expects a different list afterwards registers it itself.
        panel = std::make_unique<TabPanel>();
        api = std::make_unique<VantorApi>(panel->url());
        // One database with its password and one without, so that both kinds of row are present in
        // every database test.
        panel->set("GET", kServer + "/databases",
                   SimResponse::json(200, list({database("d1", "s1_shop", "u1", "pw-1"),
                                                database("d2", "s1_logs", "u2", nullptr)})));
        // Allocation 11 is primary and has an alias, 12 has notes only, 13 has neither. Row
        // indexes 0, 1 and 2 in the network tests refer to these three in this order.
        panel->set(
            "GET", kServer + "/network/allocations",
            SimResponse::json(200, list({allocation(11, 25565, "Game", true, "mc.example.net"),
                                         allocation(12, 25566, "Voice chat", false),
                                         allocation(13, 25567, nullptr, false)})));
    }
    // The reverse of init(): the api goes while its panel still exists.
    void cleanup() {
        api.reset();
        panel.reset();
    }

    // ---- Databases

    // The withheld password is said in the row; the other's never stands anywhere on screen.
    void databaseRows() {
        auto tab = open<DatabasesTab>();
        QTRY_COMPARE(tab->list()->rows().size(), 2);
        const QList<ListRow*> rows = shownRows(tab->list());
        QCOMPARE(rows[0]->title(), QStringLiteral("s1_shop"));
        QCOMPARE(rows[0]->detail(), QStringLiteral("u1@10.0.0.5:3306"));
        QCOMPARE(rows[1]->detail(),
                 QStringLiteral("u2@10.0.0.5:3306 · The panel does not show you this password"));
        QVERIFY(in(rows[0], "databaseCopyPassword"));
        QVERIFY(!in(rows[1], "databaseCopyPassword"));
        for (ListRow* row : rows) {
            QVERIFY(in(row, "databaseCopyConnection") && in(row, "databaseRotate"));
            // Reading "text" as a property covers labels, buttons and fields in one go; a widget
            // without it gives an empty string and passes.
            for (QWidget* w : row->findChildren<QWidget*>()) {
                QVERIFY(!w->property("text").toString().contains(QStringLiteral("pw-1")));
                QVERIFY(!w->toolTip().contains(QStringLiteral("pw-1")));
            }
        }
        // The fake panel answers by path whatever the query is, so the request for the password
        // relationship has to be checked on its own.
        QCOMPARE(panel->requestsTo(kServer + "/databases").front().rawQuery,
                 QByteArray("include=password"));
        // Lets pending layout and paint events run before the picture is taken.
        QTest::qWait(50);
        screen_test::screenshot(tab.get(), QStringLiteral("databases_password_withheld"));
    }

    void databaseCopy_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<QString>("message");
        QTest::newRow("password") << 0 << "databaseCopyPassword"
                                  << "pw-1"
                                  << "Password copied.";
        // The link carries the user but no password, even for d1, whose password the tab does
        // know.
        QTest::newRow("connection") << 0 << "databaseCopyConnection"
                                    << "mysql://u1@10.0.0.5:3306/s1_shop"
                                    << "Connection copied.";
        QTest::newRow("connection, password withheld") << 1 << "databaseCopyConnection"
                                                       << "mysql://u2@10.0.0.5:3306/s1_logs"
                                                       << "Connection copied.";
    }
    void databaseCopy() {
        QFETCH(int, row);
        QFETCH(QString, button);
        QFETCH(QString, clipboard);
        QFETCH(QString, message);
        User user;
        user.install();
        // The clipboard outlives a test row. A known start value keeps text left by an earlier row
        // from passing as the result of this click.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        auto tab = open<DatabasesTab>();
        QTRY_COMPARE(tab->list()->rows().size(), 2);
        // The temporary from toLatin1() lives until the end of the whole statement, so the name
        // stays valid during the search.
        in(shownRows(tab->list())[row], button.toLatin1().constData())->click();
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), clipboard);
        QTRY_COMPARE(user.seen, QStringList{message});
    }

    // The message goes with the tab: moving on closes it, no answer needed.
    void copiedMessageGoesWithTheTab() {
        User user;
        // Leaves the message open, so that what closes it can only be the tab going away.
        user.closeAlerts = false;
        user.install();
        QWidget window;
        window.resize(960, 480);
        // Owned by the window, and deleted by hand further down; a deleted child takes itself off
        // its parent's list, so the window does not delete it again.
        auto* tab = new DatabasesTab(server(), *api, &window);
        window.show();
        QTRY_COMPARE(tab->list()->rows().size(), 2);
        in(shownRows(tab->list())[0], "databaseCopyPassword")->click();
        QTRY_COMPARE(user.open.size(), 1);
        QVERIFY(user.open.front()->isVisible());
        delete tab; // what choosing another tab, or leaving the server, does
        // The entry turns null once the dialog is destroyed. Waiting for it allows for a deletion
        // that happens later in the event loop.
        QTRY_VERIFY(user.open.front().isNull());
    }

    void rotate_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("sent");
        QTest::newRow("Cancel") << "confirmCancel" << false;
        QTest::newRow("New password") << "confirmAction" << true;
    }
    // Asked first; then the new password is shown once, put on the clipboard, and logged nowhere.
    void rotate() {
        QFETCH(QString, answer);
        QFETCH(bool, sent);
        // Installed before the tab opens, so the check at the end covers the first load, the
        // rotation and the reload.
        LogCapture logs;
        User user;
        user.confirmWith = answer;
        user.install();
        const QByteArray path = kServer + "/databases/d2/rotate-password";
        // Uses d2, whose password the list withholds. The text shown and copied can therefore come
        // only from this reply.
        panel->set("POST", path,
                   SimResponse::json(200, database("d2", "s1_logs", "u2", "Fr3sh-Pw!7x")));
        auto tab = open<DatabasesTab>();
        QTRY_COMPARE(tab->list()->rows().size(), 2);
        in(shownRows(tab->list())[1], "databaseRotate")->click();
        if (!sent) {
            QTRY_COMPARE(user.seen, QStringList{"New password for s1_logs?"});
            // A request that must not happen cannot be waited for, so the test gives it 100 ms to
            // turn up and then counts.
            QTest::qWait(100);
            QCOMPARE(panel->count("POST", path), 0);
            return;
        }
        // Two messages: the question answered with "confirmAction", then the new password.
        QTRY_COMPARE(user.seen.size(), 2);
        QCOMPARE(user.seen[1], QStringLiteral("New password for s1_logs:\nFr3sh-Pw!7x\nIt is on "
                                              "the clipboard."));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("Fr3sh-Pw!7x"));
        // One GET from opening the tab and one after the rotation.
        QTRY_COMPARE(panel->count("GET", kServer + "/databases"), 2);
        for (const QString& line : LogCapture::lines())
            QVERIFY2(!line.contains(QStringLiteral("Fr3sh-Pw!7x")), qPrintable(line));
    }

    void databaseLimit_data() {
        QTest::addColumn<int>("limit"); // -1: the panel does not say
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("creates");
        QTest::newRow("not said") << -1 << "" << true;
        QTest::newRow("room for one more") << 3 << "2 of 3 databases" << true;
        // The panel has two databases, so limit 3 leaves room for one and limit 2 is reached
        // exactly. Limit 0 has its own sentence instead of "2 of 0".
        QTest::newRow("at the limit")
            << 2 << "2 of 2 databases: delete one to create another." << false;
        QTest::newRow("none allowed") << 0 << "This server cannot have databases." << false;
    }
    // Said before the user hits it, and Create follows it.
    void databaseLimit() {
        QFETCH(int, limit);
        QFETCH(QString, text);
        QFETCH(bool, creates);
        auto tab = open<DatabasesTab>(limited(limit, -1));
        QTRY_COMPARE(tab->list()->rows().size(), 2);
        auto* label = in<QLabel>(tab.get(), "databaseLimit");
        // No limit means no text, and then the label is hidden, not just empty.
        QCOMPARE(label->isVisible(), !text.isEmpty());
        QCOMPARE(label->text(), text);
        QCOMPARE(in(tab.get(), "createDatabase")->isEnabled(), creates);
    }

    void databaseCreate_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("sent"); // empty: nothing sent
        QTest::newRow("a name") << "shop"
                                << "promptOk"
                                << "shop";
        // The name is trimmed before it is sent, and one that is empty after trimming counts as
        // nothing typed.
        QTest::newRow("spaces around it") << "  shop  "
                                          << "promptOk"
                                          << "shop";
        QTest::newRow("only spaces") << "   "
                                     << "promptOk"
                                     << "";
        QTest::newRow("cancelled") << "shop"
                                   << "promptCancel"
                                   << "";
    }
    void databaseCreate() {
        QFETCH(QString, typed);
        QFETCH(QString, button);
        QFETCH(QString, sent);
        User user;
        user.promptText = typed;
        user.promptWith = button;
        user.install();
        panel->set("POST", kServer + "/databases",
                   SimResponse::json(200, database("d3", "x", "u", "p")));
        auto tab = open<DatabasesTab>();
        QTRY_COMPARE(tab->list()->rows().size(), 2);
        in(tab.get(), "createDatabase")->click();
        // The prompt appears in all four cases, also when nothing is sent afterwards.
        QTRY_COMPARE(user.seen, QStringList{"Database name"});
        if (sent.isEmpty()) {
            QTest::qWait(100);
            QCOMPARE(panel->count("POST", kServer + "/databases"), 0);
            // Still the one GET from opening: without a change there is no reload.
            QCOMPARE(panel->count("GET", kServer + "/databases"), 1);
            return;
        }
        // The reload follows the POST, so once the second GET is counted the body of the POST can
        // be read.
        QTRY_COMPARE(panel->count("GET", kServer + "/databases"), 2);
        const Json body = panel->lastBody("POST", kServer + "/databases");
        // dump() writes keys in alphabetical order, which makes a plain text comparison possible.
        // arg() replaces only %1; the lone % before the quote is no place marker and stays. For
        // "shop" the result is {"database":"shop","remote":"%"}.
        QCOMPARE(QString::fromStdString(body.dump()),
                 QStringLiteral(R"({"database":"%1","remote":"%"})").arg(sent));
    }

    void databaseDelete_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("deletes");
        QTest::newRow("Cancel") << "confirmCancel" << 0;
        QTest::newRow("Delete") << "confirmAction" << 1;
    }
    void databaseDelete() {
        QFETCH(QString, answer);
        QFETCH(int, deletes);
        User user;
        user.confirmWith = answer;
        user.install();
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        panel->set("DELETE", kServer + "/databases/d1", SimResponse::empty(204));
        auto tab = open<DatabasesTab>();
        QTRY_COMPARE(tab->list()->rows().size(), 2);
        in(shownRows(tab->list())[0], "databaseDelete")->click();
        QTRY_COMPARE(user.seen, QStringList{"Delete database s1_shop?"});
        // The first GET is from opening, the second follows a deletion: 1 + 0 for Cancel, 1 + 1
        // for Delete. Waiting for it first means the DELETE has been counted by the next line.
        QTRY_COMPARE(panel->count("GET", kServer + "/databases"), 1 + deletes);
        QCOMPARE(panel->count("DELETE", kServer + "/databases/d1"), deletes);
        // Deleting says and copies nothing, so the value set at the start is still there.
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    }

    // ---- Network

    void networkRows() {
        auto tab = open<NetworkTab>(limited(-1, 5));
        QTRY_COMPARE(tab->list()->rows().size(), 3);
        const QList<ListRow*> rows = shownRows(tab->list());
        QCOMPARE(rows[0]->title(), QStringLiteral("10.0.0.5:25565"));
        // Both facts apply to this row and are joined; a row with neither falls back to the plain
        // word "Allocation", as the next one does.
        QCOMPARE(rows[0]->detail(), QStringLiteral("Primary · Alias mc.example.net"));
        QCOMPARE(rows[1]->detail(), QStringLiteral("Allocation"));
        // The third notes value is null in the panel's reply and must show as an empty field.
        const QStringList notes = {"Game", "Voice chat", ""};
        for (int i = 0; i < 3; ++i)
            QCOMPARE(in<VantorField>(rows[i], "allocationNotes")->text(), notes[i]);
        auto* badge = in<QLabel>(rows[0], "primaryBadge");
        QVERIFY(badge);
        QCOMPARE(badge->text(), QStringLiteral("PRIMARY"));
        QCOMPARE(badge->palette().color(QPalette::WindowText), palette::running());
        // A row has either the badge or the button, not both.
        QVERIFY(!in(rows[0], "makePrimary"));
        QVERIFY(in(rows[1], "makePrimary") && !in<QLabel>(rows[1], "primaryBadge"));
        // The primary one cannot go, as the panel says; the others can.
        QVERIFY(!in(rows[0], "removeAllocation")->isEnabled());
        QCOMPARE(in(rows[0], "removeAllocation")->toolTip(),
                 QStringLiteral("The primary allocation cannot be removed."));
        QVERIFY(in(rows[1], "removeAllocation")->isEnabled());
    }

    // A subuser who may only read databases and allocations: every change is disabled with the
    // missing permission named, also for permissions that arrive after the lists.
    void readOnlySubuser() {
        // The record grants reading only; creating, changing and deleting are simply absent from
        // the list.
        const VantorPermissions reader = VantorPermissions::fromRecord(
            Json::parse(R"({"meta":{"is_server_owner":false,"user_permissions":)"
                        R"(["websocket.connect","database.read","allocation.read"]}})"));
        // Limit 5 with two databases leaves room, so a disabled Create can only be due to the
        // permission.
        auto databases = open<DatabasesTab>(limited(5, -1));
        QTRY_COMPARE(databases->list()->rows().size(), 2);
        // Set after the rows exist, so the tab has to update rows already built. The network half
        // below does it the other way round, where rows built later have to follow permissions
        // already known.
        databases->setPermissions(reader);
        QVERIFY(!in(databases.get(), "createDatabase")->isEnabled());
        ListRow* db = shownRows(databases->list()).front();
        // Copying sends nothing to the panel and needs no more than the right to read.
        QVERIFY(in(db, "databaseCopyConnection")->isEnabled());
        QVERIFY(!in(db, "databaseRotate")->isEnabled() && !in(db, "databaseDelete")->isEnabled());
        QCOMPARE(in(db, "databaseDelete")->toolTip(),
                 QStringLiteral("You don't have permission to delete databases."));

        auto network = open<NetworkTab>(limited(-1, 5));
        network->setPermissions(reader); // before the list has come
        QTRY_COMPARE(network->list()->rows().size(), 3);
        QVERIFY(!in(network.get(), "addAllocation")->isEnabled());
        const QList<ListRow*> rows = shownRows(network->list());
        // Row 1, because the primary row has no makePrimary button and its removal is off for
        // everyone. The notes are read-only rather than disabled.
        QVERIFY(in<VantorField>(rows[1], "allocationNotes")->isReadOnly());
        QVERIFY(!in(rows[1], "makePrimary")->isEnabled());
        QVERIFY(!in(rows[1], "removeAllocation")->isEnabled());
        QCOMPARE(in(rows[1], "removeAllocation")->toolTip(),
                 QStringLiteral("You don't have permission to remove allocations."));
    }

    // The badge moves to the chosen row as the panel reports it after the change.
    void makePrimary() {
        User user;
        user.install();
        panel->set("POST", kServer + "/network/allocations/13/primary",
                   SimResponse::json(200, allocation(13, 25567, nullptr, true)));
        auto tab = open<NetworkTab>();
        QTRY_COMPARE(tab->list()->rows().size(), 3);
        // Swapped between the first load and the click. Registered before open(), it would make
        // row 2 primary from the start, and there would be no button to click.
        panel->set("GET", kServer + "/network/allocations",
                   SimResponse::json(200, list({allocation(11, 25565, "Game", false),
                                                allocation(12, 25566, "Voice chat", false),
                                                allocation(13, 25567, nullptr, true)})));
        in(shownRows(tab->list())[2], "makePrimary")->click();
        // The rows are fetched anew on every try, since the reload may replace the widgets; a
        // pointer kept from before the click could be stale.
        QTRY_COMPARE(shownRows(tab->list())[2]->detail(), QStringLiteral("Primary"));
        QVERIFY(in<QLabel>(shownRows(tab->list())[2], "primaryBadge"));
        QVERIFY(in(shownRows(tab->list())[0], "makePrimary"));
        // A change that succeeds is shown by the badge alone, with no question and no message.
        QVERIFY(user.seen.isEmpty());
    }

    void addAllocation_data() {
        QTest::addColumn<int>("limit"); // -1: the panel does not say
        QTest::addColumn<bool>("shown");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("text");
        QTest::newRow("room") << 5 << true << true << "3 of 5 allocations";
        QTest::newRow("at the limit")
            << 3 << true << false << "3 of 3 allocations: remove one to add another.";
        // Unlike the databases, a limit of 0 and an unknown limit look the same here: no button
        // and no text.
        QTest::newRow("the host allows none") << 0 << false << false << "";
        QTest::newRow("not said") << -1 << false << false << "";
    }
    // Offered only where the host gives a limit; at it, said and off. A click asks the panel for
    // one and shows the list it then has.
    void addAllocation() {
        QFETCH(int, limit);
        QFETCH(bool, shown);
        QFETCH(bool, enabled);
        QFETCH(QString, text);
        panel->set("POST", kServer + "/network/allocations",
                   SimResponse::json(200, allocation(14, 25501, nullptr, false)));
        auto tab = open<NetworkTab>(limited(-1, limit));
        QTRY_COMPARE(tab->list()->rows().size(), 3);
        auto* add = in(tab.get(), "addAllocation");
        QCOMPARE(add->isVisible(), shown);
        QCOMPARE(add->isEnabled(), enabled);
        QCOMPARE(in<QLabel>(tab.get(), "allocationLimit")->text(), text);
        if (!enabled)
            return;
        // The list the tab will get on its reload, with the new allocation at the end. The first
        // load has already been counted as three rows.
        panel->set("GET", kServer + "/network/allocations",
                   SimResponse::json(200, list({allocation(11, 25565, "Game", true),
                                                allocation(12, 25566, "Voice chat", false),
                                                allocation(13, 25567, nullptr, false),
                                                allocation(14, 25501, nullptr, false)})));
        add->click();
        QTRY_COMPARE(tab->list()->rows().size(), 4);
        QCOMPARE(panel->count("POST", kServer + "/network/allocations"), 1);
        QCOMPARE(shownRows(tab->list())[3]->title(), QStringLiteral("10.0.0.5:25501"));
        // The text follows the reloaded list: 3 of 5 before the click, 4 of 5 after.
        QCOMPARE(in<QLabel>(tab.get(), "allocationLimit")->text(),
                 QStringLiteral("4 of 5 allocations"));
    }

    void notes_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("said");
        QTest::newRow("saved") << 200 << QStringList{};
        QTest::newRow("refused") << 422
                                 << QStringList{"The notes may not be greater than 255 "
                                                "characters."};
    }
    // Saved on Enter, once (leaving the field then sends nothing more); a refusal is said once
    // and the typed notes stay.
    void notes() {
        QFETCH(int, status);
        QFETCH(QStringList, said);
        User user;
        user.install();
        const QByteArray path = kServer + "/network/allocations/12";
        // In the "saved" case the list of messages is empty, but only the chosen branch is
        // evaluated, and value(0) would give an empty string rather than fail.
        panel->set("POST", path,
                   status == 200 ? SimResponse::json(200, allocation(12, 25566, "Proxy", false))
                                 : panelError(status, said.value(0).toUtf8().constData()));
        auto tab = open<NetworkTab>();
        QTRY_COMPARE(tab->list()->rows().size(), 3);
        auto* field = in<VantorField>(shownRows(tab->list())[1], "allocationNotes");
        field->setFocus();
        // Selects "Voice chat" so that typing replaces it instead of adding to it.
        field->selectAll();
        QTest::keyClicks(field, QStringLiteral("Proxy"));
        // Created before Enter is pressed, so the signal cannot slip by. The test waits for it in
        // both cases: it has to come after a refusal as well as after a save.
        QSignalSpy settled(tab.get(), &NetworkTab::notesSettled);
        QTest::keyClick(field, Qt::Key_Return);
        QVERIFY(settled.wait(5000));
        QCOMPARE(QByteArray::fromStdString(panel->lastBody("POST", path).dump()),
                 QByteArray(R"({"notes":"Proxy"})"));
        // Moving the focus away is the second moment at which a field could save. After 100 ms the
        // count must still be one.
        in<VantorField>(shownRows(tab->list())[2], "allocationNotes")->setFocus(); // left
        QTest::qWait(100);
        QCOMPARE(panel->count("POST", path), 1);
        QTRY_COMPARE(user.seen, said);
        QCOMPARE(field->text(), QStringLiteral("Proxy"));
        // Saving notes does not reload the list. That is also why the field pointer taken before
        // the save can still be read here.
        QCOMPARE(panel->count("GET", kServer + "/network/allocations"), 1);
    }

    void removeAllocation_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("deletes");
        QTest::newRow("Cancel") << "confirmCancel" << 0;
        QTest::newRow("Remove") << "confirmAction" << 1;
    }
    void removeAllocation() {
        QFETCH(QString, answer);
        QFETCH(int, deletes);
        User user;
        user.confirmWith = answer;
        user.install();
        const QByteArray path = kServer + "/network/allocations/13";
        panel->set("DELETE", path, SimResponse::empty(204));
        auto tab = open<NetworkTab>(limited(-1, 5));
        QTRY_COMPARE(tab->list()->rows().size(), 3);
        // Row 2 is allocation 13, which is not primary and so may be removed.
        in(shownRows(tab->list())[2], "removeAllocation")->click();
        QTRY_COMPARE(user.seen, QStringList{"Remove 10.0.0.5:25567?"});
        QTRY_COMPARE(panel->count("GET", kServer + "/network/allocations"), 1 + deletes);
        QCOMPARE(panel->count("DELETE", path), deletes);
    }

    void emptyNetwork() {
        panel->set("GET", kServer + "/network/allocations",
                   SimResponse::json(200, list(Json::array())));
        auto tab = open<NetworkTab>();
        QTRY_COMPARE(panel->count("GET", kServer + "/network/allocations"), 1);
        // The list is empty before the reply as well. The wait gives the tab time to handle the
        // empty reply before the rows are checked.
        QTest::qWait(50);
        QVERIFY(tab->list()->rows().isEmpty());
    }

    // ---- failures on these tabs say the panel's message

    void failures_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<int>("row"); // -1: the tab's own button
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("message");
        // The method and path are wrapped as QByteArray because a bare string literal would be
        // stored as a QString and not match the column type.
        QTest::newRow("create database")
            << QByteArray("POST") << kServer + "/databases" << -1 << "createDatabase"
            << "Too many databases.";
        QTest::newRow("delete database")
            << QByteArray("DELETE") << kServer + "/databases/d1" << 0 << "databaseDelete"
            << "Database in use.";
        QTest::newRow("rotate password")
            << QByteArray("POST") << kServer + "/databases/d1/rotate-password" << 0
            << "databaseRotate"
            << "This action is unauthorized.";
        QTest::newRow("make primary")
            << QByteArray("POST") << kServer + "/network/allocations/12/primary" << 1
            << "makePrimary"
            << "Allocation not found.";
        QTest::newRow("add allocation")
            << QByteArray("POST") << kServer + "/network/allocations" << -1 << "addAllocation"
            << "Server auto-allocation is not enabled for this instance.";
        QTest::newRow("remove allocation")
            << QByteArray("DELETE") << kServer + "/network/allocations/12" << 1
            << "removeAllocation"
            << "You cannot delete allocations for this server: no allocation limit is set.";
    }
    void failures() {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, path);
        QFETCH(int, row);
        QFETCH(QString, button);
        QFETCH(QString, message);
        User user;
        // Needed by the "create database" case alone. The cases that ask a question first rely on
        // the User confirming by default, as the request count at the end requires.
        user.promptText = QStringLiteral("shop");
        user.install();
        panel->set(method, path, panelError(400, message.toUtf8().constData()));
        const bool databases = path.contains("/databases");
        // Holds either kind of tab through its base class. The list belongs to the tab widget
        // itself, so the pointer in rows stays valid when ownership moves here.
        std::unique_ptr<QWidget> tab;
        RowList* rows = nullptr;
        if (databases) {
            auto dbs = open<DatabasesTab>();
            rows = dbs->list();
            tab = std::move(dbs);
        } else {
            // A limit is given because the add button is hidden without one.
            auto net = open<NetworkTab>(limited(-1, 5));
            rows = net->list();
            tab = std::move(net);
        }
        QTRY_VERIFY(!rows->rows().isEmpty());
        // Row -1 searches the whole tab for its own button. For the network cases row 1 is
        // allocation 12, which is not primary and therefore has both buttons in use.
        QWidget* where = row < 0 ? tab.get() : rows->rows()[row];
        in(where, button.toLatin1().constData())->click();
        // Looks for the message among all that was seen, because a prompt or a question may stand
        // before it.
        QTRY_VERIFY(user.seen.contains(message));
        // Sent once: a refusal is reported and not tried again.
        QCOMPARE(panel->count(method, path), 1);
    }
};

QTEST_MAIN(TestServerTabs)
#include "tst_server_tabs.moc"
