// The Backups tab against a fake panel: the names of new backups, the rows' texts, colours and
// actions, delete with its question and messages, failures said with the panel's words,
// the light look at running backups (on a timer the test fires by hand), and downloads to a
// chosen file (from the fake panel, or from a node that stalls mid-file or holds its answer),
// shown in the server's one transfer list beside the Files tab's.

#include "core/live_servers.h"
#include "held_node.h"
#include "screen.h"
#include "tab_fixture.h"

#include "core/transfer.h"
#include "core/transfer_list.h"
#include "theme.h"
#include "ui/controls/row_list.h"
#include "ui/controls/transfer_row.h"
#include "ui/dialogs/file_choice.h"
#include "ui/pages/server/backups_tab.h"
#include "ui/pages/server/files_list.h"
#include "ui/pages/server/files_tab.h"
#include "ui/pages/server/server_page.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <chrono>
#include <memory>

using namespace tab_test;
using namespace std::chrono;

namespace {

const QByteArray kList = "/api/client/servers/ab12cd34/backups";
const QByteArray kFiles = "/api/client/servers/ab12cd34/files";

// Used for screenshot names only; 3 is the Backups tab, and any other position counts as Files.
QString tabName(int position) {
    return position == 3 ? QStringLiteral("backups") : QStringLiteral("files");
}

// Gives the three states a row can show. completed false is a running backup, with a null
// completed_at and is_successful false whatever `successful` says; completed true with successful
// false is a failed one. A null name leaves the key out altogether. The lock is not set here:
// rows_data() adds it where it is needed.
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
    // Kept apart from the timer because the tab owns the timer; the test reads and fires through
    // its own share of the log.
    struct Log {
        QList<milliseconds> started;
        bool active = false;
        std::function<void()> due;
    };
    explicit HandTimer(std::shared_ptr<Log> log) : _log(std::move(log)) {}
    // Books without waiting: it notes the delay and keeps the callback until fire() is called. A
    // second start() replaces the first callback, but both delays stay in `started`, so its size
    // is the number of looks booked.
    void start(milliseconds delay, std::function<void()> due) override {
        _log->started << delay;
        _log->active = true;
        _log->due = std::move(due);
    }
    // The callback stays stored; `active` alone says whether a look is booked, and fire() refuses
    // to run without it.
    void stop() override { _log->active = false; }
    bool isActive() const override { return _log->active; }

private:
    std::shared_ptr<Log> _log;
};

void fire(HandTimer::Log& log) {
    QVERIFY(log.active);
    // Cleared before the callback runs, as a timer that fires once would be. The callback may lead
    // to start(), which sets the flag again; clearing it afterwards would erase that booking.
    log.active = false;
    log.due();
}

// QDateTime stops at milliseconds, so the microseconds are added separately: 09:05:03.250 with
// micro 7 becomes a time point ending in .250007 seconds.
system_clock::time_point at(const QDateTime& local, int micro) {
    return system_clock::time_point(microseconds(local.toMSecsSinceEpoch() * 1000 + micro));
}

QList<ListRow*> shownRows(BackupsTab& tab) {
    QList<ListRow*> out;
    for (QWidget* w : tab.list()->rows())
        out << static_cast<ListRow*>(w);
    return out;
}

// Null when the row has no such widget, which rows() relies on to check that a button is not
// offered at all.
template <typename T = QAbstractButton> T* in(QWidget* row, const char* name) {
    return row->findChild<T*>(QLatin1String(name));
}

// Holds 0 to 255 once each, 256 bytes in all. Zero bytes and line ends are among them, so a save
// that treated the data as text or stopped at a zero would not compare equal.
QByteArray allBytes() {
    QByteArray bytes;
    for (int i = 0; i < 256; ++i)
        bytes.append(char(i));
    return bytes;
}

// A node that sends the headers and the first bytes of a larger file, then nothing more: a
// download from it stays under way until it is cancelled.
class StallingNode {
public:
    StallingNode() {
        QObject::connect(&_server, &QTcpServer::newConnection, &_server, [this] {
            while (QTcpSocket* socket = _server.nextPendingConnection()) {
                socket->setParent(&_server);
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                    // The request is read and dropped without a look at it. The reply promises
                    // 1048576 bytes and brings 4096, which is why downloadCancelled() waits for
                    // "4.0 KB of 1.0 MB".
                    socket->readAll();
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/gzip\r\n"
                                  "Content-Length: 1048576\r\n\r\n" +
                                  QByteArray(4096, 'x'));
                });
            }
        });
        // No port is given, so the system picks a free one, and url() has to ask the server for
        // it. Tests can then run side by side without a clash.
        _server.listen(QHostAddress::LocalHost);
    }
    QString url() const {
        return QStringLiteral("http://127.0.0.1:%1/download/backup?token=t1")
            .arg(_server.serverPort());
    }

