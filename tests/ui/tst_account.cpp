// The account page against a scripted panel: the identity line, the password change with its
// busy guard and its messages, API keys (token copied and shown once, the list, its error line,
// the question before deleting) and results that come after the page has gone.

#include "screen.h"
#include "ui/clipboard.h"

#include "await.h"
#include "scripted_panel.h"

#include "theme.h"
#include "ui/controls/row_list.h"
#include "ui/controls/vantor_btn.h"
#include "ui/controls/vantor_field.h"
#include "ui/dialogs/vantor_dialog.h"
#include "ui/pages/account_page.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>

#include <memory>

using Json = nlohmann::ordered_json;

namespace {

const QByteArray kKeys = "/api/client/account/api-keys";
const QByteArray kPassword = "/api/client/account/password";

// One key in the panel's envelope, used both as an entry of the list and as the answer to a
// creation; without "meta" it carries no secret.
Json key(const char* identifier, const char* description) {
    return Json{{"object", "api_key"},
                {"attributes", {{"identifier", identifier}, {"description", description}}}};
}

SimResponse failure(int status, const char* detail) {
    return SimResponse::json(
        status, Json{{"errors", {{{"code", "DisplayException"}, {"detail", detail}}}}});
}

// Notes every dialog (an alert's message, a question's title) and answers it, unless told to
// leave alerts open.
struct User {
    QStringList seen;
    // Object name of the button to press in a question. Empty, it presses none and the dialog
    // stays open for the test.
    QString confirmWith = QStringLiteral("confirmAction");
    bool closeAlerts = true;
    // Dialogs left open, in order. A QPointer turns null when its dialog is deleted, which is how
    // a test sees that one has gone.
    QList<QPointer<VantorDialog>> open;
    User() {
        // The handler is shared by the whole process and holds this object, so only one User
        // should live at a time.
        dialog_test::setHandler([this](VantorDialog& d) {
            const bool alert = d.objectName() == QLatin1String("vantorAlert");
            seen << (alert ? d.findChild<QLabel*>(QStringLiteral("alertMessage"))->text()
                           : d.windowTitle());
            const QString click =
                alert ? (closeAlerts ? QStringLiteral("alertOk") : QString()) : confirmWith;
            // A dialog with no such button waits for the test.
            auto* button = click.isEmpty() ? nullptr : d.findChild<QAbstractButton*>(click);
            if (button == nullptr)
                open << &d;
            else
                button->click();
        });
    }
    // Takes the handler away before the object it points to is gone. The cases declare User before
    // the page, so the page is destroyed while dialogs are still answered.
    ~User() { dialog_test::setHandler({}); }
};

} // namespace

// Before each case init() builds a new panel with one API key and a client signed in to it. The
// routes read the members below when a request arrives, so a case sets up an answer by assigning a
// member, then opens a page and checks both the widgets and the panel's recorded requests.
class TestAccount : public QObject {
    Q_OBJECT

    std::unique_ptr<ScriptedPanel> panel;
    std::unique_ptr<VantorApi> api;
    // The keys the panel lists. Its POST route does not add to them, so a case that creates a key
    // adds it here itself.
    std::vector<Json> keys;
    // The panel's answer to a password change, not a password.
    SimResponse password = SimResponse::empty(204);
    SimResponse created = SimResponse::json(200, key("vhkNEW0000000000", "Vantor Hosting desktop"));
    SimResponse listFailure;
    bool failList = false;

