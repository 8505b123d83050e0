// Screenshots of the server list in the signed-in frame, signed in to the simulator: one, two
// and three columns with live figures, and the empty text. Saved under $VANTOR_TEST_ARTIFACTS.

#include "screen.h"
#include "signed_in.h"
#include "theme.h"
#include "ui/controls/elided_label.h"
#include "ui/controls/vantor_field.h"
#include "ui/pages/home/card_grid.h"
#include "ui/pages/home/home_page.h"
#include "ui/pages/home/server_card.h"
#include "ui/shell/panel_shell.h"

#include <QImage>
#include <QLabel>
#include <QTest>

using home_detail::Card;

class TestHomeScreens : public QObject {
    Q_OBJECT

private:
    SignedIn _panel;

private Q_SLOTS:
    void initTestCase() {
        screen_test::setUp();
        QVERIFY(_panel.start());
        QVERIFY(_panel.servers.size() >= 10);
    }

    // The grid shows `columns` cards side by side, in list order, each with its server's name
    // and its figures loaded.
    void grid_data() {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<int>("columns");
        QTest::addColumn<QString>("file");
        QTest::newRow("one") << QSize(700, 900) << 1 << "home_1col";
        QTest::newRow("two") << QSize(1100, 820) << 2 << "home_2col";
        QTest::newRow("three") << QSize(1520, 900) << 3 << "home_3col";
    }
    void grid() {
        QFETCH(QSize, window);
        QFETCH(int, columns);
        QFETCH(QString, file);
        auto* page = new HomePage(*_panel.live, QString());
        PanelShell shell(outside(_panel.api->email()), QStringLiteral("panel.vantorhosting.com"),
                         QStringLiteral("servers"), page);
        shell.resize(window);
        page->setServers(_panel.servers);
        shell.show();
        QVERIFY(QTest::qWaitForWindowExposed(&shell));
        QTRY_COMPARE(page->grid()->columns(), columns);
        const std::vector<Card*> cards = page->grid()->cards();
        QVERIFY(int(cards.size()) > columns);
        for (Card* card : cards)
            if (page->grid()->onScreen(card))
                QTRY_VERIFY(card->state().usage.has_value());

        const int top = cards.front()->geometry().top();
        int firstRow = 0;
        for (std::size_t i = 0; i < cards.size(); ++i) {
            firstRow += cards[i]->geometry().top() == top ? 1 : 0;
            QCOMPARE(cards[i]->findChild<ElidedLabel*>(QStringLiteral("cardName"))->text(),
                     _panel.servers[i].name());
        }
        QCOMPARE(firstRow, columns);

        // Drawn, not blank: the first card's name and the search field stand in the picture.
        const QImage image = screen_test::screenshot(&shell, file);
        const auto* name = cards.front()->findChild<ElidedLabel*>(QStringLiteral("cardName"));
        QVERIFY(screen_test::lightnessSpread(image, screen_test::regionOf(image, &shell, name)) >=
                screen_test::kInk);
        QVERIFY(screen_test::lightnessSpread(
                    image, screen_test::regionOf(image, &shell, page->searchField())) >=
                screen_test::kInk);
    }

    // At 420 px the frame shows its narrow bar of icons, the search field stands under the
    // heading across the page, and the cards take the full width, one to a row.
    void narrow() {
        auto* page = new HomePage(*_panel.live, QString());
        PanelShell shell(outside(_panel.api->email()), QStringLiteral("panel.vantorhosting.com"),
                         QStringLiteral("servers"), page);
        shell.resize(420, 900);
        page->setServers(_panel.servers);
        shell.show();
        QVERIFY(QTest::qWaitForWindowExposed(&shell));
        QVERIFY(shell.isCompact());
        QVERIFY(shell.isIconsOnly());
        QVERIFY(shell.findChild<QWidget*>(QStringLiteral("navServers"))->width() <= 48);
        QTRY_VERIFY(page->isNarrow());
        QCOMPARE(page->width(), 420);
        QTRY_COMPARE(page->grid()->columns(), 1);

        auto* title = page->findChild<QLabel*>(QStringLiteral("homeTitle"));
        QVERIFY(title);
        const QRect field(page->searchField()->mapTo(page, QPoint(0, 0)),
                          page->searchField()->size());
        const QRect heading(title->mapTo(page, QPoint(0, 0)), title->size());
        QVERIFY(field.top() > heading.bottom());
        QVERIFY2(field.width() >= 420 - 2 * 16 - 1, qPrintable(QString::number(field.width())));
        QVERIFY(field.right() < 420);

        const std::vector<Card*> cards = page->grid()->cards();
        QVERIFY(!cards.empty());
        const QRect first(cards.front()->mapTo(page, QPoint(0, 0)), cards.front()->size());
        QCOMPARE(first.left(), field.left());
        QVERIFY(first.right() < 420);
        // Full width: all the grid's inner width but the scroll bar's room.
        QCOMPARE(cards.front()->width(), page->grid()->widget()->width());
        QVERIFY(cards.front()->width() >= 420 - 2 * 16 - 20);
        for (Card* card : cards)
            if (page->grid()->onScreen(card))
                QTRY_VERIFY(card->state().usage.has_value());
        // The power buttons keep their room.
        for (const char* name : {"powerStart", "powerRestart", "powerStop"}) {
            QWidget* pwr = cards.front()->findChild<QWidget*>(QString::fromLatin1(name));
            QVERIFY(pwr->width() >= pwr->sizeHint().width());
        }
        const QImage image = screen_test::screenshot(&shell, QStringLiteral("home_420"));
        const auto* name = cards.front()->findChild<ElidedLabel*>(QStringLiteral("cardName"));
        QVERIFY(screen_test::lightnessSpread(image, screen_test::regionOf(image, &shell, name)) >=
                screen_test::kInk);
        QVERIFY(screen_test::lightnessSpread(
                    image, screen_test::regionOf(image, &shell, page->searchField())) >=
                screen_test::kInk);
    }

    void searchedAway() {
        auto* page = new HomePage(*_panel.live, QStringLiteral("zzz"));
        PanelShell shell(outside(_panel.api->email()), QStringLiteral("panel.vantorhosting.com"),
                         QStringLiteral("servers"), page);
        shell.resize(1100, 700);
        page->setServers({}, true);
        shell.show();
        QVERIFY(QTest::qWaitForWindowExposed(&shell));
        auto* empty = page->findChild<QLabel*>(QStringLiteral("homeEmpty"));
        QVERIFY(empty->isVisible());
        QCOMPARE(empty->text(), QStringLiteral("No servers match \u201Czzz\u201D."));
        QCOMPARE(empty->palette().color(QPalette::WindowText), palette::mutedText());
        QVERIFY(!page->grid()->isVisible());
        QCOMPARE(page->grid()->cardCount(), 0);
        const QImage image = screen_test::screenshot(&shell, QStringLiteral("home_empty"));
        // The text is drawn where the label stands: some pixel there is lighter than the page.
        const QRect where(empty->mapTo(&shell, QPoint(0, 0)), empty->size());
        const QRgb background = image.pixel(where.topLeft());
        bool drawn = false;
        for (int y = where.top(); y <= where.bottom() && !drawn; ++y)
            for (int x = where.left(); x <= where.right() && !drawn; ++x)
                drawn = qGray(image.pixel(x, y)) > qGray(background) + 40;
        QVERIFY2(drawn, "the empty text is drawn");
    }
};

QTEST_MAIN(TestHomeScreens)
#include "tst_home_screens.moc"
