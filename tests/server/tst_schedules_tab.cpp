// The Schedules tab against a fake panel answering as deployed panels do: the list in words,
// the editor's refusals beside the field they name, the task limit said before it is hit, run
// now and delete with the panel's answers.

#include "screen.h"
#include "tab_fixture.h"

#include "core/client.h"
#include "ui/controls/row_list.h"
#include "ui/pages/server/schedules_tab.h"

#include <QAbstractButton>
#include <QTest>

#include <memory>

using namespace tab_test;

namespace {

// GET on this path lists the schedules and POST creates one; "/1" or "/1/execute" added to it
// addresses the schedule with id 1.
const QByteArray kList = "/api/client/servers/ab12cd34/schedules";

// The id and the place in the sequence are separate, so a test can list tasks out of order. The
// task with sequence 1 starts without delay, the others with an offset of 30.
Json task(int id, int sequence, const char* action, const char* payload) {
    return {{"object", "schedule_task"},
            {"attributes",
             {{"id", id},
              {"sequence_id", sequence},
              {"action", action},
              {"payload", payload},
              {"time_offset", sequence == 1 ? 0 : 30},
              {"is_queued", false},
              {"continue_on_failure", false}}}};
}

Json schedule(int id, const char* name, const char* hour, bool active, Json tasks) {
    return {{"object", "server_schedule"},
            {"attributes",
             {{"id", id},
              {"name", name},
              {"cron",
               {{"day_of_week", "*"},
                {"day_of_month", "*"},
                {"month", "*"},
                {"hour", hour},
                {"minute", "0"}}},
              {"is_active", active},
              {"is_processing", false},
              {"only_when_online", false},
              {"last_run_at", nullptr},
              {"next_run_at", "2026-12-19T04:00:00+01:00"},
              {"relationships", {{"tasks", {{"object", "list"}, {"data", std::move(tasks)}}}}}}}};
}

// The extra pair of braces makes "errors" an array holding one object. `field` is the panel's own
// name for the input, such as "minute", and decides which error label the editor fills.
Json validation(const char* field, const char* detail) {
    return {{"errors",
             {{{"code", "ValidationException"},
               {"status", "422"},
               {"detail", detail},
               {"meta", {{"source_field", field}, {"rule", "string"}}}}}}};
}

} // namespace

// A test gives open() the schedules the panel should list, waits for the rows, then works the
// controls by object name. It can replace the panel's answer for a method and path midway, which
// is how a refusal turns into a success. Panel and client are new for every test, so request
// counts start at zero.
class TestSchedulesTab : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TabPanel> panel;
    std::unique_ptr<VantorApi> api;

    // The list's answer is set before the tab exists, so even its first request finds it. The
    // caller owns the tab and lets it go at the end of the test, before cleanup() removes the
    // client.
    std::unique_ptr<SchedulesTab> open(Json schedules) {
        panel->set("GET", kList, SimResponse::json(200, list(std::move(schedules))));
        auto tab = std::make_unique<SchedulesTab>(server(), *api);
        tab->resize(900, 600);
        tab->show();
        return tab;
    }

