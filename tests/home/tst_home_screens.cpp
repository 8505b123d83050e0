// Screenshots of the server list in the signed-in frame, signed in to the simulator: one, two
// and three columns with live figures, and the empty text. Saved under $VANTOR_TEST_ARTIFACTS.

#include "assets.h"
#include "panel_sim.h"
#include "theme.h"
#include "ui/controls/motion.h"
#include "ui/pages/home/card_grid.h"
#include "ui/pages/home/home_page.h"
#include "ui/pages/home/server_card.h"
#include "ui/shell/panel_shell.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QStandardPaths>
#include <QTest>

#include <memory>

using home_detail::Card;

class TestHomeScreens : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<PanelSim> sim;
    std::unique_ptr<VantorApi> api;
    std::vector<VantorServer> servers;

    QString artifact(const QString& name) const {
        QString dir = qEnvironmentVariable("VANTOR_TEST_ARTIFACTS");
        if (dir.isEmpty())
            dir = QDir::tempPath();
        QDir().mkpath(dir);
        return QDir(dir).filePath(name);
    }

private slots:
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        VantorTheme::apply(*qApp);
        motion::setEnabled(false);
        assets::setRoot(qEnvironmentVariable("VANTOR_SOURCE_DIR") + QStringLiteral("/app"));
        sim = std::make_unique<PanelSim>();
        QVERIFY(sim->start());
        api = std::make_unique<VantorApi>(sim->url());
        QCoro::waitFor(api->init());
        QCoro::waitFor(api->login(sim->demoUser(), sim->demoPassword()));
        servers = QCoro::waitFor(api->servers());
        QVERIFY(servers.size() >= 10);
    }

    void cleanupTestCase() {
        api.reset();
        sim.reset();
    }

    void grid_data() {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<int>("columns");
        QTest::addColumn<QString>("file");
        QTest::newRow("one") << QSize(700, 900) << 1 << "home_1col.png";
        QTest::newRow("two") << QSize(1100, 820) << 2 << "home_2col.png";
        QTest::newRow("three") << QSize(1520, 900) << 3 << "home_3col.png";
    }
    void grid() {
        QFETCH(QSize, window);
        QFETCH(int, columns);
        QFETCH(QString, file);
        auto* page = new HomePage(*api, QString());
        PanelShell shell(api->email(), QStringLiteral("panel.vantorhosting.com"),
                         QStringLiteral("servers"), page);
        shell.resize(window);
        page->setServers(servers);
        shell.show();
        QVERIFY(QTest::qWaitForWindowExposed(&shell));
        QTRY_COMPARE(page->grid()->columns(), columns);
        QVERIFY(page->grid()->cardCount() > 0);
        for (Card* card : page->grid()->cards())
            QTRY_VERIFY(card->state()._usage.has_value());
        const QImage image = shell.grab().toImage();
        QVERIFY(image.save(artifact(file)));
    }

    void searchedAway() {
        auto* page = new HomePage(*api, QStringLiteral("zzz"));
        PanelShell shell(api->email(), QStringLiteral("panel.vantorhosting.com"),
                         QStringLiteral("servers"), page);
        shell.resize(1100, 700);
        page->setServers({});
        shell.show();
        QVERIFY(QTest::qWaitForWindowExposed(&shell));
        QVERIFY(page->findChild<QLabel*>(QStringLiteral("homeEmpty"))->isVisible());
        QVERIFY(shell.grab().toImage().save(artifact(QStringLiteral("home_empty.png"))));
    }
};

QTEST_MAIN(TestHomeScreens)
#include "tst_home_screens.moc"