private:
    QTcpServer _server;
};

// Names what the save dialog answers (nothing: cancelled) and what it was offered.
struct SaveAs {
    QStringList offered;
    // Answers file dialogs for as long as the object lives. An empty path becomes an empty list,
    // which means cancelled. A dialog for opening is noted as "(open)", so it cannot pass for a
    // save. The handler holds `this`, so the object must stay where it was made.
    explicit SaveAs(QString path) {
        file_choice_test::setHandler([this, path](bool save, const QString& suggested) {
            offered << (save ? suggested : QStringLiteral("(open)"));
            return path.isEmpty() ? QStringList() : QStringList{path};
        });
    }
    // Takes the handler away together with the object it points to; otherwise the next dialog
    // would write into a destroyed list.
    ~SaveAs() { file_choice_test::setHandler({}); }
};

SimResponse signedUrl(const QString& url) {
    return SimResponse::json(
        200, Json{{"object", "signed_url"}, {"attributes", {{"url", url.toStdString()}}}});
}

// The files in `dir` but the one named (a save under way writes beside its target).
QStringList filesIn(const QString& dir) {
    // Lists every file in the directory, hidden ones included, so a partial file left beside the
    // target is seen whatever it is called.
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

} // namespace

// Most tests open the tab alone through open(), with the clock and the timer in the test's hands.
// The two that need a whole page, leaveWhileDownloading() and sharedWithFiles(), build a
// ServerPage on `live` and have no hand timer.
class TestBackupsTab : public QObject {
    Q_OBJECT

    std::unique_ptr<TabPanel> panel;
    std::unique_ptr<VantorApi> api;
    std::unique_ptr<LiveServers> live;
    std::unique_ptr<TransferList> transfers;
    std::shared_ptr<HandTimer::Log> timer;
    // The tab's clock returns this at the moment it is asked, so a test can move the time after
    // the tab was opened.
    system_clock::time_point now;

    // With show false the tab is built but never shown, and so books no looks. A second tab in one
    // test needs its own log, or both would write into `timer`. The tab refers to members of this
    // class, so it must be gone before cleanup(), as a local in the test is.
    std::unique_ptr<BackupsTab> open(bool show = true,
                                     std::shared_ptr<HandTimer::Log> log = nullptr) {
        auto tab = std::make_unique<BackupsTab>(
            server(), *api, *transfers, nullptr, [this] { return now; },
            std::make_unique<HandTimer>(log ? log : timer));
        if (show) {
            tab->resize(720, 420);
            tab->show();
        }
        return tab;
    }
    // Waits for the list request number `n` to have been answered and shown.
    bool loaded(BackupsTab& tab, int n) {
        // The count alone is not enough: it rises when the request reaches the panel, before the
        // rows are there. An answer without backups never satisfies this, so the helper suits only
        // lists that hold at least one.
        return QTest::qWaitFor(
            [&] { return panel->count("GET", kList) >= n && !tab.list()->rows().isEmpty(); });
    }

private Q_SLOTS:
    void initTestCase() { screen_test::setUp(); }
    void init() {
        panel = std::make_unique<TabPanel>();
        api = std::make_unique<VantorApi>(panel->url());
        live = std::make_unique<LiveServers>(*api);
        transfers = std::make_unique<TransferList>(*api, server().identifier());
        timer = std::make_shared<HandTimer::Log>();
        now = system_clock::now();
        // A finished backup by default, so no look is booked unless a test sets a running one
        // before open().
        panel->set("GET", kList, SimResponse::json(200, list({backup("b1", "Nightly", 10, true)})));
    }
    // The transfer list and the live servers were both built on the client, so they go before it;
    // the panel that answers the client goes last.
    void cleanup() {
        transfers.reset();
        live.reset();
        api.reset();
        panel.reset();
    }

