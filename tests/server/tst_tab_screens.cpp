// Screenshots of the Variables, Backups, Databases, Network and Settings tabs and of the account
// page in the signed-in frame, on the simulator's seeded servers, plus the questions asked before
// deleting, reinstalling, restoring and killing. Saved under $VANTOR_TEST_ARTIFACTS.

#include "screen.h"
#include "signed_in.h"

#include "ui/controls/row_list.h"
#include "ui/dialogs/confirm.h"
#include "ui/dialogs/vantor_dialog.h"
#include "ui/pages/account_page.h"
#include "ui/pages/server/backups_tab.h"
#include "ui/pages/server/server_page.h"
#include "ui/pages/server/settings_tab.h"
#include "ui/shell/panel_shell.h"

#include <QImage>
#include <QLabel>

// Takes pictures of server tabs, the account page and confirmation dialogs, and checks that the
// tabs really drew something. One signed-in simulator is started in initTestCase() and shared by
// all tests, so changes made through its API last into later rows. tabs() puts a ServerPage into a
// PanelShell, selects a tab, waits for its main part to fill and then takes the picture; account()
// does the same with an AccountPage. questions() needs no server: it raises each dialog directly
// and has a handler photograph and reject it.
class TestTabScreens : public QObject {
    Q_OBJECT

    std::unique_ptr<SignedIn> panel;

    VantorServer survival() const {
        // Survival SMP: databases, allocations with notes and an alias, images to choose from.
        for (const VantorServer& s : panel->servers)
            if (s.identifier() == QLatin1String("4680d0e6"))
                return s;
        // Keeps the tests from running without a server if the identifier is not in the list; it
        // still needs at least one server there.
        return panel->servers.front();
    }
    VantorServer withBackups() const {
        // Rust Monthly Wipe: a ready backup and a failed one in the seed.
        for (const VantorServer& s : panel->servers)
            if (s.identifier() == QLatin1String("8ce027fe"))
                return s;
        return panel->servers.front();
    }

private Q_SLOTS:
    void initTestCase() {
        screen_test::setUp();
        panel = std::make_unique<SignedIn>();
        QVERIFY(panel->start());
        // Ten minutes in milliseconds, far longer than the pictures take. Set before tabs()
        // creates its backup.
        panel->sim->timings().backupMs = 600'000; // the new one stays running for the picture
    }
    void cleanupTestCase() { panel.reset(); }

    // Each row's number is the index given to selectTab(): 2 Variables, 3 Backups, 4 Databases, 5
    // Network, 6 Settings. Rows without a list wait for another part of the tab instead.
    void tabs_data() {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("list"); // object name of the list that must fill, or ""
        QTest::addColumn<QSize>("window");
        QTest::addColumn<QString>("file");
        QTest::newRow("variables") << 2 << "" << QSize(1280, 800) << "tab_variables_wide";
        // Runs before the narrow row, which does no preparation of its own and shows the backups
        // this one leaves in the shared simulator.
        QTest::newRow("backups") << 3 << "backupList" << QSize(1280, 800) << "tab_backups_wide";
        QTest::newRow("backups narrow")
            << 3 << "backupList" << QSize(620, 760) << "tab_backups_narrow";
        QTest::newRow("databases")
            << 4 << "databaseList" << QSize(1280, 800) << "tab_databases_wide";
        QTest::newRow("databases narrow")
            << 4 << "databaseList" << QSize(620, 760) << "tab_databases_narrow";
        QTest::newRow("network") << 5 << "allocationList" << QSize(1280, 800) << "tab_network_wide";
        QTest::newRow("network narrow")
            << 5 << "allocationList" << QSize(620, 760) << "tab_network_narrow";
        QTest::newRow("settings") << 6 << "" << QSize(1280, 800) << "tab_settings_wide";
        QTest::newRow("settings narrow") << 6 << "" << QSize(620, 760) << "tab_settings_narrow";
    }
    void tabs() {
        QFETCH(int, tab);
        QFETCH(QString, list);
        QFETCH(QSize, window);
        QFETCH(QString, file);
        // Only the Backups tab needs the server with seeded backups; the other tabs share the one
        // with databases and allocations.
        const VantorServer server = tab == 3 ? withBackups() : survival();
        auto* page = new ServerPage(server, *panel->live);
        PanelShell shell(outside(panel->api->email()), QStringLiteral("panel.vantorhosting.com"),
                         QStringLiteral("servers"), page);
        shell.resize(window);
        shell.show();
        QVERIFY(QTest::qWaitForWindowExposed(&shell));
        page->selectTab(tab);
        // Just the wide row prepares the list. Doing it again for the narrow row would add another
        // backup.
        if (tab == 3 && file.endsWith(QLatin1String("wide"))) {
            // Locked, failed, and one running.
            for (const VantorBackup& b : await(panel->api->backups(server.identifier())))
                if (b.name() == QLatin1String("Pre-wipe"))
                    await(panel->api->setBackupLocked(server.identifier(), b.uuid(), true));
            auto* backups = dynamic_cast<BackupsTab*>(page->content());
            QVERIFY(backups);
            // Lets the tab's own first load finish before a second one is asked for.
            QTRY_VERIFY(!backups->list()->rows().isEmpty());
            // The lock was set through the API, behind the tab's back, so the list is fetched
            // again to show it.
            backups->load();
            backups->create();
            // create() only starts the work; the picture has to wait until the tab's state knows
            // of the running backup.
            QTRY_VERIFY(backups->state().anyRunning());
        }
        // What must be drawn: the list's rows, the SFTP details, or the image choice.
        const QString part = !list.isEmpty() ? list
                             : tab == 2      ? QStringLiteral("dockerImage")
                                             : QStringLiteral("sftpDetails");
        QTRY_VERIFY(page->content()->findChild<QWidget*>(part));
        // A list can be there before its rows are, so finding the widget is not enough: the
        // picture waits for a first row.
        if (auto* rows = page->content()->findChild<RowList*>(list))
            QTRY_VERIFY(!rows->rows().isEmpty());
        QTest::qWait(50);
        const QImage image = screen_test::screenshot(&shell, file);
        // Looked up again after the waits instead of keeping a pointer from before them.
        QWidget* shown = page->content()->findChild<QWidget*>(part);
        QVERIFY(shown->isVisible());
        // A widget can count as visible and still be painted blank. The difference between light
        // and dark inside its own region of the picture shows that something was drawn there.
        QVERIFY(screen_test::lightnessSpread(image, screen_test::regionOf(image, &shell, shown)) >=
                screen_test::kInk);
    }