    // The page is shown because isVisible() is false for any child of a hidden window. It works on
    // the fixture's client, so it must be gone before cleanup(); as a local of the case it is.
    std::unique_ptr<AccountPage> open() {
        auto page = std::make_unique<AccountPage>(*api);
        page->resize(760, 900);
        page->show();
        return page;
    }
    // Counts what has reached the panel since init(), the page's own first load included. Each
    // comparison adds 0 or 1.
    int count(const QByteArray& method, const QByteArray& path) const {
        int n = 0;
        for (const SimRequest& r : panel->requests())
            n += r.method == method && r.rawPath == path;
        return n;
    }
    static VantorBtn* update(AccountPage& page) {
        return page.findChild<VantorBtn*>(QStringLiteral("updatePassword"));
    }
    static VantorField* field(AccountPage& page, const char* name) {
        return page.findChild<VantorField*>(QLatin1String(name));
    }

private Q_SLOTS:
    void initTestCase() { screen_test::setUp(); }
    void init() {
        // Comes before the client is made, so that it starts without cookies from the previous
        // case, whose panel is gone.
        screen_test::freshProfile();
        panel = std::make_unique<ScriptedPanel>();
        keys = {key("vhk8Qm2xLr7TnB4c", "Deploy from CI")};
        password = SimResponse::empty(204);
        created = SimResponse::json(200, key("vhkNEW0000000000", "Vantor Hosting desktop"));
        failList = false;
        // Capturing the fixture, not copies, lets a case change keys or failList between two
        // loads.
        panel->on("GET", kKeys, [this](const SimRequest&) {
            if (failList)
                return failure(403, "This action is unauthorized.");
            Json data = Json::array();
            for (const Json& k : keys)
                data.push_back(k);
            return SimResponse::json(200, Json{{"object", "list"}, {"data", data}});
        });
        panel->on("POST", kKeys, [this](const SimRequest&) { return created; });
        panel->on("PUT", kPassword, [this](const SimRequest&) { return password; });
        api = std::make_unique<VantorApi>(panel->url());
        await(api->init());
        // The panel accepts a login only on a session it has handed out itself, so the client
        // needs its cookie first.
        await(api->login(QStringLiteral("demo"), QStringLiteral("demo-password")));
    }
    void cleanup() {
        // The client goes first, while the panel it talks to still exists.
        api.reset();
        panel.reset();
    }

    void identityLine_data() {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("line");
        QTest::newRow("full name") << "Demo"
                                   << "User" << true << "Demo User · demo\ndemo@vantor.test";
        // With both names empty a single space is left before the dot; a plain join of first name,
        // space and last name would leave two.
        QTest::newRow("no name") << ""
                                 << "" << true << " · demo\ndemo@vantor.test";
        // The panel's values are escaped one by one; the break between the lines is our own.
        QTest::newRow("name with a break and an override")
            << "Eve\nAdmin"
            << "\u202Eresu" << true << "Eve\\nAdmin \\u202Eresu · demo\ndemo@vantor.test";
        // Signed out, the line is empty although the account still has its names.
        QTest::newRow("signed out") << "Demo"
                                    << "User" << false << "";
    }
    void identityLine() {
        QFETCH(QString, first);
        QFETCH(QString, last);
        QFETCH(bool, signedIn);
        QFETCH(QString, line);
        panel->accounts[0].first = first;
        panel->accounts[0].last = last;
        // init() signed in before the names were changed, so the client signs in again to get the
        // new ones.
        await(api->login(QStringLiteral("demo"), QStringLiteral("demo-password")));
        if (!signedIn)
            await(api->logout());
        auto page = open();
        QCOMPARE(page->findChild<QLabel*>(QStringLiteral("identityLine"))->text(), line);
    }

    void freshPage() {
        auto page = open();
        QCOMPARE(field(*page, "keyDescription")->text(), QStringLiteral("Vantor Hosting desktop"));
        QCOMPARE(field(*page, "currentPassword")->echoMode(), QLineEdit::Password);
        QCOMPARE(field(*page, "newPassword")->echoMode(), QLineEdit::Password);
        // The list arrives over the network after the page has opened, hence the wait; the checks
        // above need none.
        QTRY_COMPARE(page->keyRows().size(), 1);
        QCOMPARE(page->keyRows()[0]->title(), QStringLiteral("Deploy from CI"));
        QCOMPARE(page->keyRows()[0]->detail(), QStringLiteral("vhk8Qm2xLr7TnB4c"));
        // The page itself is shown, so this proves that the label is hidden.
        QVERIFY(!page->findChild<QLabel*>(QStringLiteral("keyError"))->isVisible());
    }

