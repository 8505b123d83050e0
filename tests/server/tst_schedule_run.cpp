// A schedule made and run through the server workspace against the simulator, seen where a
// user would look for its effects: the command in the console, the new backup in Backups, the
// restart in the header's state, and the entries in the Activity tab.

#include "screen.h"
#include "signed_in.h"
#include "tab_fixture.h"

#include "core/console_session.h"
#include "ui/controls/row_list.h"
#include "ui/controls/vantor_field.h"
#include "ui/dialogs/vantor_dialog.h"
#include "ui/pages/server/activity_view.h"
#include "ui/pages/server/schedules_tab.h"
#include "ui/pages/server/server_page.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QListView>
#include <QTest>

using namespace tab_test;

namespace {

// These are zero-based positions in the page's row of tabs, which starts Console, Files,
// Variables, Backups: Backups is 3, Schedules 7 and Activity 8. They must follow that order, since
// selectTab() takes a bare number.
constexpr int kSchedules = 7;
constexpr int kBackups = 3;
constexpr int kActivity = 8;

// Gives null when no such child exists. The test relies on this to wait for a button to appear;
// where the result is used directly, the button has to be there already.
QAbstractButton* button(QWidget* in, const char* name) {
    return in->findChild<QAbstractButton*>(QString::fromLatin1(name));
}

} // namespace

// One long test rather than several, because every stage needs what the stage before it left
// behind: the tasks need the schedule, the run needs the tasks, and the activity entries need all
// of them.
class TestScheduleRun : public QObject {
    Q_OBJECT

    // Adds a task through the editor's own dialog: `action` as the list names it.
    static bool addTask(User& user, VantorDialog* editor, int actionIndex, const QString& payload,
                        const QString& signal = {}) {
        // Both counts are taken before the click, so that a dialog or row appearing at once still
        // counts as growth.
        const int before = int(editor->findChildren<QWidget*>(QStringLiteral("taskRow")).size());
        const int dialogs = int(user.open.size());
        button(editor, "addTask")->click();
        if (!QTest::qWaitFor([&] { return user.open.size() > dialogs; }))
            return false;
        // The list has just grown, so its last entry is the task dialog and not the editor below
        // it.
        VantorDialog* task = user.open.last();
        // The callers use 0 with a command as payload, 1 with a power signal and 2, the backup,
        // with neither.
        task->findChild<QComboBox*>(QStringLiteral("taskAction"))->setCurrentIndex(actionIndex);
        if (!payload.isEmpty())
            task->findChild<VantorField*>(QStringLiteral("taskPayload"))->setText(payload);
        if (!signal.isEmpty()) {
            auto* signals_ = task->findChild<QComboBox*>(QStringLiteral("taskSignal"));
            // Looked up by the item's data, not its displayed text. An unknown signal gives -1,
            // which would leave the box with nothing selected.
            signals_->setCurrentIndex(signals_->findData(signal));
        }
        button(task, "taskSave")->click();
        // Waiting for the row lets the next call start from the right count: the third task begins
        // at 2 and waits for 3. The size test comes first and so keeps back() away from an empty
        // list.
        return QTest::qWaitFor([&] {
            const QList<QWidget*> rows = editor->findChildren<QWidget*>(QStringLiteral("taskRow"));
            return rows.size() > before && rows.back()->isVisible();
        });
    }

private Q_SLOTS:
    void initTestCase() { screen_test::setUp(); }

