// What the Backups tab does with one backup beyond downloading it: the restore question (the
// wipe unticked, and what ticking it means), the lock toggle, and the empty list said; then a
// restore through the window against the simulator, which keeps or deletes a file the backup
// does not hold as the answer said.

#include "screen.h"
#include "signed_in.h"
#include "tab_fixture.h"

#include "core/transfer_list.h"
#include "theme.h"
#include "ui/controls/row_list.h"
#include "ui/pages/server/backups_tab.h"

#include <QAbstractButton>
#include <QLabel>

#include <memory>

using namespace tab_test;

namespace {

const QByteArray kList = "/api/client/servers/ab12cd34/backups";

// Every record is finished and successful, so its row offers restore; only the lock varies.
// backup("b1", "Nightly", true) is a completed, locked backup of 2048 bytes.
Json backup(const char* uuid, const char* name, bool locked) {
    return Json{{"object", "backup"},
                {"attributes",
                 {{"uuid", uuid},
                  {"name", name},
                  {"bytes", 2048},
                  {"is_successful", true},
                  {"is_locked", locked},
                  {"completed_at", "2025-03-02T09:06:40+00:00"}}}};
}

// Null while the list has no rows, so QTRY_VERIFY(firstRow(*tab)) doubles as the wait for the
// first list answer. Ask again after a reload instead of keeping the pointer.
ListRow* firstRow(BackupsTab& tab) {
    return tab.list()->rows().isEmpty() ? nullptr
                                        : static_cast<ListRow*>(tab.list()->rows().front());
}

// Looks a widget up by object name at any depth below `where`, and gives null if there is none of
// type T. Buttons are the default; a label has to be asked for as in<QLabel>.
template <typename T = QAbstractButton> T* in(QWidget* where, const char* name) {
    return where->findChild<T*>(QLatin1String(name));
}

} // namespace

class TestBackupActions : public QObject {
    Q_OBJECT

    std::unique_ptr<TabPanel> panel;
    std::unique_ptr<VantorApi> api;
    std::unique_ptr<TransferList> transfers;

    // Fills the member `transfers` and hands the tab a reference to it, so the returned tab must
    // go before that list does. A test's local tab does, because it is destroyed on return and
    // cleanup() runs afterwards. Client and server are parameters so that throughTheWindow() can
    // pass the simulator's.
    std::unique_ptr<BackupsTab> open(VantorApi& client, const VantorServer& s) {
        transfers = std::make_unique<TransferList>(client, s.identifier());
        auto tab = std::make_unique<BackupsTab>(s, client, *transfers);
        tab->resize(820, 420);
        tab->show();
        return tab;
    }

private Q_SLOTS:
    void initTestCase() { screen_test::setUp(); }
    // Each data row starts with a fresh panel whose request counts are zero. The default answer is
    // one unlocked backup; a test that needs another sets it before open(), which starts the first
    // load.
    void init() {
        panel = std::make_unique<TabPanel>();
        api = std::make_unique<VantorApi>(panel->url());
        panel->set("GET", kList, SimResponse::json(200, list({backup("b1", "Nightly", false)})));
    }
    // Users go before what they use: the transfer list was built on the client, and the client on
    // the panel's address.
    void cleanup() {
        transfers.reset();
        api.reset();
        panel.reset();
    }

