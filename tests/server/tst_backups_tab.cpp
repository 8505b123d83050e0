// The Backups tab against a fake panel: the names of new backups, the rows' texts and colours,
// restore and delete with their questions and messages, failures said with the panel's words,
// and the light look at running backups (on a timer the test fires by hand).

#include "screen.h"
#include "tab_fixture.h"

#include "theme.h"
#include "ui/controls/row_list.h"
#include "ui/pages/server/backups_tab.h"

#include <QAbstractButton>

#include <chrono>
#include <memory>

using namespace tab_test;
using namespace std::chrono;

namespace {

const QByteArray kList = "/api/client/servers/ab12cd34/backups";

Json backup(const char* uuid, const char* name, qint64 bytes, bool completed,
            bool successful = true) {
    Json a{{"uuid", uuid}, {"is_successful", completed && successful}, {"bytes", bytes}};
    if (name)
        a["name"] = name;
    a["completed_at"] = completed ? Json("2025-03-02T09:06:40+00:00") : Json(nullptr);
    return Json{{"object", "backup"}, {"attributes", a}};
}

// Fired by the test; remembers what the tab asked for.
class HandTimer : public PollTimer {
public:
    struct Log {
        QList<milliseconds> started;
        bool active = false;
        std::function<void()> due;
    };
    explicit HandTimer(std::shared_ptr<Log> log) : _log(std::move(log)) {}
    void start(milliseconds delay, std::function<void()> due) override {
        _log->started << delay;
        _log->active = true;
        _log->due = std::move(due);
    }
    void stop() override { _log->active = false; }
    bool isActive() const override { return _log->active; }

private:
    std::shared_ptr<Log> _log;
};

void fire(HandTimer::Log& log) {
    QVERIFY(log.active);
    log.active = false;
    log.due();
}

system_clock::time_point at(const QDateTime& local, int micro) {
    return system_clock::time_point(microseconds(local.toMSecsSinceEpoch() * 1000 + micro));
}

QList<ListRow*> shownRows(BackupsTab& tab) {
    QList<ListRow*> out;
    for (QWidget* w : tab.list()->rows())
        out << static_cast<ListRow*>(w);
    return out;
}

template <typename T = QAbstractButton> T* in(QWidget* row, const char* name) {
    return row->findChild<T*>(QLatin1String(name));
}

} // namespace

class TestBackupsTab : public QObject {
    Q_OBJECT

    std::unique_ptr<TabPanel> panel;
    std::unique_ptr<VantorApi> api;
    std::shared_ptr<HandTimer::Log> timer;
    system_clock::time_point now;

    std::unique_ptr<BackupsTab> open(bool show = true,
                                     std::shared_ptr<HandTimer::Log> log = nullptr) {
        auto tab = std::make_unique<BackupsTab>(
            server(), *api, nullptr, [this] { return now; },
            std::make_unique<HandTimer>(log ? log : timer));
        if (show) {
            tab->resize(720, 420);
            tab->show();
        }
        return tab;
    }
    // Waits for the list request number `n` to have been answered and shown.
    bool loaded(BackupsTab& tab, int n) {
        return QTest::qWaitFor(
            [&] { return panel->count("GET", kList) >= n && !tab.list()->rows().isEmpty(); });
    }

private slots:
    void initTestCase() { screen_test::setUp(); }
    void init() {
        panel = std::make_unique<TabPanel>();
        api = std::make_unique<VantorApi>(panel->url());
        timer = std::make_shared<HandTimer::Log>();
        now = system_clock::now();
        panel->set("GET", kList, SimResponse::json(200, list({backup("b1", "Nightly", 10, true)})));
    }
    void cleanup() {
        api.reset();
        panel.reset();
    }