    void backupName_data() {
        QTest::addColumn<QDateTime>("local");
        QTest::addColumn<int>("micro");
        QTest::addColumn<QString>("name");
        QTest::newRow("no microseconds") << QDateTime(QDate(2025, 3, 2), QTime(9, 5, 3, 250)) << 0
                                         << "Vantor 2025-03-02T09:05:03.250";
        // Microseconds follow the milliseconds as three digits, and only when they are not zero:
        // 250 ms and 7 µs give .250007, while 250 ms and 0 µs stay .250.
        QTest::newRow("microseconds") << QDateTime(QDate(2025, 3, 2), QTime(9, 5, 3, 250)) << 7
                                      << "Vantor 2025-03-02T09:05:03.250007";
        // Guards the padding on both sides: 0 ms and 999 µs must give .000999, not .999 or .0999.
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
        // The naming rule is checked by itself first; the rest of the test shows that create()
        // sends the same name.
        QCOMPARE(BackupsState::backupName(local, micro), name);
        panel->set("POST", kList, SimResponse::json(200, backup("b2", "x", 0, false)));
        auto tab = open(false);
        // Set after the tab was built and before create(), so a name taken from the time of
        // opening would fail the comparison.
        now = at(local, micro);
        tab->create();
        QTRY_COMPARE(panel->count("POST", kList), 1);
        const Json body = panel->lastBody("POST", kList);
        QCOMPARE(QString::fromStdString(body["name"].get<std::string>()), name);
        // Compared as dumped JSON, so a missing key, a null or the string "false" would fail.
        QCOMPARE(body["is_locked"].dump(), std::string("false"));
        QTRY_COMPARE(panel->count("GET", kList), 2); // loaded again after the creation
    }

