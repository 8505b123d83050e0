// The Variables tab against a fake panel: the .env heading, the fill buttons and the other keys,
// read-only variables, and what a save sends and says.

#include "files_fixture.h"
#include "screen.h"

#include "ui/controls/vantor_field.h"
#include "ui/pages/server/vars_tab.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <memory>

using Json = nlohmann::ordered_json;

namespace {

// Builds one entry of the variables list the fake panel serves. Braced pairs that each start with
// a string become a JSON object, so the result nests as an object with its own attributes object.
// With three arguments the variable is editable and has no description; default_value is empty in
// every entry.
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

// The image the server has now comes from this record, while the images on offer come from the
// panel's startupMeta. The image tests set the two apart, so a current image that is not on offer
// can be staged.
VantorServer withImage(const QString& image) {
    return VantorServer::fromJson(Json{{"object", "server"},
                                       {"attributes",
                                        {{"identifier", kServer.toStdString()},
                                         {"name", "Lobby"},
                                         {"docker_image", image.toStdString()}}}});
}

// Finds the fill button's action by its object name, at any depth under the tab. Null means the
// variable has no such button, which tests check for as a result in itself, so test the pointer
// before using it where a match is not certain.
QAction* fillAction(VarsTab& tab, const QString& env) {
    return tab.findChild<QAction*>(QStringLiteral("varFill:") + env);
}

} // namespace

// Each test function, and each row of a data-driven one, gets its own panel, client and dialog
// script from init(). The tab itself is local to the test, so it is gone before cleanup() takes
// away the client it was built on.
class TestVarsTab : public QObject {
    Q_OBJECT

    std::unique_ptr<FilesPanel> panel;
    // Built on the panel's URL, so it is made after the panel and dropped before it.
    std::unique_ptr<VantorApi> api;
    DialogScript dialogs;

