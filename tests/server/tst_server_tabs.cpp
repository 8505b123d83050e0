// The Databases, Network and Settings tabs against a fake panel: what the rows say, what a click
// copies or sends, the questions before what cannot be undone, and failures said with the
// panel's words.

#include "screen.h"
#include "tab_fixture.h"

#include "theme.h"
#include "ui/controls/row_list.h"
#include "ui/controls/vantor_field.h"
#include "ui/pages/server/databases_tab.h"
#include "ui/pages/server/network_tab.h"
#include "ui/pages/server/settings_tab.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>

#include <memory>

using namespace tab_test;

namespace {

const QByteArray kServer = "/api/client/servers/ab12cd34";

Json database(const char* id, const char* name, const char* user, const char* password) {
    Json a{{"id", id},
           {"host", {{"address", "10.0.0.5"}, {"port", 3306}}},
           {"name", name},
           {"username", user}};
    if (password)
        a["relationships"] = {
            {"password",
             {{"object", "database_password"}, {"attributes", {{"password", password}}}}}};
    return Json{{"object", "server_database"}, {"attributes", a}};
}

Json allocation(int id, int port, const char* notes, bool primary) {
    return Json{{"object", "allocation"},
                {"attributes",
                 {{"id", id},
                  {"ip", "10.0.0.5"},
                  {"port", port},
                  {"notes", notes ? Json(notes) : Json(nullptr)},
                  {"is_default", primary}}}};
}

QList<ListRow*> shownRows(RowList* list) {
    QList<ListRow*> out;
    for (QWidget* w : list->rows())
        out << static_cast<ListRow*>(w);
    return out;
}

template <typename T = QAbstractButton> T* in(QWidget* where, const char* name) {
    return where->findChild<T*>(QLatin1String(name));
}

} // namespace

class TestServerTabs : public QObject {
    Q_OBJECT

    std::unique_ptr<TabPanel> panel;
    std::unique_ptr<VantorApi> api;

    template <typename Tab> std::unique_ptr<Tab> open(const VantorServer& s = server()) {
        auto tab = std::make_unique<Tab>(s, *api);
        tab->resize(720, 480);
        tab->show();
        return tab;
    }

private Q_SLOTS:
    void initTestCase() { screen_test::setUp(); }
    void init() {
        panel = std::make_unique<TabPanel>();
        api = std::make_unique<VantorApi>(panel->url());
        panel->set("GET", kServer + "/databases",
                   SimResponse::json(200, list({database("d1", "s1_shop", "u1", "pw-1"),
                                                database("d2", "s1_logs", "u2", nullptr)})));
        panel->set("GET", kServer + "/network/allocations",
                   SimResponse::json(200, list({allocation(11, 25565, "Game", true),
                                                allocation(12, 25566, "Voice chat", false),
                                                allocation(13, 25567, nullptr, false)})));
        panel->set("GET", kServer,
                   SimResponse::json(
                       200, Json{{"object", "server"},
                                 {"attributes",
                                  {{"sftp_details", {{"ip", "10.0.0.5"}, {"port", 2022}}}}}}));
    }
    void cleanup() {
        api.reset();
        panel.reset();
    }

    // ---- Databases

    void databaseRows() {
        auto tab = open<DatabasesTab>();
        QTRY_COMPARE(tab->list()->rows().size(), 2);
        const QList<ListRow*> rows = shownRows(tab->list());
        QCOMPARE(rows[0]->title(), QStringLiteral("s1_shop"));
        QCOMPARE(rows[0]->detail(), QStringLiteral("u1@10.0.0.5:3306"));
        QCOMPARE(rows[1]->detail(), QStringLiteral("u2@10.0.0.5:3306"));
        // The password is never on screen.
        for (ListRow* row : rows)
            for (QWidget* w : row->findChildren<QWidget*>())
                QVERIFY(!w->property("text").toString().contains(QStringLiteral("pw-1")));
        QCOMPARE(panel->requestsTo(kServer + "/databases").front().rawQuery,
                 QByteArray("include=password"));
    }

