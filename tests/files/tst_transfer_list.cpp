// The server's transfer list without widgets, against a fake panel whose node routes the test
// sets: a file's and a backup's download go the same way to the same ends (saved, refused by the
// panel, refused by the node, not writable here), a download stopped before its address arrives
// never reaches the node, uploads wait their turn and a stopped one is never sent, and the
// listing is called stale once, after the queue, whatever failed in it.

#include "await.h"
#include "fake_panel.h"
#include "held_node.h"

#include "core/client.h"
#include "core/transfer_list.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using Json = nlohmann::ordered_json;
using Phase = TransferList::Phase;

namespace {

const QString kServer = QStringLiteral("srv1");
const QByteArray kBase = "/api/client/servers/srv1";

QByteArray everyByte() {
    QByteArray bytes;
    for (int b = 0; b < 256; ++b)
        bytes.append(char(b));
    return bytes;
}

SimResponse signedUrl(const QString& url) {
    return SimResponse::json(
        200, Json{{"object", "signed_url"}, {"attributes", {{"url", url.toStdString()}}}});
}

SimResponse panelError(int status, const char* detail) {
    return SimResponse::json(
        status, Json{{"errors", {{{"code", "DisplayException"}, {"detail", detail}}}}});
}

QStringList entries(const QString& dir) {
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

} // namespace

class TestTransferList : public QObject {
    Q_OBJECT

    std::unique_ptr<FakePanel> panel;
    std::unique_ptr<VantorApi> api;
    std::unique_ptr<TransferList> list;
    std::unique_ptr<QTemporaryDir> temp;

