// The Variables tab against a fake panel: the .env heading, the fill buttons and the other keys,
// read-only variables, and what a save sends and says.

#include "files_fixture.h"
#include "screen.h"

#include "ui/controls/vantor_field.h"
#include "ui/pages/server/vars_tab.h"

#include <QAction>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <memory>

using Json = nlohmann::ordered_json;

namespace {

Json variable(const char* name, const char* env, const char* value, bool editable = true,
              const char* description = "") {
    return {{"object", "egg_variable"},
            {"attributes",
             {{"name", name},
              {"description", description},
              {"env_variable", env},
              {"default_value", ""},
              {"server_value", value},
              {"is_editable", editable}}}};
}

QAction* fillAction(VarsTab& tab, const QString& env) {
    return tab.findChild<QAction*>(QStringLiteral("varFill:") + env);
}

} // namespace

class TestVarsTab : public QObject {
    Q_OBJECT

    std::unique_ptr<FilesPanel> panel;
    std::unique_ptr<VantorApi> api;
    DialogScript dialogs;

    std::unique_ptr<VarsTab> openTab() {
        auto tab = std::make_unique<VarsTab>(testServer(), *api);
        tab->resize(760, 700);
        tab->show();
        if (!QTest::qWaitFor([&] { return tab->loaded(); }, 5000))
            qWarning("the variables did not load");
        return tab;
    }

private Q_SLOTS:
    void initTestCase() { screen_test::setUp(); }

    void init() {
        panel = std::make_unique<FilesPanel>();
        api = std::make_unique<VantorApi>(panel->url());
        dialogs = DialogScript();
        dialogs.install();
        panel->variables = Json::array(
            {variable("Database host", "DB_HOST", "localhost", true, "Where it runs"),
             variable("Port", "PORT", "25565", false), variable("Message", "MOTD", "hi")});
    }

    void cleanup() {
        dialog_test::setHandler({});
        api.reset();
        panel.reset();
    }

