// An activity log on screen against a fake panel that pages, sorts and filters as deployed
// panels do: newest first, every page reached by scrolling, a kind chosen starts over (and an
// answer for the old kind is dropped), properties shown and hidden by a click, a failed page
// said and asked again.

#include "screen.h"
#include "tab_fixture.h"

#include "core/client.h"
#include "ui/pages/server/activity_view.h"

#include <QAbstractItemView>
#include <QScrollBar>
#include <QTest>

#include <memory>

using namespace tab_test;

namespace {

const QByteArray kPath = "/api/client/servers/ab12cd34/activity";

// Entry n (1 = oldest) of a log of `total`: every third is a power event.
Json entryJson(int n) {
    const bool power = n % 3 == 0;
    return {{"object", "activity_log"},
            {"attributes",
             {{"id", QStringLiteral("%1").arg(n, 40, 16, QLatin1Char('0')).toStdString()},
              {"event", power ? "server:power.restart" : "server:file.write"},
              {"is_api", n % 2 == 0},
              {"ip", n % 5 == 0 ? Json(nullptr) : Json("198.51.100.7")},
              {"properties", power ? Json::object() : Json{{"file", "/logs/" + std::to_string(n)}}},
              {"has_additional_metadata", false},
              {"timestamp", QDateTime(QDate(2026, 12, 1), QTime(0, 0), Qt::UTC)
                                .addSecs(n * 60)
                                .toString(Qt::ISODate)
                                .toStdString()},
              {"relationships",
               {{"actor", {{"object", "user"}, {"attributes", {{"username", "Sam"}}}}}}}}}};
}

// The log of `total` entries answered as a panel does for `?sort=-timestamp&page=&per_page=`
// and `filter[event]` (a substring, "a,b" for either).
class LogPanel : public TabPanel {
public:
    explicit LogPanel(int total) : _total(total) {
        on("GET", kPath, [this](const SimRequest& r) { return answer(r); });
    }
    int failPage = 0; // this page fails once with a 500
    int delayPage = 0;
    int delayMs = 0;

private:
    SimResponse answer(const SimRequest& r) {
        const int page = r.queryValue(QStringLiteral("page")).value_or(QStringLiteral("1")).toInt();
        const int perPage = std::min(
            100, r.queryValue(QStringLiteral("per_page")).value_or(QStringLiteral("25")).toInt());
        if (r.queryValue(QStringLiteral("sort")) != QStringLiteral("-timestamp"))
            return panelError(400, "The log would be oldest first.");
        if (page == failPage) {
            failPage = 0;
            return panelError(500, "Database went away.");
        }
        const QStringList filters = r.queryValue(QStringLiteral("filter[event]"))
                                        .value_or(QString())
                                        .split(QLatin1Char(','), Qt::SkipEmptyParts);
        std::vector<Json> matching;
        for (int n = _total; n >= 1; --n) {
            const Json e = entryJson(n);
            const QString event =
                QString::fromStdString(e["attributes"]["event"].get<std::string>());
            bool pass = filters.isEmpty();
            for (const QString& f : filters)
                pass = pass || event.contains(f, Qt::CaseInsensitive);
            if (pass)
                matching.push_back(e);
        }
        const int pages = std::max(1, int((matching.size() + perPage - 1) / perPage));
        Json data = Json::array();
        for (int i = (page - 1) * perPage; i < std::min(int(matching.size()), page * perPage); ++i)
            data.push_back(matching[std::size_t(i)]);
        SimResponse out = SimResponse::json(200, Json{{"object", "list"},
                                                      {"data", data},
                                                      {"meta",
                                                       {{"pagination",
                                                         {{"total", matching.size()},
                                                          {"count", data.size()},
                                                          {"per_page", perPage},
                                                          {"current_page", page},
                                                          {"total_pages", pages}}}}}});
        if (page == delayPage)
            out.delayMs = delayMs;
        return out;
    }
    int _total;
};

QStringList sentences(const ActivityView& view) {
    QStringList out;
    QAbstractItemModel* model = view.list()->model();
    for (int row = 0; row < model->rowCount(); ++row)
        out << model->index(row, 0).data().toString();
    return out;
}

void scrollToEnd(ActivityView& view) {
    QScrollBar* bar = view.list()->verticalScrollBar();
    bar->setValue(bar->maximum());
}

} // namespace

class TestActivityView : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<LogPanel> panel;
    std::unique_ptr<VantorApi> api;

    void open(int total) {
        panel = std::make_unique<LogPanel>(total);
        api = std::make_unique<VantorApi>(panel->url());
    }