    // Busy from the click until the message has been closed; a click meanwhile does nothing.
    void passwordBusyUntilClosed() {
        User user;
        // The alert stays open, which separates the moment the answer arrives from the moment the
        // user closes the message.
        user.closeAlerts = false;
        password = SimResponse::empty(204).withDelay(150);
        auto page = open();
        // The spaces around the old password show that it is sent untrimmed.
        field(*page, "currentPassword")->setText(QStringLiteral(" old "));
        field(*page, "newPassword")->setText(QStringLiteral("new password 1"));
        QTest::mouseClick(update(*page), Qt::LeftButton);
        // Checked without waiting: the button must change during the click itself, long before the
        // answer due after 150 ms.
        QCOMPARE(update(*page)->text(), QStringLiteral("Working…"));
        QVERIFY(!update(*page)->isEnabled());
        QTest::mouseClick(update(*page), Qt::LeftButton);
        // This call goes past the disabled button, so the guard has to be in changePassword() as
        // well.
        page->changePassword(); // even from code
        QTRY_COMPARE(user.seen, QStringList{"Password updated."});
        QVERIFY(page->state().busy);
        QCOMPARE(update(*page)->text(), QStringLiteral("Working…"));
        // Three attempts were made, and one request reached the panel.
        QCOMPARE(count("PUT", kPassword), 1);
        // Exactly as typed, the new one twice.
        const Json body = Json::parse(panel->requestsTo(kPassword).front().body.toStdString());
        // The ordered JSON type keeps the fields as they came, so this text comparison fixes their
        // order as well as their values.
        QCOMPARE(QString::fromStdString(body.dump()),
                 QStringLiteral(R"({"current_password":" old ","password":"new password 1",)"
                                R"("password_confirmation":"new password 1"})"));
        // Closing the alert is what ends the busy state; the answer alone did not.
        user.open.front()->accept();
        QTRY_VERIFY(!page->state().busy);
        QCOMPARE(update(*page)->text(), QStringLiteral("Update password"));
        QVERIFY(update(*page)->isEnabled());
    }

    void failedPasswordKeepsFields() {
        User user;
        password = failure(400, "The password provided was invalid for this account.");
        auto page = open();
        field(*page, "currentPassword")->setText(QStringLiteral("wrong"));
        field(*page, "newPassword")->setText(QStringLiteral("new password 1"));
        QTest::mouseClick(update(*page), Qt::LeftButton);
        QTRY_COMPARE(user.seen, QStringList{"The password provided was invalid for this account."});
        // User closes the alert at once here, so the button comes back without further help, ready
        // for another try.
        QTRY_VERIFY(update(*page)->isEnabled());
        QCOMPARE(field(*page, "currentPassword")->text(), QStringLiteral("wrong"));
        QCOMPARE(field(*page, "newPassword")->text(), QStringLiteral("new password 1"));
    }