    void madeRunAndSeen() {
        SignedIn panel;
        QVERIFY(panel.start());
        const std::optional<VantorServer> running = panel.running();
        QVERIFY(running);
        PanelSim& sim = *panel.sim;
        sim::Timings& t = sim.timings();
        // Ten minutes between lines outlasts the test, while the backup's 50 ms and the restart's
        // 100 ms steps fit easily within the waits below.
        t.consoleLineMs = 600'000; // quiet: only what the schedule causes
        t.backupMs = 50;
        t.stopMs = 100;
        t.startMs = 100;
        const QString id = running->identifier();
        // The server may already have backups, so the check at the end is for one more than this.
        const std::size_t backupsBefore = sim.server(id)->backups.size();

        ServerPage page(*running, *panel.live);
        page.resize(1100, 760);
        page.show();
        // Every state is recorded as it arrives. With a stop of 100 ms, polling the current state
        // could miss "stopping" altogether.
        QStringList output, states;
        connect(&page.session(), &ConsoleSession::outputReceived, this,
                [&output](const QString& piece) { output << piece; });
        connect(&page.session(), &ConsoleSession::statusChanged, this,
                [&states](const QString& state) { states << state; });
        QTRY_COMPARE(page.liveState().state(), QStringLiteral("running"));

        User user;
        user.install();
        page.selectTab(kSchedules);
        auto* tab = dynamic_cast<SchedulesTab*>(page.content());
        QVERIFY(tab);
        QTRY_VERIFY(button(tab, "createSchedule"));
        button(tab, "createSchedule")->click();
        QTRY_COMPARE(user.open.size(), 1);
        VantorDialog* create = user.open.first();
        create->findChild<VantorField*>(QStringLiteral("scheduleName"))
            ->setText(QStringLiteral("Nightly restart"));
        button(create, "preset3")->click();
        button(create, "scheduleSave")->click();
        // The entry of a closed dialog stays in the list and turns null, which is how the test
        // sees that saving closed it.
        QTRY_VERIFY(!user.open.first());
        QTRY_COMPARE(tab->list()->rows().size(), 1);

        // Drops the null entry of the closed dialog, so that first() is the editor opened next.
        user.open.clear();
        button(tab->list()->rows().at(0), "scheduleEdit")->click();
        QTRY_COMPARE(user.open.size(), 1);
        VantorDialog* editor = user.open.first();
        // The order matters: the command and the backup come before the restart that takes the
        // server down.
        QVERIFY(addTask(user, editor, 0, QStringLiteral("say Restarting soon")));
        QVERIFY(addTask(user, editor, 2, QString()));
        QVERIFY(addTask(user, editor, 1, QString(), QStringLiteral("restart")));
        screen_test::screenshot(editor, QStringLiteral("schedule_editor_three_tasks"));
        // Cancel does not undo the tasks, as each was stored when its own dialog was saved. The
        // tab's state must then hold all three.
        button(editor, "scheduleCancel")->click();
        QTRY_VERIFY(!user.open.first());
        QTRY_VERIFY(tab->state().schedules().size() == 1 &&
                    tab->state().schedules().front().tasks().size() == 3);

        // click() on a disabled button does nothing, so the test waits until the row offers the
        // run.
        QTRY_VERIFY(button(tab->list()->rows().at(0), "scheduleRun")->isEnabled());
        button(tab->list()->rows().at(0), "scheduleRun")->click();

        // The command on the console, then the restart's state changes in the header.
        QTRY_VERIFY(output.join(QLatin1Char('\n')).contains(QStringLiteral("Restarting soon")));
        QTRY_VERIFY_WITH_TIMEOUT(states.contains(QStringLiteral("stopping")), 10'000);
        // Looks only from "stopping" onwards. With running, stopping, starting, running the search
        // begins at index 1, so the "running" from before the restart cannot satisfy it.
        QTRY_VERIFY_WITH_TIMEOUT(
            states.mid(int(states.indexOf(QStringLiteral("stopping")))).contains("running"),
            10'000);
        QTRY_COMPARE(page.liveState().state(), QStringLiteral("running"));

        // The new backup, in the simulator and on the Backups tab.
        QTRY_COMPARE(sim.server(id)->backups.size(), backupsBefore + 1);
        const QString made = sim.server(id)->backups.back().name;
        page.selectTab(kBackups);
        // The whole lambda runs again on every try, so rows that the tab adds after loading are
        // found too.
        QTRY_VERIFY([&] {
            for (ListRow* row : page.content()->findChildren<ListRow*>())
                if (row->title() == made)
                    return true;
            return false;
        }());

        // The Activity tab, newest first.
        page.selectTab(kActivity);
        auto* activity = dynamic_cast<ActivityView*>(page.content());
        QVERIFY(activity);
        // Six is the least the checks below need: one creation, three added tasks, one run and one
        // entry naming the backup.
        QTRY_VERIFY(activity->list()->model()->rowCount() >= 6);
        QStringList sentences;
        for (int row = 0; row < activity->list()->model()->rowCount(); ++row)
            sentences << activity->list()->model()->index(row, 0).data().toString();
        const QString demo = sim.demoUser();
        const QStringList expected = {
            demo + QStringLiteral(" ran the schedule Nightly restart"),
            demo + QStringLiteral(" added a task to the schedule Nightly restart"),
            demo + QStringLiteral(" created the schedule Nightly restart"),
        };
        for (const QString& line : expected)
            QVERIFY2(sentences.contains(line), qPrintable(sentences.join(QLatin1Char('\n'))));
        QCOMPARE(sentences.count(expected.at(1)), 3);
        // Only the backup's name is looked for, leaving the wording of its entry open.
        QVERIFY2(std::any_of(sentences.cbegin(), sentences.cend(),
                             [&](const QString& s) { return s.contains(made); }),
                 qPrintable(sentences.join(QLatin1Char('\n'))));
        // Newest first: the run comes before the tasks were added.
        QVERIFY(sentences.indexOf(expected.at(0)) < sentences.indexOf(expected.at(1)));
        screen_test::screenshot(&page, QStringLiteral("activity_after_schedule_run"));
    }
};

QTEST_MAIN(TestScheduleRun)
#include "tst_schedule_run.moc"