    // Shows a tab and turns the event loop until it has loaded, for at most 5 seconds. A timeout
    // only warns and the tab is still returned, because QVERIFY's bare return does not fit a
    // function with a result. Tests that need another server record or permissions set before
    // loading build their tab themselves.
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
        // A fresh script first, then installed, so dialogs seen by an earlier test do not count in
        // this one.
        dialogs = DialogScript();
        dialogs.install();
        // One variable for each case: DB_HOST is editable and has a description, PORT is
        // read-only, MOTD is editable without a description. Tests refer to these names and to the
        // starting values.
        panel->variables = Json::array(
            {variable("Database host", "DB_HOST", "localhost", true, "Where it runs"),
             variable("Port", "PORT", "25565", false), variable("Message", "MOTD", "hi")});
    }

    void cleanup() {
        // The handler is emptied first, so no dialog raised during the teardown reaches the
        // script.
        dialog_test::setHandler({});
        api.reset();
        panel.reset();
    }

    // Variables are asked for first, then the .env file.
    void loadOrder() {
        auto tab = openTab();
        const auto requests = panel->requests();
        // The count is checked before indexing: QCOMPARE leaves the test on a mismatch, so the
        // lines below never read past the end.
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests[0].rawPath, FilesPanel::base("/startup"));
        QCOMPARE(requests[1].rawPath, FilesPanel::base("/files/contents"));
        // The raw query is compared, so the slash of /.env has to arrive escaped as %2F.
        QCOMPARE(requests[1].rawQuery, QByteArray("file=%2F.env"));
    }

    void heading_data() {
        QTest::addColumn<QByteArray>("dotenv"); // empty: no file
        QTest::addColumn<QString>("heading");   // empty: none shown
        QTest::newRow("no file") << QByteArray() << QString();
        // The wording has no singular form, hence "1 keys".
        QTest::newRow("one key") << QByteArray("DB_HOST=db\n") << ".env detected (1 keys)";
        // Distinct names are counted, not lines: A, B, A and C with a comment line between them
        // make 3.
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
        // A missing label reads as an empty string, so one comparison covers both the row without
        // a heading and those with one.
        QCOMPARE(label ? label->text() : QString(), heading);
        if (dotenv.isEmpty()) {
            QVERIFY(!tab->findChild<QLabel*>(QStringLiteral("otherKeysHeading")));
            QVERIFY(!fillAction(*tab, QStringLiteral("DB_HOST")));
        }
        // Loading the file leaves the field alone: in the "one key" row the file says db, yet the
        // field still holds the panel's localhost.
        QCOMPARE(tab->field(QStringLiteral("DB_HOST"))->text(), QStringLiteral("localhost"));
    }

    // Only an exact match fills; a key that differs in case is one of the other keys.
    void matching() {
        // Three keys for three outcomes: db_host differs from DB_HOST in case only, MOTD matches a
        // variable, and EXTRA matches none. So MOTD gets a fill button and the other two are
        // listed as other keys.
        panel->files[QStringLiteral("/.env")] = "db_host=lower\nMOTD=Hello there\nEXTRA=x y\n";
        auto tab = openTab();
        QVERIFY(!fillAction(*tab, QStringLiteral("DB_HOST")));
        QAction* fill = fillAction(*tab, QStringLiteral("MOTD"));
        QVERIFY(fill);
        QCOMPARE(fill->toolTip(), QStringLiteral("Fill from .env"));
        QVERIFY(tab->findChild<QLabel*>(QStringLiteral("otherKeysHeading")));
        QVERIFY(tab->findChild<QWidget*>(QStringLiteral("otherKey:db_host")));
        QVERIFY(tab->findChild<QWidget*>(QStringLiteral("otherKey:EXTRA")));
        // A key that matched a variable is not listed a second time among the others.
        QVERIFY(!tab->findChild<QWidget*>(QStringLiteral("otherKey:MOTD")));
        QTest::qWait(50); // blocks added to a shown list appear on the next turn of the loop
        screen_test::screenshot(tab.get(), QStringLiteral("vars_tab"));
    }

    // Both keys in the file have a variable, so nothing is left over and the heading goes too.
    // PORT having no key in the file makes no difference.
    void everyKeyMatches() {
        panel->files[QStringLiteral("/.env")] = "MOTD=a\nDB_HOST=b\n";
        auto tab = openTab();
        QVERIFY(!tab->findChild<QLabel*>(QStringLiteral("otherKeysHeading")));
    }

    // Filling changes the field only; Save then sends it.
    void fill() {
        // The spaces around the value are there to be dropped: the field receives "from the file".
        // Spaces typed into a field are kept, as save() checks.
        panel->files[QStringLiteral("/.env")] = "MOTD=  from the file \n";
        auto tab = openTab();
        // Counted after loading, so the tab's own load requests are not mistaken for one caused by
        // the fill.
        const int before = int(panel->requests().size());
        fillAction(*tab, QStringLiteral("MOTD"))->trigger();
        QCOMPARE(tab->field(QStringLiteral("MOTD"))->text(), QStringLiteral("from the file"));
        // Gives a request sent by mistake time to reach the panel before the second count.
        QTest::qWait(50);
        QCOMPARE(int(panel->requests().size()), before);
    }

    void readOnly() {
        // The key matches PORT, so a fill button is expected to exist but be disabled, unlike the
        // null result for a variable without a match.
        panel->files[QStringLiteral("/.env")] = "PORT=1\n";
        auto tab = openTab();
        VantorField* field = tab->field(QStringLiteral("PORT"));
        QVERIFY(!field->isEnabled());
        QCOMPARE(field->text(), QStringLiteral("25565"));
        QAction* fill = fillAction(*tab, QStringLiteral("PORT"));
        QVERIFY(fill && !fill->isEnabled());
        auto* save = tab->findChild<QAbstractButton*>(QStringLiteral("varSave:PORT"));
        QVERIFY(save && !save->isEnabled());
        // Clicks in spite of the disabled state, to show that no change reaches the panel and not
        // only that the button looks inactive.
        QTest::mouseClick(save, Qt::LeftButton);
        QTest::qWait(50);
        QCOMPARE(panel->changes(), 0);
    }

    // A subuser who may read the variables only: every field and Save is disabled and says why,
    // also when the permissions come before the variables do.
    void subuserReadsOnly() {
        auto tab = std::make_unique<VarsTab>(testServer(), *api);
        // Set before the tab is shown, which openTab() leaves no room for: it returns only after
        // the load.
        tab->setPermissions(VantorPermissions::fromRecord(Json::parse(
            R"({"meta":{"is_server_owner":false,"user_permissions":["startup.read"]}})")));
        tab->resize(900, 700);
        tab->show();
        QTRY_VERIFY(tab->field(QStringLiteral("DB_HOST")));
        VantorField* field = tab->field(QStringLiteral("DB_HOST"));
        // The panel marks DB_HOST as editable, so it is the missing update permission that
        // disables it here.
        QVERIFY(!field->isEnabled());
        QCOMPARE(field->toolTip(),
                 QStringLiteral("You don't have permission to change startup variables."));
        QVERIFY(!tab->findChild<QAbstractButton*>(QStringLiteral("varSave:DB_HOST"))->isEnabled());
    }

    void save_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("said");    // in a dialog
        QTest::addColumn<QString>("besideField"); // under the variable
        QTest::newRow("saved") << 204 << QStringList{"Saved DB_HOST"} << "";
        QTest::newRow("refused: the panel's words beside the variable")
            << 422 << QStringList() << "The Database host field must be a valid hostname.";
        QTest::newRow("node unreachable: said too")
            << 504 << QStringList()
            << "Could not establish a connection to the machine running this server. Please try "
               "again.";
    }
    // A failed save is never silent: the panel's message stands under the variable, and the
    // typed value stays in the field for another try.
    void save() {
        QFETCH(int, status);
        QFETCH(QStringList, said);
        QFETCH(QString, besideField);
        panel->changeStatus = status;
        // The expected text doubles as the panel's error, so a failing row proves that the panel's
        // own words are passed on unchanged.
        if (!besideField.isEmpty())
            panel->changeError = besideField.toUtf8();
        auto tab = openTab();
        VantorField* field = tab->field(QStringLiteral("DB_HOST"));
        // The outer spaces must survive: the request body and the field afterwards are both
        // compared with them in place.
        field->setText(QStringLiteral("  db.local  "));
        // The spy is made before the click, since it records only signals emitted after it exists.
        QSignalSpy settled(tab.get(), &VarsTab::settled);
        QTest::mouseClick(tab->findChild<QAbstractButton*>(QStringLiteral("varSave:DB_HOST")),
                          Qt::LeftButton);
        QVERIFY(settled.wait(5000));
        const auto puts = panel->sent("PUT", "/startup/variable");
        QCOMPARE(puts.size(), 1);
        QCOMPARE(puts[0].body, QByteArray(R"({"key":"DB_HOST","value":"  db.local  "})"));
        // Polled, so a dialog recorded slightly after settled still counts.
        QTRY_COMPARE(dialogs.messages(), said);
        QCOMPARE(field->text(), QStringLiteral("  db.local  "));
        QCOMPARE(tab->errorText(QStringLiteral("DB_HOST")), besideField);
        auto* error = tab->findChild<QLabel*>(QStringLiteral("varError:DB_HOST"));
        // isVisible() is true only if the parents are shown as well, so this depends on openTab()
        // having shown the tab. The label exists after a successful save too, just hidden.
        QCOMPARE(error->isVisible(), !besideField.isEmpty());
        // Only that variable says so.
        QCOMPARE(tab->errorText(QStringLiteral("MOTD")), QString());
        // Saving does not load again.
        QCOMPARE(panel->sent("GET", "/startup").size(), 1);
        // The saved row ends here; the rest needs a message that can be taken away.
        if (besideField.isEmpty())
            return;
        QTest::qWait(50);
        screen_test::screenshot(tab.get(), QStringLiteral("vars_tab_refused"));
        // A later save that goes through takes the message away.
        panel->changeStatus = 204;
        QTest::mouseClick(tab->findChild<QAbstractButton*>(QStringLiteral("varSave:DB_HOST")),
                          Qt::LeftButton);
        // wait() needs a new emission, so the settled signal of the first save does not satisfy
        // it.
        QVERIFY(settled.wait(5000));
        QCOMPARE(tab->errorText(QStringLiteral("DB_HOST")), QString());
    }

    void images_data() {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QByteArray>("offered");
        QTest::addColumn<bool>("choice");
        const QByteArray two = R"({"Java 17":"img:17","Java 21":"img:21"})";
        QTest::newRow("two, the current among them") << "img:17" << two << true;
        QTest::newRow("one only") << "img:17" << QByteArray(R"({"Java 17":"img:17"})") << false;
        // Two images are on offer but custom:1 is neither of them, so the tab shows plain text
        // instead of a choice.
        QTest::newRow("set by an administrator") << "custom:1" << two << false;
    }
    // A choice only where the panel would take one; otherwise the image is said, not offered.
    void images() {
        QFETCH(QString, current);
        QFETCH(QByteArray, offered);
        QFETCH(bool, choice);
        panel->startupMeta = Json{{"docker_images", Json::parse(offered.toStdString())}};
        auto tab = std::make_unique<VarsTab>(withImage(current), *api);
        tab->resize(760, 700);
        tab->show();
        QTRY_VERIFY(tab->loaded());
        auto* box = tab->findChild<QComboBox*>(QStringLiteral("dockerImage"));
        // A missing box is a valid result here, so the pointer is compared with the expectation
        // before it is used.
        QCOMPARE(box != nullptr, choice);
        if (choice) {
            // Each entry carries the image as its data and the panel's label as its text: img:17
            // is shown as "Java 17".
            QCOMPARE(box->currentData().toString(), current);
            QCOMPARE(box->currentText(), QStringLiteral("Java 17"));
        } else {
            QCOMPARE(tab->findChild<QLabel*>(QStringLiteral("dockerImageText"))->text(), current);
        }
    }

    void chooseImage_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("note");
        QTest::addColumn<QString>("shown"); // the choice afterwards
        QTest::newRow("taken") << 204 << "Saved. The server uses this image from its next start."
                               << "Java 21";
        QTest::newRow("refused") << 400
                                 << "This server's Docker image has been manually set by an "
                                    "administrator and cannot be updated."
                                 << "Java 17";
    }
    // Saved through the panel on choosing; a refusal puts the choice back and says why.
    void chooseImage() {
        QFETCH(int, status);
        QFETCH(QString, note);
        QFETCH(QString, shown);
        // Java 17 is listed first and is the current image, so index 1 below stands for Java 21, a
        // real change.
        panel->startupMeta =
            Json{{"docker_images", {{"Java 17", "img:17"}, {"Java 21", "img:21"}}}};
        // The note column serves twice: in the refused row it is both the error the panel sends
        // and the text expected beside the choice.
        panel->on("PUT", FilesPanel::base("/settings/docker-image"),
                  status < 300 ? SimResponse::empty(status)
                               : SimResponse::json(status, panelError(note.toUtf8().constData())));
        auto tab = std::make_unique<VarsTab>(withImage(QStringLiteral("img:17")), *api);
        tab->resize(760, 700);
        tab->show();
        QTRY_VERIFY(tab->loaded());
        QSignalSpy settled(tab.get(), &VarsTab::settled);
        QSignalSpy changed(tab.get(), &VarsTab::imageChanged);
        auto* box = tab->findChild<QComboBox*>(QStringLiteral("dockerImage"));
        box->setCurrentIndex(1);
        // setCurrentIndex() does not emit activated, which QComboBox keeps for a choice made by
        // the user, so the signal is emitted by hand.
        Q_EMIT box->activated(1);
        QVERIFY(settled.wait(5000));
        const auto puts = panel->sent("PUT", "/settings/docker-image");
        QCOMPARE(puts.size(), 1);
        QCOMPARE(puts[0].body, QByteArray(R"({"docker_image":"img:21"})"));
        QCOMPARE(tab->findChild<QLabel*>(QStringLiteral("dockerImageNote"))->text(), note);
        QCOMPARE(box->currentText(), shown);
        // imageChanged is announced only for an image the panel took: once for 204, not at all for
        // 400.
        QCOMPARE(changed.size(), status < 300 ? 1 : 0);
        QTest::qWait(50);
        screen_test::screenshot(tab.get(), status < 300 ? QStringLiteral("vars_tab_image")
                                                        : QStringLiteral("vars_tab_image_refused"));
    }

    void variablesFail() {
        panel->on("GET", FilesPanel::base("/startup"), SimResponse::json(500, Json::object()));
        // The file is there to be found, so a missing heading and a single request show that the
        // tab stopped after the failed variables.
        panel->files[QStringLiteral("/.env")] = "A=1\n";
        auto tab = openTab();
        QCOMPARE(panel->requests().size(), 1); // the file is not read
        QVERIFY(!tab->findChild<QLabel*>(QStringLiteral("envHeading")));
        QVERIFY(tab->findChildren<VantorField*>().isEmpty());
        QCOMPARE(dialogs.seen.size(), 0);
    }
};

// Supplies main() with the application object that widgets need. The moc output is included below
// it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestVarsTab)
#include "tst_vars_tab.moc"