private Q_SLOTS:
    void initTestCase() { screen_test::setUp(); }
    void init() {
        panel = std::make_unique<TabPanel>();
        api = std::make_unique<VantorApi>(panel->url());
    }
    void cleanup() {
        // The client goes before the panel whose address it was given.
        api.reset();
        panel.reset();
    }

    // Each schedule in words; tasks in the order they run; "Run now" only with tasks.
    void listInWords() {
        // The task with sequence 2 is listed before the one with sequence 1 on purpose: the check
        // on the first payload below passes only if the tab sorts them. The second schedule has no
        // tasks, which keeps its run button disabled.
        auto tab =
            open(Json::array({schedule(1, "Nightly restart", "4", true,
                                       Json::array({task(11, 2, "power", "restart"),
                                                    task(10, 1, "command", "say Restarting")})),
                              schedule(2, "Old", "*/6", false, Json::array())}));
        QTRY_COMPARE(tab->list()->rows().size(), 2);
        // The cast is unchecked and relies on this list holding ListRow widgets.
        auto* first = static_cast<ListRow*>(tab->list()->rows().at(0));
        QCOMPARE(first->title(), QStringLiteral("Nightly restart"));
        QVERIFY2(first->detail().startsWith(QStringLiteral("Every day at 04:00 \u00B7 Active")),
                 qPrintable(first->detail()));
        QVERIFY(first->detail().contains(QStringLiteral("last run never")));
        auto* second = static_cast<ListRow*>(tab->list()->rows().at(1));
        QVERIFY(
            second->detail().startsWith(QStringLiteral("Every 6 hours at :00 \u00B7 Inactive")));
        QVERIFY(first->findChild<QAbstractButton*>(QStringLiteral("scheduleRun"))->isEnabled());
        QVERIFY(!second->findChild<QAbstractButton*>(QStringLiteral("scheduleRun"))->isEnabled());
        // The argument is the schedule's id, not its position; position 1 would be "Old", which
        // has no tasks.
        const VantorSchedule* s = tab->state().schedule(1);
        QCOMPARE(s->tasks().front().payload(), QStringLiteral("say Restarting"));
        screen_test::screenshot(tab.get(), QStringLiteral("tab_schedules"));
    }

    // The panel's 422 is shown under the field it names and the editor stays; the next save
    // goes through with every field, flags as booleans and cron fields as texts.
    void refusalsBesideTheirFields() {
        auto tab = open(Json::array());
        User user;
        user.install();
        QTRY_VERIFY(tab->findChild<QAbstractButton*>(QStringLiteral("createSchedule")));
        tab->findChild<QAbstractButton*>(QStringLiteral("createSchedule"))->click();
        QTRY_COMPARE(user.open.size(), 1);
        VantorDialog* editor = user.open.first();
        editor->findChild<VantorField*>(QStringLiteral("scheduleName"))
            ->setText(QStringLiteral("Backup"));
        editor->findChild<QAbstractButton*>(QStringLiteral("preset3"))->click(); // every day 04:00
        // Checked without waiting, since the preset updates the text at once. The run times after
        // this beginning depend on the clock and are left out.
        QVERIFY(editor->findChild<QLabel*>(QStringLiteral("nextRuns"))
                    ->text()
                    .startsWith(QStringLiteral("Every day at 04:00. Next runs, your time:")));
        // Set while the editor is open, so the first save meets the refusal.
        panel->set("POST", kList,
                   SimResponse::json(422, validation("minute", "The minute must be a string.")));
        editor->findChild<QAbstractButton*>(QStringLiteral("scheduleSave"))->click();
        // The label exists before there is an error and is merely hidden, so it can be fetched
        // right after the click and then waited on.
        auto* minuteError = editor->findChild<QLabel*>(QStringLiteral("cronMinuteError"));
        QTRY_VERIFY(minuteError->isVisible());
        QCOMPARE(minuteError->text(), QStringLiteral("The minute must be a string."));
        QVERIFY(!editor->findChild<QLabel*>(QStringLiteral("cronHourError"))->isVisible());
        QVERIFY(user.open.first()); // still open
        screen_test::screenshot(editor, QStringLiteral("schedule_editor_refused"));

        // Replaces the refusal for the same request. Nothing is typed again, so the second save
        // also shows that the editor kept its values after the 422.
        panel->set("POST", kList,
                   SimResponse::json(200, schedule(5, "Backup", "4", true, Json::array())));
        editor->findChild<QAbstractButton*>(QStringLiteral("scheduleSave"))->click();
        QTRY_VERIFY(!user.open.first());
        // This is the body of the second save. It is compared as a whole, so a missing or extra
        // field fails, as does a number 0 in place of the text "0".
        const Json sent = panel->lastBody("POST", kList);
        const Json expected = {{"name", "Backup"},  {"minute", "0"},
                               {"hour", "4"},       {"day_of_month", "*"},
                               {"month", "*"},      {"day_of_week", "*"},
                               {"is_active", true}, {"only_when_online", false}};
        QVERIFY2(sent == expected, sent.dump().c_str());
        // The first GET came from opening the tab; a second one shows that saving made it load the
        // list again.
        QTRY_VERIFY(panel->count("GET", kList) >= 2);
    }

    // A schedule at the panel's limit says so and offers no "Add task".
    void taskLimitSaidBeforehand() {
        // Ten tasks reach the limit exactly, so the editor must refuse an eleventh before anything
        // is sent.
        Json tasks = Json::array();
        for (int i = 1; i <= 10; ++i)
            tasks.push_back(task(i, i, "command", "say hi"));
        auto tab = open(Json::array({schedule(1, "Busy", "4", true, tasks)}));
        QTRY_COMPARE(tab->list()->rows().size(), 1);
        User user;
        user.install();
        tab->list()
            ->rows()
            .at(0)
            ->findChild<QAbstractButton*>(QStringLiteral("scheduleEdit"))
            ->click();
        QTRY_COMPARE(user.open.size(), 1);
        VantorDialog* editor = user.open.first();
        QCOMPARE(editor->findChildren<QWidget*>(QStringLiteral("taskRow")).size(), 10);
        QVERIFY(!editor->findChild<QAbstractButton*>(QStringLiteral("addTask"))->isEnabled());
        QCOMPARE(editor->findChild<QLabel*>(QStringLiteral("taskNote"))->text(),
                 QStringLiteral("This schedule has the most tasks the panel allows (10)."));
        // Nothing in this test saves or cancels, so the editor is closed here.
        editor->reject();
    }

    // A subuser who may only read schedules: every control that would change one is disabled
    // and says which permission is missing; one who may also run them gets "Run now" back.
    void readOnlySubuser() {
        auto tab = open(Json::array(
            {schedule(1, "Nightly", "4", true, Json::array({task(10, 1, "command", "say hi")}))}));
        QTRY_COMPARE(tab->list()->rows().size(), 1);
        // Puts a JSON array, given as text, into a whole permissions record of someone who is not
        // the owner, so it goes through the same parsing as a record from the panel.
        const auto held = [](const char* list) {
            return VantorPermissions::fromRecord(
                Json::parse(std::string(R"({"meta":{"is_server_owner":false,"user_permissions":)") +
                            list + "}}"));
        };
        // Applied after the row has appeared, so this checks that controls already on screen
        // follow a change of permissions.
        tab->setPermissions(held(R"(["websocket.connect","schedule.read"])"));
        QWidget* row = tab->list()->rows().at(0);
        auto* create = tab->findChild<QAbstractButton*>(QStringLiteral("createSchedule"));
        QVERIFY(!create->isEnabled());
        QCOMPARE(create->toolTip(),
                 QStringLiteral("You don't have permission to create schedules."));
        for (const char* name : {"scheduleRun", "scheduleEdit", "scheduleDelete"})
            QVERIFY2(!row->findChild<QAbstractButton*>(QString::fromLatin1(name))->isEnabled(),
                     name);
        // Replaces the earlier set rather than adding to it. "schedule.update" is enough for
        // running, but not for deleting or creating.
        tab->setPermissions(held(R"(["schedule.read","schedule.update"])"));
        // Fetched again so that the check does not depend on the old row outliving the change.
        row = tab->list()->rows().at(0);
        QVERIFY(row->findChild<QAbstractButton*>(QStringLiteral("scheduleRun"))->isEnabled());
        QVERIFY(!row->findChild<QAbstractButton*>(QStringLiteral("scheduleDelete"))->isEnabled());
        QVERIFY(!create->isEnabled());
    }

    // Run now's failure is the first task's, in the panel's words; deleting asks first.
    void runAndDelete() {
        auto tab = open(Json::array(
            {schedule(1, "Nightly", "4", true, Json::array({task(10, 1, "command", "say hi")}))}));
        QTRY_COMPARE(tab->list()->rows().size(), 1);
        User user;
        // Names the button pressed when a question appears. It starts with the refusal and is
        // switched further down for the second try.
        user.confirmWith = QStringLiteral("confirmCancel");
        user.install();
        panel->set("POST", kList + "/1/execute",
                   panelError(502, "Server must be online in order to send commands."));
        tab->list()
            ->rows()
            .at(0)
            ->findChild<QAbstractButton*>(QStringLiteral("scheduleRun"))
            ->click();
        // The whole list is compared, so the panel's sentence must be the one thing shown so far.
        QTRY_COMPARE(user.seen, QStringList{"Server must be online in order to send commands."});

        panel->set("DELETE", kList + "/1", SimResponse::empty(204));
        QTRY_COMPARE(tab->list()->rows().size(), 1);
        tab->list()
            ->rows()
            .at(0)
            ->findChild<QAbstractButton*>(QStringLiteral("scheduleDelete"))
            ->click();
        // The failure was the first entry and the question is the second. As it was answered with
        // Cancel, no DELETE may have gone out.
        QTRY_COMPARE(user.seen.size(), 2);
        QCOMPARE(user.seen.last(), QStringLiteral("Delete schedule Nightly?"));
        QCOMPARE(panel->count("DELETE", kList + "/1"), 0);
        user.confirmWith = QStringLiteral("confirmAction");
        QTRY_COMPARE(tab->list()->rows().size(), 1);
        tab->list()
            ->rows()
            .at(0)
            ->findChild<QAbstractButton*>(QStringLiteral("scheduleDelete"))
            ->click();
        // The count was 0 after the cancelled try, so this single request belongs to the confirmed
        // one.
        QTRY_COMPARE(panel->count("DELETE", kList + "/1"), 1);
    }
};

QTEST_MAIN(TestSchedulesTab)
#include "tst_schedules_tab.moc"