    void backupName_data() {
        QTest::addColumn<QDateTime>("local");
        QTest::addColumn<int>("micro");
        QTest::addColumn<QString>("name");
        QTest::newRow("no microseconds") << QDateTime(QDate(2025, 3, 2), QTime(9, 5, 3, 250)) << 0
                                         << "Vantor 2025-03-02T09:05:03.250";
        QTest::newRow("microseconds") << QDateTime(QDate(2025, 3, 2), QTime(9, 5, 3, 250)) << 7
                                      << "Vantor 2025-03-02T09:05:03.250007";
        QTest::newRow("zero milliseconds, some microseconds")
            << QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59, 0)) << 999
            << "Vantor 2024-12-31T23:59:59.000999";
        QTest::newRow("midnight") << QDateTime(QDate(2026, 1, 1), QTime(0, 0)) << 0
                                  << "Vantor 2026-01-01T00:00:00.000";
    }
    // The name from the clock at the click, as sent to the panel.
    void backupName() {
        QFETCH(QDateTime, local);
        QFETCH(int, micro);
        QFETCH(QString, name);
        QCOMPARE(BackupsState::backupName(local, micro), name);
        panel->set("POST", kList, SimResponse::json(200, backup("b2", "x", 0, false)));
        auto tab = open(false);
        now = at(local, micro);
        tab->create();
        QTRY_COMPARE(panel->count("POST", kList), 1);
        const Json body = panel->lastBody("POST", kList);
        QCOMPARE(QString::fromStdString(body["name"].get<std::string>()), name);
        QCOMPARE(body["locked"].dump(), std::string("false"));
        QTRY_COMPARE(panel->count("GET", kList), 2); // loaded again after the creation
    }

    void rows_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<bool>("danger");
        auto one = [](Json b) { return QByteArray::fromStdString(list({b}).dump()); };
        QTest::newRow("ready") << one(backup("b", "Nightly", 812646400, true)) << "Nightly"
                               << "812646400 B · ready" << false;
        QTest::newRow("running") << one(backup("b", "Now", 0, false)) << "Now"
                                 << "0 B · running" << false;
        QTest::newRow("failed") << one(backup("b", "Broken", 0, true, false)) << "Broken"
                                << "0 B · failed" << true;
        QTest::newRow("no name") << one(backup("b", nullptr, 5, true)) << "Backup"
                                 << "5 B · ready" << false;
    }
    void rows() {
        QFETCH(QByteArray, answer);
        QFETCH(QString, title);
        QFETCH(QString, detail);
        QFETCH(bool, danger);
        panel->set("GET", kList, SimResponse::text(200, answer, "application/json"));
        auto tab = open();
        QVERIFY(loaded(*tab, 1));
        const QList<ListRow*> shown = shownRows(*tab);
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0]->title(), title);
        QCOMPARE(shown[0]->detail(), detail);
        QCOMPARE(shown[0]->detailColor(), danger ? palette::danger() : palette::mutedText());
        QVERIFY(in(shown[0], "backupRestore") && in(shown[0], "backupDelete"));
    }

    // On the first click, with truncate; the message, and the list as it was.
    void restore() {
        User user;
        user.install();
        const QByteArray path = kList + "/b1/restore";
        panel->set("POST", path, SimResponse::empty(204));
        auto tab = open();
        QVERIFY(loaded(*tab, 1));
        in(shownRows(*tab)[0], "backupRestore")->click();
        QTRY_COMPARE(user.seen, QStringList{"Restore started."});
        QCOMPARE(panel->lastBody("POST", path).dump(), std::string(R"({"truncate":true})"));
        QCOMPARE(panel->count("GET", kList), 1);
        QCOMPARE(shownRows(*tab)[0]->title(), QStringLiteral("Nightly"));
    }

    void remove_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("deletes");
        QTest::newRow("Cancel keeps it") << "confirmCancel" << 0;
        QTest::newRow("Delete deletes it") << "confirmAction" << 1;
    }
    // One question first; the list loads again once the panel has deleted it.
    void remove() {
        QFETCH(QString, answer);
        QFETCH(int, deletes);
        User user;
        user.confirmWith = answer;
        user.install();
        const QByteArray path = kList + "/b1";
        panel->set("DELETE", path, SimResponse::empty(204));
        auto tab = open();
        QVERIFY(loaded(*tab, 1));
        in(shownRows(*tab)[0], "backupDelete")->click();
        QTRY_COMPARE(user.seen, QStringList{"Delete backup Nightly?"});
        QTRY_COMPARE(panel->count("GET", kList), 1 + deletes);
        QCOMPARE(panel->count("DELETE", path), deletes);
    }

    // Every failed action says the panel's message, and nothing is loaded after it.
    void failures_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("retryAfter");
        QTest::addColumn<QString>("message");
        const char* limit = "Only 2 backups may be generated within a 600 second span of time.";
        QTest::newRow("create, too many")
            << QByteArray("POST") << kList << "createBackup" << 429 << QByteArray("300")
            << QString::fromLatin1(limit) + " Try again in 5 minutes.";
        QTest::newRow("create while installing")
            << QByteArray("POST") << kList << "createBackup" << 409 << QByteArray()
            << "This server has not yet completed its installation process, please try again "
               "later.";
        QTest::newRow("restore while restoring")
            << QByteArray("POST") << kList + "/b1/restore"
            << "backupRestore" << 409 << QByteArray()
            << "This server is currently restoring from a backup, please try "
               "again later.";
        QTest::newRow("delete a locked one") << QByteArray("DELETE") << kList + "/b1"
                                             << "backupDelete" << 400 << QByteArray()
                                             << "Cannot delete a backup that is marked as locked.";
    }
    void failures() {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, path);
        QFETCH(QString, button);
        QFETCH(int, status);
        QFETCH(QByteArray, retryAfter);
        QFETCH(QString, message);
        User user;
        user.install();
        SimResponse answer =
            panelError(status, message.section(QStringLiteral(" Try"), 0, 0).toUtf8().constData());
        if (!retryAfter.isEmpty())
            answer.withHeader("Retry-After", retryAfter);
        panel->set(method, path, answer);
        auto tab = open();
        QVERIFY(loaded(*tab, 1));
        QWidget* where = tab.get();
        if (button != QLatin1String("createBackup"))
            where = shownRows(*tab)[0];
        in(where, button.toLatin1().constData())->click();
        QTRY_VERIFY(user.seen.contains(message));
        QCOMPARE(panel->count(method, path), 1);
        QCOMPARE(panel->count("GET", kList), 1);
    }

    // While a backup runs and the tab is shown, one look every 5 s at most, until it is done.
    void pollsWhileRunning() {
        panel->set("GET", kList, SimResponse::json(200, list({backup("b1", "Now", 0, false)})));
        auto tab = open();
        QVERIFY(loaded(*tab, 1));
        QTRY_VERIFY(timer->active);
        QCOMPARE(timer->started, QList<milliseconds>{BackupsTab::kPollInterval});
        QVERIFY(BackupsTab::kPollInterval >= seconds(5));
        QCOMPARE(panel->count("GET", kList), 1); // nothing before the timer says so

        fire(*timer); // still running: the next look is booked again
        QTRY_COMPARE(panel->count("GET", kList), 2);
        QTRY_VERIFY(timer->active);
        QCOMPARE(timer->started.size(), 2);

        panel->set("GET", kList, SimResponse::json(200, list({backup("b1", "Now", 4096, true)})));
        fire(*timer);
        QTRY_COMPARE(shownRows(*tab)[0]->detail(), QStringLiteral("4096 B · ready"));
        QTest::qWait(50);
        QVERIFY(!timer->active); // done: no more looks
        QCOMPARE(timer->started.size(), 2);
        QCOMPARE(panel->count("GET", kList), 3);
    }

    // A failed one ends the looks as well, and shows in the danger colour.
    void pollEndsOnFailure() {
        panel->set("GET", kList, SimResponse::json(200, list({backup("b1", "Now", 0, false)})));
        auto tab = open();
        QTRY_VERIFY(timer->active);
        panel->set("GET", kList,
                   SimResponse::json(200, list({backup("b1", "Now", 0, true, false)})));
        fire(*timer);
        QTRY_COMPARE(shownRows(*tab)[0]->detail(), QStringLiteral("0 B · failed"));
        QCOMPARE(shownRows(*tab)[0]->detailColor(), palette::danger());
        QVERIFY(!timer->active);
    }

    // Hidden, the tab looks at nothing; shown again, it books a look, never one at once.
    void noPollWhileHidden() {
        panel->set("GET", kList, SimResponse::json(200, list({backup("b1", "Now", 0, false)})));
        auto tab = open();
        QTRY_VERIFY(timer->active);
        tab->hide();
        QVERIFY(!timer->active);
        tab->show();
        QVERIFY(timer->active);
        QCOMPARE(panel->count("GET", kList), 1);

        auto hiddenLog = std::make_shared<HandTimer::Log>();
        auto hidden = open(false, hiddenLog);
        QTRY_COMPARE(panel->count("GET", kList), 2);
        QTest::qWait(50);
        QVERIFY(hiddenLog->started.isEmpty());
    }

    void noPollWhenNothingRuns() {
        auto tab = open();
        QVERIFY(loaded(*tab, 1));
        QTest::qWait(50);
        QVERIFY(timer->started.isEmpty());
    }
};

QTEST_MAIN(TestBackupsTab)
#include "tst_backups_tab.moc"
