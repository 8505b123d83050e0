// The Users tab against the simulator: the owner adds a subuser with two permissions through the
// editor and that subuser can then do exactly those two things; the editor's refusals beside
// their field; a subuser who manages others cannot give what it does not hold; removing asks.

#include "screen.h"
#include "signed_in.h"
#include "tab_fixture.h"

#include "ui/controls/row_list.h"
#include "ui/controls/vantor_btn.h"
#include "ui/controls/vantor_field.h"
#include "ui/dialogs/vantor_dialog.h"
#include "ui/pages/server/server_page.h"
#include "ui/pages/server/users_tab.h"
#include "ui/shell/pill_tabs.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QTest>

using namespace tab_test;

namespace {

// Drives the Users tab through its real widgets against a simulated panel. The first test opens
// the whole server page as owner, adds a subuser in the editor dialog, then signs in as that
// subuser and checks by direct API calls what is allowed. The second puts the subuser straight
// into the simulator and builds the tab on its own, once with the subuser's permissions and once
// with the owner's. A SignedIn must have started before its servers or api are used, and a User
// must be installed before the click that opens a dialog.
constexpr int kUsersTab = 9;

// The search covers everything below `in`, so passing a list row instead of the tab finds that
// row's own button. The name must exist there, because callers use the result without a null
// check.
QAbstractButton* button(QWidget* in, const QString& name) {
    return in->findChild<QAbstractButton*>(name);
}

// Permission boxes are found by object name: "file.read" is looked up as "perm:file.read".
QCheckBox* box(QWidget* in, const char* permission) {
    return in->findChild<QCheckBox*>(QStringLiteral("perm:") + QLatin1String(permission));
}

// The failure's text, or "" when the call went through.
template <typename T> QString refusalOf(QCoro::Task<T> task) {
    // The call's result is dropped; only whether awaiting it throws matters here.
    try {
        await(std::move(task));
    } catch (const std::exception&) {
        // std::current_exception() holds the failure only inside the handler, so the text has to
        // be made here.
        return cleanErr(std::current_exception());
    }
    return {};
}

} // namespace

// The tests share no members. Each makes its own SignedIn, so a subuser added in one is not there
// in the other.
class TestUsersTab : public QObject {
    Q_OBJECT

    static PanelSim::Options withCrew() {
        PanelSim::Options options;
        // Both tests later sign in as kSubuserUser, so the simulator is asked for that account.
        options.subuserAccount = true;
        return options;
    }

private Q_SLOTS:
    void initTestCase() { screen_test::setUp(); }

    void ownerAddsAndTheSubuserCanDoExactlyThat() {
        SignedIn owner(withCrew());
        QVERIFY(owner.start());
        const VantorServer& third = owner.servers.at(2); // not shared yet
        ServerPage page(third, *owner.live);
        page.resize(1100, 760);
        page.show();
        // Permissions arrive after the page is shown, so the test waits for them before choosing a
        // tab.
        QTRY_VERIFY(page.permissions().owner());
        page.selectTab(kUsersTab);
        // A wrong tab index shows up here: the cast gives null when the page holds another kind of
        // tab.
        auto* tab = dynamic_cast<UsersTab*>(page.content());
        QVERIFY(tab);
        // click() does nothing on a disabled button, so the test waits until this one can be used.
        QTRY_VERIFY(button(tab, QStringLiteral("addSubuser"))->isEnabled());

        User user;
        user.install();
        button(tab, QStringLiteral("addSubuser"))->click();
        QTRY_COMPARE(user.open.size(), 1);
        VantorDialog* editor = user.open.first();
        QCOMPARE(editor->objectName(), QStringLiteral("subuserEditor"));
        // The panel's own catalogue, grouped; the console socket is always given.
        QVERIFY(box(editor, "websocket.connect")->isChecked());
        // Ticked and disabled means it cannot be taken away; it is counted in the total checked
        // below.
        QVERIFY(!box(editor, "websocket.connect")->isEnabled());
        // A group box takes its whole group, and follows its members.
        auto* scheduleGroup = editor->findChild<QCheckBox*>(QStringLiteral("group:schedule"));
        scheduleGroup->click();
        QVERIFY(box(editor, "schedule.read")->isChecked() &&
                box(editor, "schedule.delete")->isChecked());
        box(editor, "schedule.delete")->click();
        // One member is now missing, so the group box no longer counts as checked.
        QVERIFY(!scheduleGroup->isChecked());
        // From a partly ticked group the first click fills it and the second empties it. Schedules
        // must end up unticked, or the count of three and the refusal of schedules() below would
        // not hold.
        scheduleGroup->click();
        scheduleGroup->click();
        QVERIFY(!box(editor, "schedule.read")->isChecked());

        // Refused beside the field it names, the editor stays.
        editor->findChild<VantorField*>(QStringLiteral("subuserEmail"))
            ->setText(QStringLiteral("not an address"));
        // These two are ticked before the refused save and not again, so the later count also
        // shows that the editor kept them.
        box(editor, "file.read")->click();
        box(editor, "backup.read")->click();
        button(editor, QStringLiteral("subuserSave"))->click();
        auto* emailError = editor->findChild<QLabel*>(QStringLiteral("subuserEmailError"));
        QTRY_VERIFY(emailError->isVisible());
        QCOMPARE(emailError->text(), QStringLiteral("The email must be a valid email address."));
        screen_test::screenshot(editor, QStringLiteral("subuser_editor"));

        const QString crewEmail =
            QString::fromLatin1(PanelSim::kSubuserUser) + QStringLiteral("@vantor.test");
        editor->findChild<VantorField*>(QStringLiteral("subuserEmail"))->setText(crewEmail);
        button(editor, QStringLiteral("subuserSave"))->click();
        // The entry stays in the list and reads null once the dialog is gone; `editor` must not be
        // used after this.
        QTRY_VERIFY(!user.open.first());
        QTRY_COMPARE(tab->list()->rows().size(), 1);
        auto* row = static_cast<ListRow*>(tab->list()->rows().at(0));
        QCOMPARE(row->title(), crewEmail);
        // Three, not two: file.read and backup.read were ticked, and websocket.connect was given
        // already.
        QVERIFY2(row->detail().endsWith(QStringLiteral("3 permissions")),
                 qPrintable(row->detail()));
        screen_test::screenshot(&page, QStringLiteral("tab_users"));

        // The subuser signs in: those two, and nothing more.
        SignedIn::Client crew(*owner.sim, QString::fromLatin1(PanelSim::kSubuserUser));
        VantorApi& api = *crew.api;
        const QString id = third.identifier();
        const VantorPermissions held = await(api.permissions(id));
        QVERIFY(!held.owner());
        QVERIFY(held.allows(QStringLiteral("file.read")) &&
                held.allows(QStringLiteral("backup.read")));
        // refusalOf() gives an empty text for a call that went through.
        QCOMPARE(refusalOf(api.files(id, QStringLiteral("/"))), QString());
        QCOMPARE(refusalOf(api.backups(id)), QString());
        const QString refused = QStringLiteral("You don't have permission to do this.");
        QCOMPARE(refusalOf(api.schedules(id)), refused);
        QCOMPARE(refusalOf(api.databases(id)), refused);
        QCOMPARE(refusalOf(api.power(id, QStringLiteral("start"))), refused);
        // Listing a directory passed above with file.read, but reading a file's contents needs
        // more than that.
        QCOMPARE(refusalOf(api.fileContents(id, QStringLiteral("/server.properties"))), refused);
    }

