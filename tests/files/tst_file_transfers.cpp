// Files through the node's signed addresses, client against the simulator: bytes arrive as they
// were, a token works once, the node's size limit is said in its words, a cancelled or failed
// download leaves the chosen file as it was. Also rename and raw file bytes.

#include "await.h"
#include "core/client.h"
#include "core/transfer.h"
#include "panel_sim.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Three rounds of the values 0 to 255, 768 bytes in all, so NUL, CR, LF and bytes above 127 each
// cross the wire several times and a text conversion on the way would show.
QByteArray everyByte() {
    QByteArray bytes;
    for (int round = 0; round < 3; ++round)
        for (int b = 0; b < 256; ++b)
            bytes.append(char(b));
    return bytes;
}

// Gives the marker "<missing>" when the file can't be opened, so a comparison fails with a
// readable value and a missing file is told apart from an empty one.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// False also on a short write. The file is closed, and its buffer flushed, when f goes out of
// scope, so a transfer started afterwards reads the whole content.
bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace

// Each test gets its own simulator, signed-in client and temporary folder from init(). upload()
// and run() drive a transfer to its end through signed addresses, while tree() and serverBytes()
// look straight into the simulator's files, so what was stored is checked without going through
// the client.
class TestFileTransfers : public QObject {
    Q_OBJECT

    std::unique_ptr<PanelSim> sim;
    std::unique_ptr<VantorApi> api;
    QString server;
    std::unique_ptr<QTemporaryDir> temp;

    sim::FileTree& tree() { return sim->server(server)->files; }
    QByteArray serverBytes(const QString& path) {
        QByteArray out;
        return tree().read(path, out) == sim::FsError::None ? out : QByteArray("<missing>");
    }
    QString local(const QString& name) const { return temp->filePath(name); }
    // One upload of a local file into `dir`, run to its end.
    Transfer::State upload(const QString& file, const QString& dir, QString* error = nullptr,
                           QUrl* used = nullptr) {
        // A fresh address is asked for on each call; `used` hands it out so a test can try the
        // same one again.
        const QUrl url = await(api->uploadUrl(server, dir));
        if (used)
            *used = url;
        return run(Transfer::upload(url, file, QFileInfo(file).fileName()), error);
    }
    // Takes ownership of the transfer. The state and the error are copied out before the object is
    // deleted on return, so callers must not touch the pointer afterwards.
    static Transfer::State run(Transfer* transfer, QString* error = nullptr) {
        std::unique_ptr<Transfer> owned(transfer);
        const Transfer::State state = await(transfer->wait());
        if (error)
            *error = transfer->error();
        return state;
    }

private Q_SLOTS:
    // The order matters: the simulator is started before its url() is used, and the servers are
    // asked for after the login whose account they belong to.
    void init() {
        sim = std::make_unique<PanelSim>();
        QVERIFY(sim->start());
        api = std::make_unique<VantorApi>(sim->url());
        await(api->init());
        await(api->login(sim->demoUser(), sim->demoPassword()));
        server = await(api->servers()).front().identifier();
        temp = std::make_unique<QTemporaryDir>();
    }
    // The client goes before the simulator it talks to.
    void cleanup() {
        api.reset();
        sim.reset();
        temp.reset();
    }

    void roundTrip_data() {
        QTest::addColumn<QString>("dir");
        QTest::addColumn<QString>("name");
        QTest::newRow("root") << "/"
                              << "bytes.bin";
        // A + left unencoded in a query can be read back as a space, which would turn this folder
        // into another one.
        QTest::newRow("a folder made on the way, + and space kept") << "/up a+b/c"
                                                                    << "ü data.bin";
    }
    void roundTrip() {
        QFETCH(QString, dir);
        QFETCH(QString, name);
        QVERIFY(writeFile(local(name), everyByte()));
        QString error;
        QCOMPARE(upload(local(name), dir, &error), Transfer::State::Done);
        QCOMPARE(error, QString());
        // The root is dropped before joining: "/" and "bytes.bin" give "/bytes.bin", not
        // "//bytes.bin".
        const QString remote = (dir == QLatin1String("/") ? QString() : dir) + '/' + name;
        QCOMPARE(serverBytes(remote), everyByte());

        const QString back = local(QStringLiteral("back.bin"));
        Transfer* down = Transfer::download(await(api->downloadUrl(server, remote)), back);
        // -1 is no real byte count, so a download that reports no progress fails the comparisons
        // below.
        qint64 lastDone = -1, lastTotal = -1;
        connect(down, &Transfer::progressed, [&](qint64 done, qint64 total) {
            lastDone = done;
            lastTotal = total;
        });
        QCOMPARE(run(down), Transfer::State::Done);
        QCOMPARE(readAll(back), everyByte());
        QCOMPARE(lastDone, qint64(everyByte().size()));
        QCOMPARE(lastTotal, qint64(everyByte().size()));
    }