    void createKey_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("token"); // empty: none comes back
        QTest::addColumn<bool>("clipboardRefuses");
        // Builds the creation answer. A null meta leaves the field out altogether, which differs
        // from a meta with an empty secret.
        const auto with = [](Json meta) {
            Json a = key("vhkNEW0000000000", "Vantor Hosting desktop");
            if (!meta.is_null())
                a["meta"] = std::move(meta);
            return QByteArray::fromStdString(a.dump());
        };
        // The identifier followed directly by the secret: 16 characters and 32 make 48.
        const QString full = QStringLiteral("vhkNEW0000000000abcdefghijklmnopqrstuvwxyz012345");
        QTest::newRow("secret in meta")
            << with({{"secret_token", "abcdefghijklmnopqrstuvwxyz012345"}}) << full << false;
        QTest::newRow("clipboard refuses")
            << with({{"secret_token", "abcdefghijklmnopqrstuvwxyz012345"}}) << full << true;
        QTest::newRow("no token") << with(nullptr) << "" << false;
        // An empty secret still counts as one: the dialog appears and shows the identifier alone.
        QTest::newRow("empty secret")
            << with({{"secret_token", ""}}) << "vhkNEW0000000000" << false;
    }
    // The token goes to the clipboard alone and stays on screen until the user says it is saved,
    // also when the clipboard would not take it; the list loads again either way.
    void createKey() {
        QFETCH(QByteArray, answer);
        QFETCH(QString, token);
        QFETCH(bool, clipboardRefuses);
        User user;
        user.confirmWith.clear(); // the secret's dialog stays open
        // Sent as ready-made text, so the body is exactly what the data row holds.
        created = SimResponse::text(200, answer, "application/json");
        // A known value, so that an untouched clipboard can be told from one that was written to.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        clipboard_test::setRefusing(clipboardRefuses);
        auto page = open();
        // The first load must have reached the panel before the key is added below, or it could
        // already list two keys and hide a missing reload.
        QTRY_COMPARE(count("GET", kKeys), 1);
        keys.push_back(key("vhkNEW0000000000", "Vantor Hosting desktop"));
        page->findChild<QAbstractButton*>(QStringLiteral("createKey"))->click();
        QTRY_COMPARE(page->keyRows().size(), 2);
        // One load on opening and one after the creation.
        QCOMPARE(count("GET", kKeys), 2);
        if (token.isEmpty()) {
            // Nothing signals that a dialog will not come, so the case gives an unwanted one 50 ms
            // to appear.
            QTest::qWait(50);
            QVERIFY(user.open.isEmpty());
            QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
            // The refusal is set outside the fixture and would carry over into later cases, so
            // this early way out lifts it too.
            clipboard_test::setRefusing(false);
            return;
        }
        QTRY_COMPARE(user.open.size(), 1);
        VantorDialog* shown = user.open.first();
        QCOMPARE(shown->objectName(), QStringLiteral("secretOnce"));
        QCOMPARE(shown->findChild<QLineEdit*>(QStringLiteral("secretText"))->text(), token);
        // When refused, the earlier text is still there; the token is then only on screen.
        QCOMPARE(QGuiApplication::clipboard()->text(), clipboardRefuses ? "before" : token);
        auto* state = shown->findChild<QLabel*>(QStringLiteral("secretCopyState"));
        // The label may claim a copy only if the clipboard took the token, so exactly one of the
        // two sides is true.
        QCOMPARE(state->text().startsWith(QStringLiteral("Copied")), !clipboardRefuses);
        screen_test::screenshot(shown, clipboardRefuses
                                           ? QStringLiteral("api_key_secret_no_clipboard")
                                           : QStringLiteral("api_key_secret"));
        // The clipboard comes back: "Copy" tries again.
        clipboard_test::setRefusing(false);
        shown->findChild<QAbstractButton*>(QStringLiteral("secretCopy"))->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), token);
        // Copying must not close the dialog: the pointer turns null only when the dialog is
        // deleted, which the "secretSaved" button brings about below.
        QVERIFY(user.open.first());
        shown->findChild<QAbstractButton*>(QStringLiteral("secretSaved"))->click();
        QTRY_VERIFY(!user.open.first());
        QCOMPARE(field(*page, "keyDescription")->text(), QStringLiteral("Vantor Hosting desktop"));
    }

    // Only spaces: an empty description goes out, the panel's refusal is said, nothing reloads.
    void refusedKey() {
        User user;
        created = SimResponse::json(
            422, Json{{"message", "The description field is required."},
                      {"errors", {{"description", {"The description field is required."}}}}});
        auto page = open();
        QTRY_COMPARE(count("GET", kKeys), 1);
        field(*page, "keyDescription")->setText(QStringLiteral("   "));
        page->createKey();
        // The panel gives the same sentence as "message" and under "errors"; it must be shown
        // once.
        QTRY_COMPARE(user.seen, QStringList{"The description field is required."});
        // GET and POST share this path, and the POST came last. Three spaces have become an empty
        // string.
        QCOMPARE(QString::fromUtf8(panel->requestsTo(kKeys).last().body),
                 QStringLiteral(R"({"description":"","allowed_ips":[]})"));
        QCOMPARE(count("GET", kKeys), 1);
    }

    // A failed list: the error line under the list, which a later good load leaves standing.
    void listErrorLine() {
        failList = true;
        auto page = open();
        auto* error = page->findChild<QLabel*>(QStringLiteral("keyError"));
        QTRY_VERIFY(error->isVisible());
        // For a 403 the page shows this sentence and not the panel's "This action is
        // unauthorized."
        QCOMPARE(error->text(), QStringLiteral("You don't have permission to do this."));
        QCOMPARE(error->palette().color(QPalette::WindowText), palette::danger());
        failList = false;
        page->load();
        // The failed load gave no rows, so one row proves that the second load worked.
        QTRY_COMPARE(page->keyRows().size(), 1);
        QVERIFY(error->isVisible());
    }

    void deleteKey_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("deletes");
        // The number of DELETE requests expected, from which the counts of loads and rows are
        // worked out.
        QTest::newRow("Cancel") << "confirmCancel" << 0;
        QTest::newRow("Delete") << "confirmAction" << 1;
    }
    void deleteKey() {
        QFETCH(QString, answer);
        QFETCH(int, deletes);
        User user;
        user.confirmWith = answer;
        const QByteArray path = kKeys + "/vhk8Qm2xLr7TnB4c";
        // The list holds a single key, so emptying it is the same as deleting that key.
        panel->on("DELETE", path, [this](const SimRequest&) {
            keys.clear();
            return SimResponse::empty(204);
        });
        auto page = open();
        QTRY_COMPARE(page->keyRows().size(), 1);
        page->keyRows()[0]->findChild<QAbstractButton*>(QStringLiteral("keyDelete"))->click();
        QTRY_COMPARE(user.seen, QStringList{"Delete API key Deploy from CI?"});
        // Cancel leaves the one load from opening (1 + 0); Delete adds a reload (1 + 1).
        QTRY_COMPARE(count("GET", kKeys), 1 + deletes);
        QCOMPARE(count("DELETE", path), deletes);
        // Cancel keeps the row (1 - 0), Delete removes it (1 - 1).
        QTRY_COMPARE(page->keyRows().size(), 1 - deletes);
    }

    void failedDeleteIsSaid() {
        User user;
        panel->on("DELETE", kKeys + "/vhk8Qm2xLr7TnB4c",
                  failure(404, "The requested resource could not be found on the server."));
        auto page = open();
        QTRY_COMPARE(page->keyRows().size(), 1);
        page->keyRows()[0]->findChild<QAbstractButton*>(QStringLiteral("keyDelete"))->click();
        // User confirms the question first, then the refusal arrives as an alert; both are noted
        // in that order.
        QTRY_COMPARE(user.seen, (QStringList{"Delete API key Deploy from CI?",
                                             "The requested resource could not be found on the "
                                             "server."}));
        // A refused deletion changes nothing on the panel, so the list is not loaded again.
        QCOMPARE(count("GET", kKeys), 1);
    }

    // Leaving while a request is under way: no message afterwards.
    void closedPageSaysNothing() {
        User user;
        password = SimResponse::empty(204).withDelay(100);
        auto page = open();
        QTest::mouseClick(update(*page), Qt::LeftButton);
        // Destroys the page while its answer is still up to 100 ms away.
        page.reset();
        // Well past the 100 ms delay, so the late answer has had time to arrive and cause a
        // message.
        QTest::qWait(300);
        QVERIFY(user.seen.isEmpty());
    }
};

// With Qt Widgets in use this macro creates a QApplication, which the theme set-up in
// initTestCase() depends on. The moc include after it is needed because the Q_OBJECT class is
// declared in a source file.
QTEST_MAIN(TestAccount)
#include "tst_account.moc"
