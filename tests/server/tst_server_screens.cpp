// Screenshots of the server workspace in the signed-in frame, on a running server of the
// simulator with its console output: wide (rail at the left) and narrow (bar across the top),
// and the one-line prompt. Saved under $VANTOR_TEST_ARTIFACTS.

#include "screen.h"
#include "signed_in.h"

#include "ui/controls/vantor_field.h"
#include "ui/dialogs/vantor_dialog.h"

#include "ui/dialogs/prompt.h"
#include "ui/pages/server/console_tab.h"
#include "ui/pages/server/console_view.h"
#include "ui/pages/server/server_page.h"
#include "ui/shell/panel_shell.h"

#include <QImage>
#include <QScrollBar>

class TestServerScreens : public QObject {
    Q_OBJECT

    std::unique_ptr<SignedIn> panel;

private Q_SLOTS:
    void initTestCase() {
        screen_test::setUp();
        panel = std::make_unique<SignedIn>();
        QVERIFY(panel->start());
        panel->sim->timings().consoleLineMs = 50;
    }
    void cleanupTestCase() { panel.reset(); }

    void workspace_data() {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<QString>("file");
        QTest::newRow("wide") << QSize(1280, 800) << "server_console_wide";
        QTest::newRow("narrow") << QSize(620, 760) << "server_console_narrow";
    }
    void workspace() {
        QFETCH(QSize, window);
        QFETCH(QString, file);
        const std::optional<VantorServer> server = panel->running();
        QVERIFY(server);
        auto* page = new ServerPage(*server, *panel->live);
        PanelShell shell(outside(panel->api->email()), QStringLiteral("panel.vantorhosting.com"),
                         QStringLiteral("servers"), page);
        shell.resize(window);
        shell.show();
        QVERIFY(QTest::qWaitForWindowExposed(&shell));
        auto* tab = dynamic_cast<ConsoleTab*>(page->content());
        QVERIFY(tab);
        // Enough output to fill the pane.
        QTRY_VERIFY_WITH_TIMEOUT(tab->state().lines().size() >= 40, 20'000);
        tab->commandField()->setText(QStringLiteral("say Welcome back"));
        tab->view()->sync();
        // Drawn, not blank: the command typed and the output stand in the picture.
        const QImage image = screen_test::screenshot(&shell, file);
        QVERIFY(screen_test::lightnessSpread(
                    image, screen_test::regionOf(image, &shell, tab->commandField())) >=
                screen_test::kInk);
        QVERIFY(screen_test::lightnessSpread(
                    image, screen_test::regionOf(image, &shell, tab->view()->output())) >=
                screen_test::kInk);
        // The pane is anchored at the bottom: the newest output is in view.
        QScrollBar* bar = tab->view()->output()->verticalScrollBar();
        QCOMPARE(bar->value(), bar->maximum());
        QCOMPARE(QApplication::focusWidget(), tab->commandField());
    }

    void prompt() {
        QWidget owner;
        owner.resize(700, 460);
        owner.show();
        QString label;
        dialog_test::setHandler([&](VantorDialog& d) {
            auto* field = d.findChild<VantorField*>(QStringLiteral("promptField"));
            if (field) {
                label = field->label();
                field->setText(QStringLiteral("world_nether"));
            }
            screen_test::screenshot(&d, QStringLiteral("server_prompt"));
            d.reject();
        });
        const std::optional<QString> answer =
            await(dialogs::_prompt(&owner, QStringLiteral("New folder")));
        dialog_test::setHandler({});
        // The field carries the question; a dismissed prompt gives nothing.
        QCOMPARE(label, QStringLiteral("New folder"));
        QVERIFY(!answer.has_value());
    }
};

QTEST_MAIN(TestServerScreens)
#include "tst_server_screens.moc"