    // The node takes each token once; the second request changes nothing.
    void tokenOnce() {
        QVERIFY(writeFile(local("a.txt"), "first"));
        QUrl url;
        QCOMPARE(upload(local("a.txt"), "/", nullptr, &url), Transfer::State::Done);
        // Other bytes under the same name: had the spent address been taken, the server would now
        // hold "second".
        QVERIFY(writeFile(local("a.txt"), "second"));
        QString error;
        QCOMPARE(run(Transfer::upload(url, local("a.txt"), "a.txt"), &error),
                 Transfer::State::Failed);
        QCOMPARE(error, QStringLiteral("The requested resource was not found on this server."));
        QCOMPARE(serverBytes("/a.txt"), QByteArray("first"));

        const QUrl down = await(api->downloadUrl(server, "/a.txt"));
        QCOMPARE(run(Transfer::download(down, local("one"))), Transfer::State::Done);
        QCOMPARE(run(Transfer::download(down, local("two")), &error), Transfer::State::Failed);
        QVERIFY(!QFile::exists(local("two")));
    }

    void overLimit() {
        sim->state().setUploadLimitMb(1);
        // One byte over: 1 MB is 1048576 bytes here and the file has 1048577.
        QVERIFY(writeFile(local("big.bin"), QByteArray(1024 * 1024 + 1, 'x')));
        QString error;
        QCOMPARE(upload(local("big.bin"), "/", &error), Transfer::State::Failed);
        QCOMPARE(error, QStringLiteral("File big.bin is larger than the maximum file upload size "
                                       "of 1 MB."));
        QCOMPARE(serverBytes("/big.bin"), QByteArray("<missing>"));
    }

    // A failed or cancelled download leaves what was at the chosen place.
    void downloadKeepsOld_data() {
        QTest::addColumn<QString>("remote");
        QTest::addColumn<bool>("cancel");
        QTest::newRow("no such file") << "/nothing.bin" << false;
        QTest::newRow("a folder") << "/" << false;
        QTest::newRow("cancelled") << "/big.bin" << true;
    }
    void downloadKeepsOld() {
        QFETCH(QString, remote);
        QFETCH(bool, cancel);
        // 64 MB keeps the download going long enough for a progress report to come before the end,
        // which is where the cancelled row stops it.
        QVERIFY(tree().addGenerated("/big.bin", 64 * 1024 * 1024, "line\n", false,
                                    QDateTime::currentDateTimeUtc()) == sim::FsError::None);
        QVERIFY(writeFile(local("keep"), "old"));
        Transfer* down = Transfer::download(await(api->downloadUrl(server, remote)), local("keep"));
        if (cancel) {
            connect(down, &Transfer::progressed, down, &Transfer::cancel);
        }
        QString error;
        const Transfer::State state = run(down, &error);
        QCOMPARE(state, cancel ? Transfer::State::Cancelled : Transfer::State::Failed);
        if (!cancel)
            QCOMPARE(error, QStringLiteral("The requested resource was not found on this server."));
        QCOMPARE(readAll(local("keep")), QByteArray("old"));
        // The folder holds just the old file, so no partly written download was left beside it.
        QCOMPARE(QDir(temp->path()).entryList(QDir::Files), QStringList{"keep"});
    }

    // Only the node's own addresses are trusted as far as loopback goes; others must be https.
    void insecureAddress() {
        QString error;
        QCOMPARE(
            run(Transfer::download(QUrl("http://example.com/download/file?token=x"), local("x")),
                &error),
            Transfer::State::Failed);
        // The wording is left open; what matters is that there is a reason to show and no file.
        QVERIFY(!error.isEmpty());
        QVERIFY(!QFile::exists(local("x")));
    }

    void rename_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("failure");
        // An empty failure means the rename must succeed. The test itself makes no folder "sub"
        // for the second row.
        QTest::newRow("a new name") << "a.txt"
                                    << "b.txt" << QString();
        QTest::newRow("into a folder") << "a.txt"
                                       << "sub/a.txt" << QString();
        QTest::newRow("onto an existing file")
            << "a.txt"
            << "c.txt"
            << "Cannot move or rename file, destination already exists.";
    }
    void rename() {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, failure);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        tree().write("/a.txt", "A", now);
        tree().write("/c.txt", "C", now);
        const Failure f = failureOf(api->renameFile(server, "/", from, to));
        QCOMPARE(f.text, failure);
        if (failure.isEmpty()) {
            QCOMPARE(serverBytes('/' + to), QByteArray("A"));
            QCOMPARE(serverBytes("/a.txt"), QByteArray("<missing>"));
        } else {
            // A refused rename leaves both files with their own bytes; the target is not
            // overwritten.
            QCOMPARE(serverBytes("/a.txt"), QByteArray("A"));
            QCOMPARE(serverBytes("/c.txt"), QByteArray("C"));
        }
    }

    void rawBytes() {
        tree().write("/raw.bin", everyByte(), QDateTime::currentDateTimeUtc());
        QCOMPARE(await(api->fileBytes(server, "/raw.bin")), everyByte());
    }
};

// No widgets are used, so a QCoreApplication is enough; it supplies the event loop that Qt's
// networking needs.
QTEST_GUILESS_MAIN(TestFileTransfers)
#include "tst_file_transfers.moc"