private Q_SLOTS:
    void initTestCase() { screen_test::setUp(); }
    void cleanup() {
        api.reset();
        panel.reset();
    }

    // 130 entries at 50 a page: the first page fills the view, scrolling reaches the rest,
    // newest first, each entry once, and the end is said.
    void everyPageByScrolling() {
        open(130);
        ActivityView view(QStringLiteral("ab12cd34"), *api);
        view.resize(700, 500);
        view.show();
        QTRY_COMPARE(view.state().entries().size(), std::size_t(50));
        QCOMPARE(panel->count("GET", kPath), 1);
        for (int round = 0; round < 4 && !view.state().complete(); ++round) {
            scrollToEnd(view);
            QTRY_VERIFY(!view.state().loading());
        }
        QVERIFY(view.state().complete());
        const QStringList shown = sentences(view);
        QCOMPARE(shown.size(), 130);
        QCOMPARE(shown.first(), QStringLiteral("Sam saved /logs/130"));
        QCOMPARE(shown.at(1), QStringLiteral("Sam restarted the server"));
        QCOMPARE(shown.last(), QStringLiteral("Sam saved /logs/1"));
        QCOMPARE(panel->count("GET", kPath), 3);
        QCOMPARE(view.findChild<QLabel*>(QStringLiteral("activityStatus"))->text(),
                 QStringLiteral("That is everything."));
        // The line under a sentence: when, from where (unless hidden), through a key. Entry 130
        // came through a key from someone whose address the panel hides; 129 from an address.
        const auto detail = [&view](int row) {
            return view.list()->model()->index(row, 0).data(ActivityModel::DetailRole).toString();
        };
        QVERIFY2(detail(0).endsWith(QStringLiteral(" \u00B7 via API key")), qPrintable(detail(0)));
        QVERIFY(!detail(0).contains(QStringLiteral("198.51.100.7")));
        QVERIFY2(detail(1).endsWith(QStringLiteral(" \u00B7 198.51.100.7")), qPrintable(detail(1)));
        screen_test::screenshot(&view, QStringLiteral("activity_tab"));
    }

    // A page coming in adds rows below; the place the user reads at stays where it was, however
    // far down the list they are.
    void pageArrivalKeepsThePlace() {
        open(400);
        ActivityView view(QStringLiteral("ab12cd34"), *api);
        view.resize(700, 500);
        view.show();
        QTRY_COMPARE(view.state().entries().size(), std::size_t(50));
        QScrollBar* bar = view.list()->verticalScrollBar();
        for (int round = 0; round < 12 && !view.state().complete(); ++round) {
            scrollToEnd(view);
            const int at = bar->value();
            QTRY_VERIFY(!view.state().loading());
            QTest::qWait(100);
            QCOMPARE(bar->value(), at);
        }
        QVERIFY(view.state().complete());
    }

    // A kind chosen starts over with the panel's filter; a late answer for the kind before is
    // dropped, not mixed in.
    void kindStartsOver() {
        open(90);
        panel->delayPage = 1;
        panel->delayMs = 400;
        ActivityView view(QStringLiteral("ab12cd34"), *api);
        view.resize(700, 500);
        view.show();
        view.setKind(1); // "Power" while the first answer is still on its way
        QTRY_VERIFY(view.state().complete());
        QTest::qWait(500); // the delayed answer for "All" has come and gone
        const QStringList shown = sentences(view);
        QCOMPARE(shown.size(), 30);
        for (const QString& s : shown)
            QCOMPARE(s, QStringLiteral("Sam restarted the server"));
        const QList<SimRequest> asked = panel->requestsTo(kPath);
        QCOMPARE(asked.last().queryValue(QStringLiteral("filter[event]")), QStringLiteral("power"));
    }

    // A click shows the entry's properties under it and a second hides them; the row grows
    // and shrinks with them.
    void propertiesOnDemand() {
        open(4);
        ActivityView view(QStringLiteral("ab12cd34"), *api);
        view.resize(700, 500);
        view.show();
        QTRY_VERIFY(view.state().complete());
        QAbstractItemView* list = view.list();
        const QModelIndex row = list->model()->index(0, 0);
        const int before = list->visualRect(row).height();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(row).center());
        QCOMPARE(row.data(ActivityModel::PropertiesRole).toStringList(),
                 QStringList{QStringLiteral("file: /logs/4")});
        QTRY_VERIFY(list->visualRect(row).height() > before);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(row).center());
        QVERIFY(row.data(ActivityModel::PropertiesRole).toStringList().isEmpty());
        QTRY_COMPARE(list->visualRect(row).height(), before);
    }

    // A page that fails is said, the list keeps what it had, and scrolling asks for it again.
    void failedPageAskedAgain() {
        open(120);
        panel->failPage = 2;
        ActivityView view(QStringLiteral("ab12cd34"), *api);
        view.resize(700, 500);
        view.show();
        QTRY_COMPARE(view.state().entries().size(), std::size_t(50));
        scrollToEnd(view);
        auto* error = view.findChild<QLabel*>(QStringLiteral("loadError"));
        QTRY_VERIFY(error->isVisible());
        QVERIFY2(error->text().contains(QStringLiteral("Database went away.")),
                 qPrintable(error->text()));
        QCOMPARE(view.state().entries().size(), std::size_t(50));
        view.list()->verticalScrollBar()->setValue(0);
        scrollToEnd(view);
        QTRY_COMPARE(view.state().entries().size(), std::size_t(100));
        QTRY_VERIFY(!error->isVisible());
    }
};

QTEST_MAIN(TestActivityView)
#include "tst_activity_view.moc"