    void databaseCopy_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<QStringList>("messages");
        QTest::newRow("with a password") << 0 << "pw-1" << QStringList{"Password copied."};
        QTest::newRow("without one") << 1 << "mysql://u2@10.0.0.5:3306/s1_logs" << QStringList{};
    }
    void databaseCopy() {
        QFETCH(int, row);
        QFETCH(QString, clipboard);
        QFETCH(QStringList, messages);
        User user;
        user.install();
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        auto tab = open<DatabasesTab>();
        QTRY_COMPARE(tab->list()->rows().size(), 2);
        ListRow* target = shownRows(tab->list())[row];
        QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(40, target->height() / 2));
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), clipboard);
        QTest::qWait(50);
        QCOMPARE(user.seen, messages);
    }

    void databaseCreate_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("sent"); // empty: nothing sent
        QTest::newRow("a name") << "shop"
                                << "promptOk"
                                << "shop";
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
        QTRY_COMPARE(user.seen, QStringList{"Database name"});
        if (sent.isEmpty()) {
            QTest::qWait(100);
            QCOMPARE(panel->count("POST", kServer + "/databases"), 0);
            QCOMPARE(panel->count("GET", kServer + "/databases"), 1);
            return;
        }
        QTRY_COMPARE(panel->count("GET", kServer + "/databases"), 2);
        const Json body = panel->lastBody("POST", kServer + "/databases");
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
        panel->set("DELETE", kServer + "/databases/d1", SimResponse::empty(204));
        auto tab = open<DatabasesTab>();
        QTRY_COMPARE(tab->list()->rows().size(), 2);
        in(shownRows(tab->list())[0], "databaseDelete")->click();
        QTRY_COMPARE(user.seen, QStringList{"Delete database s1_shop?"});
        QTRY_COMPARE(panel->count("GET", kServer + "/databases"), 1 + deletes);
        QCOMPARE(panel->count("DELETE", kServer + "/databases/d1"), deletes);
        // Nothing was copied by the click on the bin.
        QVERIFY(QGuiApplication::clipboard()->text() != QStringLiteral("pw-1"));
    }

    // ---- Network

    void networkRows() {
        auto tab = open<NetworkTab>();
        QTRY_COMPARE(tab->list()->rows().size(), 3);
        const QList<ListRow*> rows = shownRows(tab->list());
        QCOMPARE(rows[0]->title(), QStringLiteral("10.0.0.5:25565"));
        QCOMPARE(rows[0]->detail(), QStringLiteral("Primary")); // whatever its notes say
        QCOMPARE(rows[1]->detail(), QStringLiteral("Voice chat"));
        QCOMPARE(rows[2]->detail(), QStringLiteral("Allocation"));
        auto* badge = in<QLabel>(rows[0], "primaryBadge");
        QVERIFY(badge);
        QCOMPARE(badge->text(), QStringLiteral("PRIMARY"));
        QCOMPARE(badge->palette().color(QPalette::WindowText), palette::running());
        QVERIFY(!in(rows[0], "makePrimary"));
        QVERIFY(in(rows[1], "makePrimary") && !in<QLabel>(rows[1], "primaryBadge"));
    }

    // The badge moves to the chosen row as the panel reports it after the change.
    void makePrimary() {
        User user;
        user.install();
        panel->set("POST", kServer + "/network/allocations/13/primary",
                   SimResponse::json(200, allocation(13, 25567, nullptr, true)));
        auto tab = open<NetworkTab>();
        QTRY_COMPARE(tab->list()->rows().size(), 3);
        panel->set("GET", kServer + "/network/allocations",
                   SimResponse::json(200, list({allocation(11, 25565, "Game", false),
                                                allocation(12, 25566, "Voice chat", false),
                                                allocation(13, 25567, nullptr, true)})));
        in(shownRows(tab->list())[2], "makePrimary")->click();
        QTRY_COMPARE(shownRows(tab->list())[2]->detail(), QStringLiteral("Primary"));
        QVERIFY(in<QLabel>(shownRows(tab->list())[2], "primaryBadge"));
        QVERIFY(in(shownRows(tab->list())[0], "makePrimary"));
        QVERIFY(user.seen.isEmpty());
    }

    void emptyNetwork() {
        panel->set("GET", kServer + "/network/allocations",
                   SimResponse::json(200, list(Json::array())));
        auto tab = open<NetworkTab>();
        QTRY_COMPARE(panel->count("GET", kServer + "/network/allocations"), 1);
        QTest::qWait(50);
        QVERIFY(tab->list()->rows().isEmpty());
    }

    // ---- Settings

    void sftpText_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("text"); // empty: no SFTP text shown
        QTest::newRow("address and port")
            << QByteArray(R"({"attributes":{"sftp_details":{"ip":"10.0.0.5","port":2022}}})")
            << "SFTP  10.0.0.5:2022\nUser: ab12cd34.sftp.panel";
        QTest::newRow("no port") << QByteArray(R"({"attributes":{"sftp_details":{"ip":"n1"}}})")
                                 << "SFTP  n1:2022\nUser: ab12cd34.sftp.panel";
        QTest::newRow("refused") << QByteArray() << "";
    }
    void sftpText() {
        QFETCH(QByteArray, answer);
        QFETCH(QString, text);
        panel->set("GET", kServer,
                   answer.isEmpty() ? panelError(409, "Busy.")
                                    : SimResponse::text(200, answer, "application/json"));
        auto tab = open<SettingsTab>();
        QTRY_COMPARE(panel->count("GET", kServer), 1);
        if (text.isEmpty()) {
            QTest::qWait(50);
            QVERIFY(!in<QLabel>(tab.get(), "sftpText"));
            return;
        }
        QTRY_VERIFY(in<QLabel>(tab.get(), "sftpText"));
        QCOMPARE(in<QLabel>(tab.get(), "sftpText")->text(), text);
    }

    // Trimmed on the wire, as typed in the fields; "Saved."
    void saveName() {
        User user;
        user.install();
        panel->set("POST", kServer + "/settings/rename", SimResponse::empty(204));
        auto tab = open<SettingsTab>(server("ab12cd34", "Lobby", "Old"));
        QCOMPARE(tab->nameField()->text(), QStringLiteral("Lobby"));
        QCOMPARE(tab->descriptionField()->text(), QStringLiteral("Old"));
        tab->nameField()->setText(QStringLiteral("  Hub  "));
        tab->descriptionField()->setText(QStringLiteral("\tThe hub "));
        in(tab.get(), "saveName")->click();
        QTRY_COMPARE(user.seen, QStringList{"Saved."});
        QCOMPARE(
            QString::fromStdString(panel->lastBody("POST", kServer + "/settings/rename").dump()),
            QStringLiteral(R"({"name":"Hub","description":"The hub"})"));
        QCOMPARE(tab->nameField()->text(), QStringLiteral("  Hub  "));
    }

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
        auto tab = open<SettingsTab>();
        in(tab.get(), "reinstall")->click();
        QTRY_COMPARE(user.seen, messages);
        QTest::qWait(50);
        QCOMPARE(panel->count("POST", kServer + "/settings/reinstall"), sent);
    }

    void reinstallQuestion() {
        User user;
        user.confirmWith.clear(); // leave it open to read it
        user.install();
        auto tab = open<SettingsTab>();
        in(tab.get(), "reinstall")->click();
        QTRY_COMPARE(user.open.size(), 1);
        VantorDialog* d = user.open.front();
        QCOMPARE(in<QLabel>(d, "confirmText")->text(),
                 QStringLiteral("This wipes files and reinstalls the egg."));
        QCOMPARE(in(d, "confirmCancel")->text(), QStringLiteral("Cancel"));
        QCOMPARE(in(d, "confirmAction")->text(), QStringLiteral("Reinstall"));
        d->reject(); // closed without an answer: no
        QTest::qWait(50);
        QCOMPARE(panel->count("POST", kServer + "/settings/reinstall"), 0);
    }

    // ---- failures on these tabs say the panel's message; the fields keep what was typed

    void failures_data() {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QString>("message");
        QTest::newRow("create database") << 0 << QByteArray("POST") << kServer + "/databases"
                                         << "Too many databases.";
        QTest::newRow("delete database") << 1 << QByteArray("DELETE") << kServer + "/databases/d1"
                                         << "Database in use.";
        QTest::newRow("make primary")
            << 2 << QByteArray("POST") << kServer + "/network/allocations/12/primary"
            << "Allocation not found.";
        QTest::newRow("rename") << 3 << QByteArray("POST") << kServer + "/settings/rename"
                                << "The name field is required.";
        QTest::newRow("reinstall") << 4 << QByteArray("POST") << kServer + "/settings/reinstall"
                                   << "This server is currently restoring from a backup, please "
                                      "try again later.";
    }
    void failures() {
        QFETCH(int, tab);
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, path);
        QFETCH(QString, message);
        User user;
        user.promptText = QStringLiteral("shop");
        user.install();
        panel->set(method, path, panelError(409, message.toUtf8().constData()));
        std::unique_ptr<QWidget> shown;
        if (tab <= 1) {
            auto dbs = open<DatabasesTab>();
            QTRY_COMPARE(dbs->list()->rows().size(), 2);
            in(tab == 0 ? static_cast<QWidget*>(dbs.get()) : shownRows(dbs->list())[0],
               tab == 0 ? "createDatabase" : "databaseDelete")
                ->click();
            shown = std::move(dbs);
        } else if (tab == 2) {
            auto net = open<NetworkTab>();
            QTRY_COMPARE(net->list()->rows().size(), 3);
            in(shownRows(net->list())[1], "makePrimary")->click();
            shown = std::move(net);
        } else {
            auto settings = open<SettingsTab>();
            settings->nameField()->setText(QStringLiteral(" typed "));
            in(settings.get(), tab == 3 ? "saveName" : "reinstall")->click();
            shown = std::move(settings);
        }
        QTRY_VERIFY(user.seen.contains(message));
        QCOMPARE(panel->count(method, path), 1);
        if (auto* settings = dynamic_cast<SettingsTab*>(shown.get()))
            QCOMPARE(settings->nameField()->text(), QStringLiteral(" typed "));
    }
};

QTEST_MAIN(TestServerTabs)
#include "tst_server_tabs.moc"