    // Variables are asked for first, then the .env file.
    void loadOrder() {
        auto tab = openTab();
        const auto requests = panel->requests();
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests[0].rawPath, FilesPanel::base("/startup"));
        QCOMPARE(requests[1].rawPath, FilesPanel::base("/files/contents"));
        QCOMPARE(requests[1].rawQuery, QByteArray("file=%2F.env"));
    }

    void heading_data() {
        QTest::addColumn<QByteArray>("dotenv"); // empty: no file
        QTest::addColumn<QString>("heading");   // empty: none shown
        QTest::newRow("no file") << QByteArray() << QString();
        QTest::newRow("one key") << QByteArray("DB_HOST=db\n") << ".env detected (1 keys)";
        QTest::newRow("three keys, one twice")
            << QByteArray("A=1\nB=2\nA=3\n# c\nC=4\n") << ".env detected (3 keys)";
    }
    void heading() {
        QFETCH(QByteArray, dotenv);
        QFETCH(QString, heading);
        if (!dotenv.isEmpty())
            panel->files[QStringLiteral("/.env")] = dotenv;
        auto tab = openTab();
        auto* label = tab->findChild<QLabel*>(QStringLiteral("envHeading"));
        QCOMPARE(label ? label->text() : QString(), heading);
        if (dotenv.isEmpty()) {
            QVERIFY(!tab->findChild<QLabel*>(QStringLiteral("otherKeysHeading")));
            QVERIFY(!fillAction(*tab, QStringLiteral("DB_HOST")));
        }
        QCOMPARE(tab->field(QStringLiteral("DB_HOST"))->text(), QStringLiteral("localhost"));
    }

    // Only an exact match fills; a key that differs in case is one of the other keys.
    void matching() {
        panel->files[QStringLiteral("/.env")] = "db_host=lower\nMOTD=Hello there\nEXTRA=x y\n";
        auto tab = openTab();
        QVERIFY(!fillAction(*tab, QStringLiteral("DB_HOST")));
        QAction* fill = fillAction(*tab, QStringLiteral("MOTD"));
        QVERIFY(fill);
        QCOMPARE(fill->toolTip(), QStringLiteral("Fill from .env"));
        QVERIFY(tab->findChild<QLabel*>(QStringLiteral("otherKeysHeading")));
        QVERIFY(tab->findChild<QWidget*>(QStringLiteral("otherKey:db_host")));
        QVERIFY(tab->findChild<QWidget*>(QStringLiteral("otherKey:EXTRA")));
        QVERIFY(!tab->findChild<QWidget*>(QStringLiteral("otherKey:MOTD")));
        QTest::qWait(50); // blocks added to a shown list appear on the next turn of the loop
        screen_test::screenshot(tab.get(), QStringLiteral("vars_tab"));
    }

    void everyKeyMatches() {
        panel->files[QStringLiteral("/.env")] = "MOTD=a\nDB_HOST=b\n";
        auto tab = openTab();
        QVERIFY(!tab->findChild<QLabel*>(QStringLiteral("otherKeysHeading")));
    }

    // Filling changes the field only; Save then sends it.
    void fill() {
        panel->files[QStringLiteral("/.env")] = "MOTD=  from the file \n";
        auto tab = openTab();
        const int before = int(panel->requests().size());
        fillAction(*tab, QStringLiteral("MOTD"))->trigger();
        QCOMPARE(tab->field(QStringLiteral("MOTD"))->text(), QStringLiteral("from the file"));
        QTest::qWait(50);
        QCOMPARE(int(panel->requests().size()), before);
    }

    void readOnly() {
        panel->files[QStringLiteral("/.env")] = "PORT=1\n";
        auto tab = openTab();
        VantorField* field = tab->field(QStringLiteral("PORT"));
        QVERIFY(!field->isEnabled());
        QCOMPARE(field->text(), QStringLiteral("25565"));
        QAction* fill = fillAction(*tab, QStringLiteral("PORT"));
        QVERIFY(fill && !fill->isEnabled());
        auto* save = tab->findChild<QAbstractButton*>(QStringLiteral("varSave:PORT"));
        QVERIFY(save && !save->isEnabled());
        QTest::mouseClick(save, Qt::LeftButton);
        QTest::qWait(50);
        QCOMPARE(panel->changes(), 0);
    }

    void save_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("said");
        QTest::newRow("saved") << 204 << QStringList{"Saved DB_HOST"};
        QTest::newRow("refused: nothing said") << 400 << QStringList();
    }
    void save() {
        QFETCH(int, status);
        QFETCH(QStringList, said);
        panel->changeStatus = status;
        auto tab = openTab();
        VantorField* field = tab->field(QStringLiteral("DB_HOST"));
        field->setText(QStringLiteral("  db.local  "));
        QSignalSpy settled(tab.get(), &VarsTab::settled);
        QTest::mouseClick(tab->findChild<QAbstractButton*>(QStringLiteral("varSave:DB_HOST")),
                          Qt::LeftButton);
        QVERIFY(settled.wait(5000));
        const auto puts = panel->sent("PUT", "/startup/variable");
        QCOMPARE(puts.size(), 1);
        QCOMPARE(puts[0].body, QByteArray(R"({"key":"DB_HOST","value":"  db.local  "})"));
        QTRY_COMPARE(dialogs.messages(), said);
        QCOMPARE(field->text(), QStringLiteral("  db.local  "));
        // Saving does not load again.
        QCOMPARE(panel->sent("GET", "/startup").size(), 1);
    }

    void variablesFail() {
        panel->on("GET", FilesPanel::base("/startup"), SimResponse::json(500, Json::object()));
        panel->files[QStringLiteral("/.env")] = "A=1\n";
        auto tab = openTab();
        QCOMPARE(panel->requests().size(), 1); // the file is not read
        QVERIFY(!tab->findChild<QLabel*>(QStringLiteral("envHeading")));
        QVERIFY(tab->findChildren<VantorField*>().isEmpty());
        QCOMPARE(dialogs.seen.size(), 0);
    }
};

QTEST_MAIN(TestVarsTab)
#include "tst_vars_tab.moc"