    QString node(const char* path) const { return panel->url().toString() + QLatin1String(path); }
    QString local(const QString& name, const QByteArray& bytes = "x") const {
        const QString path = temp->filePath(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            qWarning("could not write %s", qPrintable(path));
        return path;
    }
    QStringList names() const {
        QStringList out;
        for (const TransferList::Item& item : list->items())
            out << item.name;
        return out;
    }
    QList<Phase> phases() const {
        QList<Phase> out;
        for (const TransferList::Item& item : list->items())
            out << item.phase;
        return out;
    }

private Q_SLOTS:
    void init() {
        panel = std::make_unique<FakePanel>();
        api = std::make_unique<VantorApi>(panel->url());
        list = std::make_unique<TransferList>(*api, kServer);
        temp = std::make_unique<QTemporaryDir>();
    }
    void cleanup() {
        list.reset();
        api.reset();
        panel.reset();
        temp.reset();
    }

    void download_data() {
        QTest::addColumn<bool>("backup");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<int>("phase");
        QTest::addColumn<QString>("failure"); // the words; for this computer's, how they start
        for (const bool backup : {false, true}) {
            const char* kind = backup ? "backup" : "file";
            QTest::addRow("%s, saved", kind) << backup << "saved" << int(Phase::Done) << "";
            QTest::addRow("%s, no address", kind)
                << backup << "no address" << int(Phase::Failed)
                << "This server is currently restoring from a backup, please try again later.";
            QTest::addRow("%s, node refuses", kind)
                << backup << "node refuses" << int(Phase::Failed)
                << "The requested resource was not found on this server.";
            QTest::addRow("%s, not writable here", kind)
                << backup << "not writable" << int(Phase::Failed)
                << "saved.bin cannot be written: ";
        }
    }
    // Both kinds: the item named after the chosen file, ending once, with the words of whoever
    // refused; every byte at the chosen place, or nothing there. Its cross then dismisses it.
    void download() {
        QFETCH(bool, backup);
        QFETCH(QString, outcome);
        const QByteArray address =
            backup ? kBase + "/backups/b1/download" : kBase + "/files/download";
        if (outcome == QLatin1String("no address"))
            panel->on("GET", address,
                      panelError(409, "This server is currently restoring from a backup, please "
                                      "try again later."));
        else
            panel->on("GET", address, signedUrl(node("/node/download?token=t1")));
        if (outcome == QLatin1String("node refuses"))
            panel->on("GET", "/node/download",
                      SimResponse::json(404, Json{{"error", "The requested resource was not "
                                                            "found on this server."}}));
        else
            panel->on("GET", "/node/download",
                      SimResponse::text(200, everyByte(), "application/octet-stream"));
        const QString folder = outcome == QLatin1String("not writable")
                                   ? temp->filePath(QStringLiteral("missing"))
                                   : temp->path();
        const QString target = folder + QStringLiteral("/saved.bin");

        QSignalSpy ended(list.get(), &TransferList::ended);
        const int id = list->download(target, backup ? list->backupUrl(QStringLiteral("b1"))
                                                     : list->fileUrl(QStringLiteral("/w.dat")));
        QCOMPARE(names(), QStringList{"saved.bin"});
        QCOMPARE(list->running(), 1);
        QVERIFY(ended.wait(10'000));
        QTest::qWait(20);
        QCOMPARE(ended.size(), 1);
        QCOMPARE(ended[0][0].toInt(), id);
        const TransferList::Item* item = list->item(id);
        QVERIFY(item);
        QTEST(int(item->phase), "phase");
        QFETCH(QString, failure);
        if (outcome == QLatin1String("not writable"))
            // The system's reason follows.
            QVERIFY2(item->failure.startsWith(failure) && item->failure.size() > failure.size(),
                     qPrintable(item->failure));
        else
            QCOMPARE(item->failure, failure);
        QCOMPARE(list->running(), 0);
        if (item->phase == Phase::Done) {
            QCOMPARE(item->done, qint64(256));
            QFile saved(target);
            QVERIFY(saved.open(QIODevice::ReadOnly));
            QCOMPARE(saved.readAll(), everyByte());
        } else {
            QVERIFY(entries(temp->path()).isEmpty());
        }
        if (!backup)
            QCOMPARE(panel->requestsTo(address)[0].queryValue(QStringLiteral("file")),
                     std::optional(QStringLiteral("/w.dat")));

        QSignalSpy removed(list.get(), &TransferList::removed);
        list->cancel(id);
        QCOMPARE(removed.size(), 1);
        QVERIFY(list->items().empty());
    }

    // Stopped while its address is on its way: it ends at once, and the node is never asked.
    void stoppedBeforeTheAddress() {
        const QByteArray address = kBase + "/backups/b1/download";
        panel->on("GET", address, signedUrl(node("/node/download?token=t1")));
        panel->on("GET", "/node/download", SimResponse::text(200, everyByte(), "application/gzip"));
        QSignalSpy ended(list.get(), &TransferList::ended);
        const int id = list->download(temp->filePath(QStringLiteral("a.tar.gz")),
                                      list->backupUrl(QStringLiteral("b1")));
        list->cancel(id);
        QCOMPARE(ended.size(), 1);
        QCOMPARE(list->item(id)->phase, Phase::Cancelled);
        QCOMPARE(list->running(), 0);
        QTRY_COMPARE(panel->requestsTo(address).size(), 1);
        QTest::qWait(100);
        QCOMPARE(panel->requestsTo("/node/download").size(), 0);
        QCOMPARE(ended.size(), 1);
        QVERIFY(entries(temp->path()).isEmpty());
    }

    // One at a time, in order; a waiting one stopped is never sent, and stopping all stops the
    // one under way and starts nothing more.
    void uploadsWaitTheirTurn() {
        HeldNode silent; // never told: the first upload stays under way
        panel->on("GET", kBase + "/files/upload", signedUrl(silent.url("/upload/file?token=t")));
        const QStringList files = {local(QStringLiteral("a.txt")), local(QStringLiteral("b.txt")),
                                   local(QStringLiteral("c.txt"))};
        list->upload(files, QStringLiteral("/plugins"));
        QCOMPARE(names(), (QStringList{"a.txt", "b.txt", "c.txt"}));
        QTRY_COMPARE(phases(), (QList<Phase>{Phase::Running, Phase::Waiting, Phase::Waiting}));
        QCOMPARE(panel->requestsTo(kBase + "/files/upload").size(), 1);

        list->cancel(list->items()[1].id);
        QCOMPARE(phases(), (QList<Phase>{Phase::Running, Phase::Cancelled, Phase::Waiting}));
        list->stopAll();
        QTRY_COMPARE(phases(),
                     (QList<Phase>{Phase::Cancelled, Phase::Cancelled, Phase::Cancelled}));
        QCOMPARE(list->running(), 0);
        QTest::qWait(100);
        QCOMPARE(panel->requestsTo(kBase + "/files/upload").size(), 1);
    }

    // A file and an empty folder land and leave the list; one refused stays with the panel's
    // words; the listing is called stale once, when the queue is through.
    void uploadsLand() {
        int asked = 0;
        panel->on("GET", kBase + "/files/upload", [&](const SimRequest&) {
            return ++asked == 1 ? signedUrl(node("/node/upload?token=u1"))
                                : panelError(400, "No room left.");
        });
        panel->on("POST", "/node/upload", SimResponse::empty(200));
        panel->on("POST", kBase + "/files/create-folder", SimResponse::empty(204));
        QVERIFY(QDir().mkpath(temp->filePath(QStringLiteral("site/empty"))));
        const QString first = local(QStringLiteral("first.txt"), "one");
        const QString second = local(QStringLiteral("second.txt"), "two");
        QSignalSpy landed(list.get(), &TransferList::uploadsLanded);
        list->upload({first, temp->filePath(QStringLiteral("site")), second},
                     QStringLiteral("/plugins"));
        QCOMPARE(names(), (QStringList{"first.txt", "empty", "second.txt"}));
        QVERIFY(landed.wait(10'000));
        QCOMPARE(names(), QStringList{"second.txt"});
        QCOMPARE(phases(), QList<Phase>{Phase::Failed});
        QCOMPARE(list->items()[0].failure, QStringLiteral("No room left."));
        QCOMPARE(landed.size(), 1);
        const QList<SimRequest> made = panel->requestsTo(kBase + "/files/create-folder");
        QCOMPARE(made.size(), 1);
        QCOMPARE(made[0].body, QByteArray(R"({"root":"/plugins/site","name":"empty"})"));
        const QList<SimRequest> sent = panel->requestsTo("/node/upload");
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].queryValue(QStringLiteral("directory")),
                 std::optional(QStringLiteral("/plugins")));
        QVERIFY(sent[0].body.contains("filename=\"first.txt\""));
    }
};

QTEST_MAIN(TestTransferList)
#include "tst_transfer_list.moc"