    void rows_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<bool>("danger");
        QTest::addColumn<bool>("ready"); // download and restore offered
        QTest::addColumn<bool>("deletable");
        // Puts one backup in a list answer and stores it as bytes, a type that a test column takes
        // without being registered.
        auto one = [](Json b) { return QByteArray::fromStdString(list({b}).dump()); };
        auto locked = [](Json b) {
            b["attributes"]["is_locked"] = true;
            return b;
        };
        // 812646400 / 1048576 is exactly 775, shown as "775.0 MB": sizes count in steps of 1024,
        // with one decimal from KB upwards and none for plain bytes.
        QTest::newRow("ready") << one(backup("b", "Nightly", 812646400, true)) << "Nightly"
                               << "775.0 MB · ready" << false << true << true;
        // A running backup has nothing to download or restore yet, but it can already be deleted.
        QTest::newRow("running") << one(backup("b", "Now", 0, false)) << "Now"
                                 << "0 B · running" << false << false << true;
        QTest::newRow("failed") << one(backup("b", "Broken", 0, true, false)) << "Broken"
                                << "0 B · failed" << true << false << true;
        // The key is missing from the record here, and the row falls back to the title "Backup".
        QTest::newRow("no name") << one(backup("b", nullptr, 5, true)) << "Backup"
                                 << "5 B · ready" << false << true << true;
        QTest::newRow("locked") << one(locked(backup("b", "Keep", 2147483648, true))) << "Keep"
                                << "2.0 GB · ready · locked" << false << true << false;
        // The panel lets a failed one go, lock or not.
        QTest::newRow("locked and failed")
            << one(locked(backup("b", "Broken", 0, true, false))) << "Broken"
            << "0 B · failed · locked" << true << false << true;
    }
    void rows() {
        QFETCH(QByteArray, answer);
        QFETCH(QString, title);
        QFETCH(QString, detail);
        QFETCH(bool, danger);
        QFETCH(bool, ready);
        QFETCH(bool, deletable);
        panel->set("GET", kList, SimResponse::text(200, answer, "application/json"));
        auto tab = open();
        QVERIFY(loaded(*tab, 1));
        const QList<ListRow*> shown = shownRows(*tab);
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0]->title(), title);
        QCOMPARE(shown[0]->detail(), detail);
        // Only a failed backup turns the detail line to the danger colour; running and locked ones
        // stay muted.
        QCOMPARE(shown[0]->detailColor(), danger ? palette::danger() : palette::mutedText());
        // Only a finished, successful backup has an archive to fetch or to lay back.
        QCOMPARE(in(shown[0], "backupDownload") != nullptr, ready);
        QCOMPARE(in(shown[0], "backupRestore") != nullptr, ready);
        // Taken from the expected text instead of a column of its own, so in every row that is
        // locked the detail has to end in "locked".
        const bool locked = detail.endsWith(QLatin1String("locked"));
        // Asked for as a plain QWidget because the mark need not be a button.
        QCOMPARE(in<QWidget>(shown[0], "backupLockMark") != nullptr, locked);
        QCOMPARE(in(shown[0], "backupLock")->text(),
                 locked ? QStringLiteral("Unlock") : QStringLiteral("Lock"));
        QAbstractButton* bin = in(shown[0], "backupDelete");
        QCOMPARE(bin->isEnabled(), deletable);
        // A disabled delete button explains itself: its tooltip names the lock and the way out. A
        // locked but failed backup keeps the ordinary tooltip, because it can be deleted.
        QCOMPARE(bin->toolTip(), deletable ? QStringLiteral("Delete backup")
                                           : QStringLiteral("Locked: unlock it to delete it"));
        // isHidden() reads the label's own state, so the check does not depend on whether the
        // window around it is on screen.
        QVERIFY(tab->findChild<QWidget*>(QStringLiteral("backupsEmpty"))->isHidden());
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
        // `deletes` also counts the extra loads: after Cancel the list has been asked for once,
        // after Delete twice.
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
        // The second sentence is made from the Retry-After header, not sent by the panel: 300
        // seconds become "Try again in 5 minutes."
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
        // The panel must send only its own part of the message, so the expected text is cut at "
        // Try" with a capital T. This removes "Try again in 5 minutes." and leaves "please try
        // again later" whole, because section() tells upper from lower case by default.
        SimResponse answer =
            panelError(status, message.section(QStringLiteral(" Try"), 0, 0).toUtf8().constData());
        if (!retryAfter.isEmpty())
            answer.withHeader("Retry-After", retryAfter);
        panel->set(method, path, answer);
        auto tab = open();
        QVERIFY(loaded(*tab, 1));
        // The create button belongs to the tab, the others to the backup's row, so the search
        // starts in a different place.
        QWidget* where = tab.get();
        if (button != QLatin1String("createBackup"))
            where = shownRows(*tab)[0];
        in(where, button.toLatin1().constData())->click();
        // Looks for the message anywhere in `seen`, because restore and delete put their question
        // there first.
        QTRY_VERIFY(user.seen.contains(message));
        // A refused request is not repeated, not even when Retry-After names a time.
        QCOMPARE(panel->count(method, path), 1);
        QCOMPARE(panel->count("GET", kList), 1);
    }

    // While a backup runs and the tab is shown, one look every 5 s at most, until it is done.
    void pollsWhileRunning() {
        panel->set("GET", kList, SimResponse::json(200, list({backup("b1", "Now", 0, false)})));
        auto tab = open();
        QVERIFY(loaded(*tab, 1));
        QTRY_VERIFY(timer->active);
        // Exactly one look is booked after the load, with the tab's own interval. The line after
        // it keeps that constant from dropping below 5 s.
        QCOMPARE(timer->started, QList<milliseconds>{BackupsTab::kPollInterval});
        QVERIFY(BackupsTab::kPollInterval >= seconds(5));
        QCOMPARE(panel->count("GET", kList), 1); // nothing before the timer says so

        fire(*timer); // still running: the next look is booked again
        QTRY_COMPARE(panel->count("GET", kList), 2);
        QTRY_VERIFY(timer->active);
        QCOMPARE(timer->started.size(), 2);

        // Changed before the timer fires, so the next look is the one that finds the backup
        // finished.
        panel->set("GET", kList, SimResponse::json(200, list({backup("b1", "Now", 4096, true)})));
        fire(*timer);
        QTRY_COMPARE(shownRows(*tab)[0]->detail(), QStringLiteral("4.0 KB · ready"));
        // Leaves time for a wrongly booked look to show up in the log before it is checked.
        QTest::qWait(50);
        QVERIFY(!timer->active); // done: no more looks
        QCOMPARE(timer->started.size(), 2);
        // The opening load and the two looks fired by hand.
        QCOMPARE(panel->count("GET", kList), 3);
    }

    // A failed one ends the looks as well, and shows in the danger colour.
    void pollEndsOnFailure() {
        panel->set("GET", kList, SimResponse::json(200, list({backup("b1", "Now", 0, false)})));
        auto tab = open();
        QTRY_VERIFY(timer->active);
        // Completed but not successful: what ends the looks is that the backup is no longer
        // running, not that it worked.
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
        // Checked without waiting, because hide() and show() deliver their events before they
        // return; the timer has to be stopped and booked within those calls.
        QVERIFY(!timer->active);
        tab->show();
        QVERIFY(timer->active);
        // Still the opening load: showing the tab again books a look with the timer and sends no
        // request itself.
        QCOMPARE(panel->count("GET", kList), 1);

        // The first tab is still shown with a look booked, so the second one gets a log of its
        // own; in a shared one its bookings could not be told apart.
        auto hiddenLog = std::make_shared<HandTimer::Log>();
        auto hidden = open(false, hiddenLog);
        // The count covers both tabs. The second has loaded its list once without being shown, so
        // it knows of the running backup and still books nothing.
        QTRY_COMPARE(panel->count("GET", kList), 2);
        QTest::qWait(50);
        QVERIFY(hiddenLog->started.isEmpty());
    }

    void downloadName_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QString>("file");
        // The colons that the tab puts into its own names are refused in some systems' file names,
        // so each turns into a hyphen.
        QTest::newRow("our own name") << QByteArray("Vantor 2025-03-02T09:05:03.250")
                                      << "Vantor 2025-03-02T09-05-03.250.tar.gz";
        QTest::newRow("every refused character")
            << QByteArray("a<b>c:d\"e/f\\g|h?i*j") << "a-b-c-d-e-f-g-h-i-j.tar.gz";
        QTest::newRow("control character") << QByteArray("line\nbreak\t") << "line-break-.tar.gz";
        // Dots and spaces at the end are cut off, not replaced, and the cut comes before .tar.gz
        // is added.
        QTest::newRow("trailing dots and spaces")
            << QByteArray("Before update.. ") << "Before update.tar.gz";
        // Cutting leaves an empty name here, so the backup's uuid, b7, stands in. A record with no
        // name at all, as in the next row, becomes "Backup" instead.
        QTest::newRow("nothing usable left") << QByteArray(" ... ") << "b7.tar.gz";
        QTest::newRow("no name") << QByteArray() << "Backup.tar.gz";
        QTest::newRow("non-ASCII kept") << QByteArray("Welt für alle") << "Welt für alle.tar.gz";
    }
    // The name offered in the save dialog is one every system takes.
    void downloadName() {
        QFETCH(QByteArray, name);
        QFETCH(QString, file);
        // Only a null QByteArray, the "no name" row, turns into a missing key; any other name is
        // passed on as it is.
        const VantorBackup b = VantorBackup::fromJson(
            backup("b7", name.isNull() ? nullptr : name.constData(), 1, true));
        QCOMPARE(BackupsState::downloadName(b), file);
    }

    // The archive arrives byte for byte (every byte value) at the chosen path, under the offered
    // name; the row says so.
    void downloadSaves() {
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("saved.tar.gz"));
        SaveAs save(target);
        const QByteArray signedPath = kList + "/b1/download";
        // The signed address leads back to the fake panel, which plays the node as well. Its
        // answer is set under the path without the token in the query.
        panel->set(
            "GET", signedPath,
            signedUrl(panel->url().toString() + QStringLiteral("/download/backup?token=t1")));
        panel->set("GET", "/download/backup",
                   SimResponse::text(200, allBytes(), "application/gzip"));
        panel->set("GET", kList,
                   SimResponse::json(
                       200, list({backup("b1", "Vantor 2025-03-02T09:05:03.250", 256, true)})));
        auto tab = open();
        QVERIFY(loaded(*tab, 1));
        // Made before the click, so a download that ends quickly cannot finish unnoticed.
        QSignalSpy ended(transfers.get(), &TransferList::ended);
        in(shownRows(*tab)[0], "backupDownload")->click();
        QVERIFY(ended.wait(10'000));
        // The offered name and the chosen one differ on purpose: the dialog suggests the cleaned
        // backup name, and the archive must land where the user pointed.
        QCOMPARE(save.offered, QStringList{"Vantor 2025-03-02T09-05-03.250.tar.gz"});
        QFile saved(target);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), allBytes());
        // Only the finished file may be left; anything used while saving has to be gone by the
        // time `ended` is sent.
        QCOMPARE(filesIn(dir.path()), QStringList{"saved.tar.gz"});
        QCOMPARE(tab->transferRows().size(), 1);
        QCOMPARE(tab->transferRows()[0]->statusText(), QStringLiteral("Done"));
        QCOMPARE(transfers->running(), 0);
        // The cross dismisses an ended row.
        QTest::mouseClick(in(tab->transferRows()[0], "transferCancel"), Qt::LeftButton);
        QTRY_VERIFY(tab->transferRows().isEmpty());
        QVERIFY(!tab->findChild<QWidget*>(QStringLiteral("backupTransfers"))->isVisible());
    }

    // A cancelled save dialog asks the panel for nothing.
    void downloadNotChosen() {
        // Braces are needed: with round brackets this line would declare a function instead of an
        // object.
        SaveAs save{QString()};
        auto tab = open();
        QVERIFY(loaded(*tab, 1));
        in(shownRows(*tab)[0], "backupDownload")->click();
        QTRY_COMPARE(save.offered.size(), 1);
        // The dialog has already answered, so a request sent in spite of the empty choice would
        // arrive in this time and be counted.
        QTest::qWait(50);
        QCOMPARE(panel->count("GET", kList + "/b1/download"), 0);
        QVERIFY(tab->transferRows().isEmpty());
    }

    void downloadFails_data() {
        QTest::addColumn<int>("where"); // 0: the signed address, 1: the node
        QTest::addColumn<QString>("message");
        QTest::newRow("no signed address")
            << 0 << "This server is currently restoring from a backup, please try again later.";
        QTest::newRow("node refuses")
            << 1 << "The requested resource was not found on this server.";
    }
    // The failure's own words on the row; nothing at the chosen path, and what was there stays.
    void downloadFails() {
        QFETCH(int, where);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("old.tar.gz"));
        {
            // The inner block closes the file, so "kept" is on disk before the download begins.
            QFile old(target);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("kept");
        }
        SaveAs save(target);
        const QByteArray signedPath = kList + "/b1/download";
        if (where == 0) {
            panel->set("GET", signedPath, panelError(409, message.toUtf8().constData()));
        } else {
            // The panel hands out a good address here, and the refusal comes from the node behind
            // it as a plain object with an "error" text. Both sources must end up on the row in
            // their own words.
            panel->set("GET", signedPath,
                       signedUrl(panel->url().toString() + QStringLiteral("/download/backup")));
            panel->set("GET", "/download/backup",
                       SimResponse::json(
                           404, Json{{"error", message.toStdString()}, {"request_id", "r1"}}));
        }
        auto tab = open();
        QVERIFY(loaded(*tab, 1));
        QSignalSpy ended(transfers.get(), &TransferList::ended);
        in(shownRows(*tab)[0], "backupDownload")->click();
        QVERIFY(ended.wait(10'000));
        QCOMPARE(tab->transferRows().size(), 1);
        QCOMPARE(tab->transferRows()[0]->phase(), TransferRow::Phase::Failed);
        QCOMPARE(tab->transferRows()[0]->statusText(), message);
        QFile old(target);
        QVERIFY(old.open(QIODevice::ReadOnly));
        // The old archive has the very name the download was meant for, so a save that opened its
        // target before it had an answer would have emptied it.
        QCOMPARE(old.readAll(), QByteArray("kept"));
        QCOMPARE(filesIn(dir.path()), QStringList{"old.tar.gz"});
    }

    // The cross stops a download under way: no file at the chosen path, none beside it. The
    // screenshot is taken mid-file.
    void downloadCancelled() {
        // Declared before the tab, so the node is still there when the tab is destroyed at the
        // end.
        StallingNode node;
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("world.tar.gz"));
        SaveAs save(target);
        panel->set("GET", kList + "/b1/download", signedUrl(node.url()));
        auto tab = open();
        QVERIFY(loaded(*tab, 1));
        QSignalSpy ended(transfers.get(), &TransferList::ended);
        in(shownRows(*tab)[0], "backupDownload")->click();
        QTRY_COMPARE(tab->transferRows().size(), 1);
        TransferRow* row = tab->transferRows()[0];
        // Waits until the first 4096 bytes have arrived, so the cancel really falls in the middle
        // of the file and there is partial data to clear away.
        QTRY_COMPARE(row->statusText(), QStringLiteral("4.0 KB of 1.0 MB"));
        QCOMPARE(transfers->running(), 1);
        screen_test::screenshot(tab.get(), QStringLiteral("backups_downloading"));
        QTest::mouseClick(in(row, "transferCancel"), Qt::LeftButton);
        QVERIFY(ended.wait(10'000));
        // A cancelled row stays in the list with its last state until it is dismissed, so the
        // pointer taken before the click can still be read.
        QCOMPARE(row->statusText(), QStringLiteral("Cancelled"));
        QCOMPARE(transfers->running(), 0);
        QVERIFY(filesIn(dir.path()).isEmpty());
    }

    void leaveWhileDownloading_data() {
        QTest::addColumn<bool>("running");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("mayGo");
        QTest::newRow("nothing running: no question") << false << "" << true;
        QTest::newRow("running, kept") << true << "confirmCancel" << false;
        QTest::newRow("running, stopped") << true << "confirmAction" << true;
    }
    // Leaving the server asks once before downloads under way are stopped; on yes they are, and
    // nothing is left behind.
    void leaveWhileDownloading() {
        QFETCH(bool, running);
        QFETCH(QString, answer);
        QFETCH(bool, mayGo);
        User user;
        user.confirmWith = answer;
        user.install();
        StallingNode node;
        QTemporaryDir dir;
        SaveAs save(dir.filePath(QStringLiteral("a.tar.gz")));
        panel->set("GET", kList + "/b1/download", signedUrl(node.url()));
        auto page = std::make_unique<ServerPage>(server(), *live);
        page->resize(1000, 640);
        page->show();
        page->selectTab(3);
        // Null if position 3 held another tab, so this also pins the position the test depends on.
        auto* tab = qobject_cast<BackupsTab*>(page->content());
        QVERIFY(tab);
        QVERIFY(loaded(*tab, 1));
        if (running) {
            in(shownRows(*tab)[0], "backupDownload")->click();
            QTRY_COMPARE(tab->transferRows().size(), 1);
            // The question is asked only about transfers under way, so the download must have
            // reached Running before the page is asked to close.
            QTRY_COMPARE(tab->transferRows()[0]->phase(), TransferRow::Phase::Running);
        }
        // Waits for the page's decision while the installed User presses the button named in the
        // data row. With nothing running the answer is yes and `seen` stays empty.
        const bool go = await(page->mayClose());
        QCOMPARE(go, mayGo);
        QCOMPARE(user.seen, running ? QStringList{"Stop running transfers?"} : QStringList{});
        if (!running)
            return;
        // Yes cancels the transfer before the page is gone; No leaves it running as it was.
        QTRY_COMPARE(tab->transferRows()[0]->phase(),
                     mayGo ? TransferRow::Phase::Cancelled : TransferRow::Phase::Running);
        // In the "kept" row the download is still running at this point, so the check after it
        // also covers a page that goes with a transfer under way.
        page.reset(); // the page goes, as it does once the user agreed
        QTRY_VERIFY(filesIn(dir.path()).isEmpty());
    }

    void sharedWithFiles_data() {
        QTest::addColumn<int>("from"); // the tab the download starts on: 3 Backups, 1 Files
        QTest::addColumn<bool>("fails");
        QTest::newRow("backup, done") << 3 << false;
        QTest::newRow("backup, refused by the node") << 3 << true;
        QTest::newRow("file, done") << 1 << false;
        QTest::newRow("file, refused by the node") << 1 << true;
    }
    // A backup's download joins the server's one transfer list, as a file's does: the other tab
    // shows the same row while it runs (moving there asks nothing), and it ends there, done with
    // every byte at the chosen place, or failed with the node's words and nothing left behind.
    void sharedWithFiles() {
        QFETCH(int, from);
        QFETCH(bool, fails);
        User user;
        user.install();
        // Answers only when the test calls answer(), so the move between the tabs is sure to
        // happen while the download runs.
        HeldNode node;
        QTemporaryDir dir;
        SaveAs save(dir.filePath(QStringLiteral("saved.bin")));
        panel->set("GET", kList + "/b1/download", signedUrl(node.url()));
        panel->set(
            "GET", kFiles + "/list",
            SimResponse::json(
                200, list({Json{{"object", "file_object"},
                                {"attributes",
                                 {{"name", "world.dat"}, {"is_file", true}, {"size", 256}}}}})));
        // Both kinds of download lead to the same node, so everything after the start is the same
        // for a backup and for a file.
        panel->set("GET", kFiles + "/download", signedUrl(node.url()));
        ServerPage page(server(), *live);
        page.resize(1000, 640);
        page.show();
        page.selectTab(from);
        // The tab that `from` selected decides the branch: a backup starts from its button, a file
        // through the Files tab's downloadRow() on its only row.
        if (auto* backups = qobject_cast<BackupsTab*>(page.content())) {
            QVERIFY(loaded(*backups, 1));
            in(shownRows(*backups)[0], "backupDownload")->click();
        } else {
            auto* files = qobject_cast<FilesTab*>(page.content());
            QVERIFY(files);
            QTRY_COMPARE(files->model()->rowCount(), 1);
            files->downloadRow(0);
        }
        // Asks the page for its current tab at each call, so the same lambda finds the rows of the
        // other tab after the move.
        const auto rows = [&page] { return page.content()->findChildren<TransferRow*>(); };
        QTRY_COMPARE(rows().size(), 1);
        QTRY_COMPARE(rows()[0]->phase(), TransferRow::Phase::Running);
        // A whole archive comes in two halves, one before the move to the other tab.
        const QByteArray archive = allBytes();
        // The headers announce 256 bytes and the first 128 follow, so the row reads "128 B of 256
        // B". In the refused case nothing is sent yet; with no length known the row says just "0
        // B".
        if (!fails)
            node.answer("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                        "Content-Length: 256\r\n\r\n" +
                        archive.left(128));
        const QString midway = fails ? QStringLiteral("0 B") : QStringLiteral("128 B of 256 B");
        QTRY_COMPARE(rows()[0]->statusText(), midway);
        const QString source = from == 3 ? QStringLiteral("backup") : QStringLiteral("file");
        if (!fails)
            screen_test::screenshot(&page,
                                    tabName(from) + QStringLiteral("_transfer_of_") + source);

        const int other = from == 3 ? 1 : 3;
        page.selectTab(other);
        QTRY_COMPARE(page.tab(), other);
        QTRY_COMPARE(rows().size(), 1);
        // Taken from the tab moved to. It must show the name, phase and progress that the first
        // tab had, as both show the same transfer.
        TransferRow* row = rows()[0];
        QCOMPARE(row->name(), QStringLiteral("saved.bin"));
        QCOMPARE(row->phase(), TransferRow::Phase::Running);
        QCOMPARE(row->statusText(), midway);
        QCOMPARE(page.transfers().running(), 1);
        // Changing tabs within the server leaves the transfer running, so nothing is asked, unlike
        // leaving the server.
        QVERIFY(user.seen.isEmpty());
        if (!fails) {
            QTest::qWait(50);
            screen_test::screenshot(&page,
                                    tabName(other) + QStringLiteral("_transfer_of_") + source);
        }

        QSignalSpy ended(&page.transfers(), &TransferList::ended);
        const QByteArray refusal =
            R"({"error":"The requested resource was not found on this server."})";
        // Completes the reply begun earlier: bytes 128 to 255 finish the 256 announced. A refusal
        // is sent here in one piece, with its length taken from the text so that the two always
        // agree.
        node.answer(fails ? "HTTP/1.1 404 Not Found\r\nContent-Type: application/json\r\n"
                            "Content-Length: " +
                                QByteArray::number(refusal.size()) + "\r\n\r\n" + refusal
                          : archive.mid(128));
        QVERIFY(ended.wait(10'000));
        // One download ends once, even though two tabs have shown it.
        QCOMPARE(ended.size(), 1);
        // Compares pointers: the row that was running is the one that now shows the result, with
        // no second row beside it.
        QCOMPARE(rows(), QList<TransferRow*>{row});
        QCOMPARE(row->phase(), fails ? TransferRow::Phase::Failed : TransferRow::Phase::Done);
        QCOMPARE(row->statusText(),
                 fails ? QStringLiteral("The requested resource was not found on this server.")
                       : QStringLiteral("Done"));
        QCOMPARE(page.transfers().running(), 0);
        if (fails) {
            QVERIFY(filesIn(dir.path()).isEmpty());
        } else {
            QFile saved(dir.filePath(QStringLiteral("saved.bin")));
            QVERIFY(saved.open(QIODevice::ReadOnly));
            // Both halves in order, the first received before the tab was changed and the second
            // after it.
            QCOMPARE(saved.readAll(), archive);
        }
    }

    void noPollWhenNothingRuns() {
        auto tab = open();
        QVERIFY(loaded(*tab, 1));
        // The load is over, so a booking that was going to follow it would be in the log by now.
        // The only backup is finished, and no look may be booked at all.
        QTest::qWait(50);
        QVERIFY(timer->started.isEmpty());
    }
};

QTEST_MAIN(TestBackupsTab)
#include "tst_backups_tab.moc"
