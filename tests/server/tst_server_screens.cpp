// Screenshots of the server workspace in the signed-in frame, on a running server of the
// simulator with its console output: wide (rail at the left) and narrow (bar across the top),
// and the one-line prompt. Saved under $VANTOR_TEST_ARTIFACTS.

#include "server_test_support.h"

#include "ui/dialogs/prompt.h"
#include "ui/pages/server/console_tab.h"
#include "ui/pages/server/console_view.h"
#include "ui/pages/server/server_page.h"
#include "ui/shell/panel_shell.h"

#include <QImage>
#include <QPlainTextEdit>
#include <QScrollBar>

class TestServerScreens : public QObject {
    Q_OBJECT

    std::unique_ptr<server_test::SignedIn> panel;

private slots:
    void initTestCase() {
        server_test::setUp();
        panel = std::make_unique<server_test::SignedIn>();
        QVERIFY(panel->start());
        panel->sim->timings().consoleLineMs = 50;
    }
    void cleanupTestCase() { panel.reset(); }

    void workspace_data() {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<QString>("file");
        QTest::newRow("wide") << QSize(1280, 800) << "server_console_wide.png";
        QTest::newRow("narrow") << QSize(620, 760) << "server_console_narrow.png";
    }
    void workspace() {
        QFETCH(QSize, window);
        QFETCH(QString, file);
        const std::optional<VantorServer> server = panel->running();
        QVERIFY(server);
        auto* page = new ServerPage(*server, *panel->api);
        PanelShell shell(panel->api->email(), QStringLiteral("panel.vantorhosting.com"),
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
        const QImage image = shell.grab().toImage();
        QCOMPARE(image.size(), window * shell.devicePixelRatioF());
        QVERIFY(image.save(server_test::artifact(file)));
        // The pane is anchored at the bottom: the newest output is in view.
        QScrollBar* bar = tab->view()->textArea()->verticalScrollBar();
        QCOMPARE(bar->value(), bar->maximum());
        QCOMPARE(QApplication::focusWidget(), tab->commandField());
    }

    void prompt() {
        QWidget owner;
        owner.resize(700, 460);
        owner.show();
        QImage image;
        dialog_test::setHandler([&image](VantorDialog& d) {
            auto* field = d.findChild<VantorField*>(QStringLiteral("promptField"));
            if (field)
                field->setText(QStringLiteral("world_nether"));
            image = d.grab().toImage();
            d.reject();
        });
        QCoro::waitFor(dialogs::_prompt(&owner, QStringLiteral("New folder")));
        dialog_test::setHandler({});
        QVERIFY(!image.isNull());
        QVERIFY(image.save(server_test::artifact(QStringLiteral("server_prompt.png"))));
    }
};

QTEST_MAIN(TestServerScreens)
#include "tst_server_screens.moc"