    void restoreAsks_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("wipe");
        QTest::addColumn<QByteArray>("sent"); // empty: nothing sent
        QTest::newRow("cancelled") << "confirmCancel" << false << QByteArray();
        QTest::newRow("cancelled with the box ticked") << "confirmCancel" << true << QByteArray();
        // The expected body is compared as bytes with dump(), which writes no spaces, so these
        // literals must stay compact.
        QTest::newRow("restore, files kept")
            << "confirmAction" << false << QByteArray(R"({"truncate":false})");
        QTest::newRow("restore, files deleted first")
            << "confirmAction" << true << QByteArray(R"({"truncate":true})");
    }
    // One question naming the backup; the wipe is the user's choice, never the default.
    void restoreAsks() {
        QFETCH(QString, answer);
        QFETCH(bool, wipe);
        QFETCH(QByteArray, sent);
        User user;
        user.confirmWith = answer;
        user.tickOption = wipe;
        user.install();
        const QByteArray path = kList + "/b1/restore";
        // Set for the cancelled rows as well, so that the user's answer alone decides whether a
        // request goes out.
        panel->set("POST", path, SimResponse::empty(204));
        auto tab = open(*api, server());
        QTRY_VERIFY(firstRow(*tab));
        in(firstRow(*tab), "backupRestore")->click();
        QTRY_VERIFY(!user.seen.isEmpty());
        QCOMPARE(user.seen.front(), QStringLiteral("Restore Nightly?"));
        // Nothing signals that a request was not sent, so the test gives a stray one 100 ms to
        // arrive before it counts. A single entry in `seen` also shows that no "Restore started."
        // followed the question.
        if (sent.isEmpty()) {
            QTest::qWait(100);
            QCOMPARE(panel->count("POST", path), 0);
            QCOMPARE(user.seen.size(), 1);
            return;
        }
        // The order matters: the question first, then the notice. Once the notice is there the
        // request has been answered, and its body can be read.
        QTRY_COMPARE(user.seen, (QStringList{"Restore Nightly?", "Restore started."}));
        QCOMPARE(QByteArray::fromStdString(panel->lastBody("POST", path).dump()), sent);
    }

    // What the question says, with the box as it opens and once ticked.
    void restoreQuestion() {
        User user;
        user.confirmWith.clear(); // left open to read
        user.install();
        auto tab = open(*api, server());
        QTRY_VERIFY(firstRow(*tab));
        in(firstRow(*tab), "backupRestore")->click();
        // With no answer named the dialog stays in `open`, where the test can read and click it
        // before it closes it itself.
        QTRY_COMPARE(user.open.size(), 1);
        VantorDialog* d = user.open.front();
        auto* box = in(d, "confirmOption");
        QVERIFY(box && !box->isChecked());
        QCOMPARE(box->text(), QStringLiteral("Delete all files before restoring"));
        auto* note = in<QLabel>(d, "confirmOptionNote");
        QVERIFY(note->text().contains(QStringLiteral("also those the backup does not hold")));
        QCOMPARE(note->palette().color(QPalette::WindowText), palette::mutedText());
        box->click();
        // Ticking the box turns the note from muted to the danger colour at once, with no waiting
        // in between.
        QCOMPARE(note->palette().color(QPalette::WindowText), palette::danger());
        d->adjustSize();
        screen_test::screenshot(d, QStringLiteral("question_restore_wipe"));
        // The box is still ticked here, so this also shows that the tick alone sends nothing:
        // closing the dialog counts as a no.
        d->reject();
        QTest::qWait(50);
        QCOMPARE(panel->count("POST", kList + "/b1/restore"), 0);
    }

    void lock_data() {
        // The state before the click; everything checked after it is the opposite.
        QTest::addColumn<bool>("locked");
        QTest::newRow("lock") << false;
        QTest::newRow("unlock") << true;
    }
    // The backup is read, toggled once, and the list shows the panel's new state.
    void lock() {
        QFETCH(bool, locked);
        User user;
        user.install();
        // Three answers play the toggle: the list for the first load, the single backup that is
        // read before the change, and the POST that returns it with the lock flipped.
        panel->set("GET", kList, SimResponse::json(200, list({backup("b1", "Nightly", locked)})));
        panel->set("GET", kList + "/b1", SimResponse::json(200, backup("b1", "Nightly", locked)));
        panel->set("POST", kList + "/b1/lock",
                   SimResponse::json(200, backup("b1", "Nightly", !locked)));
        auto tab = open(*api, server());
        QTRY_VERIFY(firstRow(*tab));
        // Changed after the first load and before the click, so only the reload can bring the new
        // state. Set any earlier, the first row would already show it and the test would prove
        // nothing.
        panel->set("GET", kList, SimResponse::json(200, list({backup("b1", "Nightly", !locked)})));
        in(firstRow(*tab), "backupLock")->click();
        // One load from opening the tab and one after the toggle.
        QTRY_COMPARE(panel->count("GET", kList), 2);
        // The button names the next action, not the state: a backup that was locked is now
        // unlocked and offers "Lock". The wait is needed because the request is counted before its
        // answer has reached the row.
        QTRY_COMPARE(in(firstRow(*tab), "backupLock")->text(),
                     locked ? QStringLiteral("Lock") : QStringLiteral("Unlock"));
        QCOMPARE(panel->count("POST", kList + "/b1/lock"), 1);
        // Delete is enabled just when the backup is now unlocked, which is when it was locked
        // before.
        QCOMPARE(in(firstRow(*tab), "backupDelete")->isEnabled(), locked);
        // A toggle that works asks no question and shows no message.
        QVERIFY(user.seen.isEmpty());
    }

    void lockRefused() {
        User user;
        user.install();
        // Reading the backup succeeds, so the refusal comes from the POST, the second step of the
        // toggle.
        panel->set("GET", kList + "/b1", SimResponse::json(200, backup("b1", "Nightly", false)));
        panel->set("POST", kList + "/b1/lock", panelError(403, "This action is unauthorized."));
        auto tab = open(*api, server());
        QTRY_VERIFY(firstRow(*tab));
        in(firstRow(*tab), "backupLock")->click();
        QTRY_COMPARE(user.seen, QStringList{"You don't have permission to do this."});
        // Still the opening load alone: after a refusal there is no new state to fetch. The user
        // sees the client's own sentence, not the panel's "This action is unauthorized."
        QCOMPARE(panel->count("GET", kList), 1);
    }

    // A subuser who may read and download backups only: the rest is disabled with the missing
    // permission named; given it later, the rows shown follow.
    void subuserPermissions() {
        auto tab = open(*api, server());
        QTRY_VERIFY(firstRow(*tab));
        // Parsed from a server record as the panel would send it: not the owner, with the three
        // permissions listed. Those for creating, restoring, locking and deleting are absent.
        tab->setPermissions(VantorPermissions::fromRecord(
            Json::parse(R"({"meta":{"is_server_owner":false,"user_permissions":)"
                        R"(["websocket.connect","backup.read","backup.download"]}})")));
        QVERIFY(!in(tab.get(), "createBackup")->isEnabled());
        QWidget* row = firstRow(*tab);
        QVERIFY(in(row, "backupDownload")->isEnabled());
        for (const char* name : {"backupRestore", "backupLock", "backupDelete"})
            QVERIFY2(!in(row, name)->isEnabled(), name);
        QCOMPARE(in(row, "backupRestore")->toolTip(),
                 QStringLiteral("You don't have permission to restore backups."));
        tab->setPermissions(VantorPermissions::everything());
        // Fetched again because the change of permissions may have rebuilt the rows, which would
        // leave the old pointer dangling.
        row = firstRow(*tab);
        QVERIFY(in(tab.get(), "createBackup")->isEnabled());
        QVERIFY(in(row, "backupRestore")->isEnabled() && in(row, "backupDelete")->isEnabled());
    }

    void emptyList() {
        panel->set("GET", kList, SimResponse::json(200, list(Json::array())));
        auto tab = open(*api, server());
        // Looked up before the answer can have arrived, so the label has to exist from the tab's
        // construction; the wait is for it to be shown.
        auto* empty = tab->findChild<QLabel*>(QStringLiteral("backupsEmpty"));
        QTRY_VERIFY(empty->isVisible());
        QCOMPARE(empty->text(), QStringLiteral("No backups yet."));
    }

    void throughTheWindow_data() {
        QTest::addColumn<bool>("wipe");
        QTest::newRow("files kept") << false;
        QTest::newRow("files deleted first") << true;
    }
    // Against the simulator: a file written after the backup outlives the restore unless the
    // user ticked the wipe; the backup's own files are back either way.
    void throughTheWindow() {
        QFETCH(bool, wipe);
        SignedIn sim;
        QVERIFY(sim.start());
        // Shortens the simulated restore to 50 ms so that the wait for its end stays brief.
        sim.sim->timings().restoreMs = 50;
        const QString rust = QStringLiteral("8ce027fe"); // "Pre-wipe" ready in the seed
        // Starts as the first server only to have a value; the comparison below the loop fails the
        // test if the seed has no server with this identifier.
        VantorServer target = sim.servers.front();
        for (const VantorServer& s : sim.servers)
            if (s.identifier() == rust)
                target = s;
        QCOMPARE(target.identifier(), rust);
        // Waits for the write to finish, so the file is on the server before the restore starts.
        // The backup is already in the seed and cannot hold it.
        await(sim.api->writeFile(rust, QStringLiteral("/notes-after-backup.txt"),
                                 QStringLiteral("made after the backup")));
        User user;
        user.tickOption = wipe;
        user.install();
        auto tab = open(*sim.api, target);
        QTRY_VERIFY(firstRow(*tab));
        QCOMPARE(firstRow(*tab)->title(), QStringLiteral("Pre-wipe"));
        in(firstRow(*tab), "backupRestore")->click();
        QTRY_COMPARE(user.seen, (QStringList{"Restore Pre-wipe?", "Restore started."}));
        // "Restore started." says only that the request was taken. The files are looked at once
        // the simulator's flag has dropped.
        QTRY_VERIFY(!sim.sim->server(rust)->restoring);
        const sim::FileTree& files = sim.sim->server(rust)->files;
        // Found exactly when the wipe was not ticked: with wipe false the file must exist, with
        // wipe true the lookup must give null.
        QCOMPARE(files.find(QStringLiteral("/notes-after-backup.txt")) != nullptr, !wipe);
        QVERIFY(!files.snapshot()->children.empty());
        // The tab and its transfer list go before the client they use.
        tab.reset();
        // `transfers` is a member and would last until cleanup(), but the client it uses belongs
        // to `sim`, a local that is gone when this function returns.
        transfers.reset();
    }
};

QTEST_MAIN(TestBackupActions)
#include "tst_backup_actions.moc"