    // A subuser who manages others sees what it may not give disabled, and removing asks.
    void subuserManagingOthers() {
        SignedIn owner(withCrew());
        QVERIFY(owner.start());
        const VantorServer& survival = owner.servers.front();
        // Set directly in the simulator, without the editor. The list leaves out the permissions
        // to change or remove subusers, which is what the disabled row buttons depend on.
        QVERIFY(owner.sim->setSubuser(survival.identifier(),
                                      QString::fromLatin1(PanelSim::kSubuserUser),
                                      {QStringLiteral("user.read"), QStringLiteral("user.create"),
                                       QStringLiteral("file.read")}));
        SignedIn::Client crew(*owner.sim, QString::fromLatin1(PanelSim::kSubuserUser));
        const VantorPermissions held = await(crew.api->permissions(survival.identifier()));
        // Built without a ServerPage, so the permissions fetched for the subuser are handed in
        // directly.
        UsersTab tab(survival, *crew.api, held);
        tab.resize(900, 600);
        tab.show();
        QTRY_COMPARE(tab.list()->rows().size(), 1); // itself
        // Not held: no changing or removing others.
        QVERIFY(!button(tab.list()->rows().at(0), QStringLiteral("subuserEdit"))->isEnabled());
        QVERIFY(!button(tab.list()->rows().at(0), QStringLiteral("subuserDelete"))->isEnabled());

        User user;
        user.install();
        button(&tab, QStringLiteral("addSubuser"))->click();
        QTRY_COMPARE(user.open.size(), 1);
        VantorDialog* editor = user.open.first();
        QVERIFY(box(editor, "file.read")->isEnabled());
        QVERIFY(!box(editor, "schedule.read")->isEnabled());
        QCOMPARE(box(editor, "schedule.read")->toolTip(),
                 QStringLiteral("You don't hold this permission, so you cannot give it."));
        // None of the schedule permissions is held, so the group box must not offer a way round
        // its disabled members.
        QVERIFY(!editor->findChild<QCheckBox*>(QStringLiteral("group:schedule"))->isEnabled());
        // Closes the editor without saving, so the owner below still finds one subuser.
        editor->reject();

        // The owner removes the subuser: asked first.
        UsersTab own(survival, *owner.api, VantorPermissions::everything());
        QTRY_COMPARE(own.list()->rows().size(), 1);
        // Set before the click, so that the answer is ready when the question opens.
        user.confirmWith = QStringLiteral("confirmCancel");
        button(own.list()->rows().at(0), QStringLiteral("subuserDelete"))->click();
        QTRY_COMPARE(user.seen.size(), 1);
        QVERIFY2(user.seen.first().startsWith(QStringLiteral("Remove crew-demo@vantor.test")),
                 qPrintable(user.seen.first()));
        // Cancelling must leave the panel's own record alone, not just the row.
        QCOMPARE(int(owner.sim->server(survival.identifier())->subusers.size()), 1);
        user.confirmWith = QStringLiteral("confirmAction");
        button(own.list()->rows().at(0), QStringLiteral("subuserDelete"))->click();
        // The panel's record goes first and the tab's list follows, so each gets its own wait.
        QTRY_VERIFY(owner.sim->server(survival.identifier())->subusers.empty());
        QTRY_COMPARE(own.list()->rows().size(), 0);
    }
};

// Widgets need a QApplication, which this macro makes when Qt Widgets is in use.
QTEST_MAIN(TestUsersTab)
#include "tst_users_tab.moc"