    void account() {
        // Made before the page is built, so the page's first load already includes it.
        await(panel->api->createApiKey(QStringLiteral("Laptop")));
        auto* page = new AccountPage(*panel->api);
        PanelShell shell(outside(panel->api->email()), QStringLiteral("panel.vantorhosting.com"),
                         QStringLiteral("account"), page);
        shell.resize(1280, 800);
        shell.show();
        QVERIFY(QTest::qWaitForWindowExposed(&shell));
        // The seeded keys, the demo key the simulator makes at start, and this one.
        QTRY_COMPARE(page->keyRows().size(),
                     qsizetype(panel->sim->state().demoAccount()->apiKeys.size()));
        // The comparison above follows the simulator's account; this one pins the total, the new
        // key included. It holds because no other test in this class creates a key.
        QCOMPARE(page->keyRows().size(), 4);
        QTest::qWait(50);
        screen_test::screenshot(&shell, QStringLiteral("account_wide"));
    }

    void questions_data() {
        QTest::addColumn<QString>("question");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("option"); // a check box under the text, or none
        QTest::addColumn<QString>("file");
        QTest::newRow("reinstall") << "Reinstall?"
                                   << "This wipes files and reinstalls the egg."
                                   << "Reinstall"
                                   << ""
                                   << "question_reinstall";
        QTest::newRow("delete backup") << "Delete backup Pre-wipe?"
                                       << ""
                                       << "Delete"
                                       << ""
                                       << "question_delete_backup";
        QTest::newRow("kill") << "Kill Survival SMP?"
                              << "Unsaved world data may be lost."
                              << "Kill"
                              << "Don't ask again for this server"
                              << "question_kill";
        QTest::newRow("restore") << "Restore Pre-wipe?"
                                 << "The backup's files replace the server's files of the same "
                                    "name. The server cannot be used until the restore has "
                                    "finished."
                                 << "Restore"
                                 << "Delete all files before restoring"
                                 << "question_restore";
    }
    // The dialogs are raised with the texts from the table, not by clicking through a tab, so a
    // wording changed in the program has to be changed in the table too.
    void questions() {
        QFETCH(QString, question);
        QFETCH(QString, text);
        QFETCH(QString, action);
        QFETCH(QString, option);
        QFETCH(QString, file);
        QWidget owner;
        owner.resize(700, 460);
        owner.show();
        // Must be set before the dialog is raised. It fits the dialog to its content, takes the
        // picture and then rejects it, which lets the await below finish.
        dialog_test::setHandler([&](VantorDialog& d) {
            d.adjustSize();
            screen_test::screenshot(&d, file);
            d.reject();
        });
        // Starts as true, so the final check passes only if the dialog really came back with a no.
        bool yes = true;
        // An empty option picks the plain question. Otherwise the dialog has a check box, and the
        // restore row alone adds a warning about deleted files; of the result only the yes or no
        // is read.
        if (option.isEmpty())
            yes = await(dialogs::confirm(&owner, question, text, action));
        else
            yes = await(dialogs::confirmWithOption(&owner, question, text, action, option,
                                                   file == QLatin1String("question_restore")
                                                       ? QStringLiteral("Every file on the server "
                                                                        "is deleted first.")
                                                       : QString(),
                                                   true))
                      .yes;
        // The handler holds references to this function's locals, such as file, so it is removed
        // before they go.
        dialog_test::setHandler({});
        QVERIFY(!yes);
    }
};

QTEST_MAIN(TestTabScreens)
#include "tst_tab_screens.moc"
