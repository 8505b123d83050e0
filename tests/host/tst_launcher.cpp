// The real VantorHosting program, copied into a throw-away bundle beside the stub application
// library, run under the offscreen platform.

#include "stub_record.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// VantorHosting beside data/app.so (the stub) and data/app_assets, as the build lays it out.
class Bundle {
public:
    // QFile::copy does not overwrite, create folders or drop permissions. So the target must be
    // fresh, mkpath comes first, and the copied program stays executable.
    explicit Bundle(bool withLibrary) {
        const QDir root(_dir.path());
        root.mkpath(QStringLiteral("data/app_assets"));
        _ok = QFile::copy(QStringLiteral(HOST_PATH), program());
        if (withLibrary)
            _ok = _ok && QFile::copy(QStringLiteral(STUB_APP_PATH), dataPath("app.so"));
    }
    // Check this before running: a failed copy would otherwise look like a failure of the host.
    bool ok() const { return _ok && _dir.isValid(); }
    QString program() const { return QDir(_dir.path()).filePath(QStringLiteral("VantorHosting")); }
    QString dataPath(const QString& name) const {
        return QDir(_dir.path()).filePath(QStringLiteral("data/") + name);
    }

private:
    // Removes the whole bundle when it is destroyed, so a Bundle must outlive the run and any
    // check that needs its files.
    QTemporaryDir _dir;
    bool _ok = false;
};

struct Run {
    // Stays -1 if the program did not start or finish, becomes -2 if it crashed, and is otherwise
    // the program's own code.
    int exitCode = -1;
    QString errors;
};

// Runs the host to its end and returns its exit code and error output. What the application saw is
// read afterwards from the record, which the caller keeps.
Run runHost(const Bundle& bundle, const StubRecord& record, const QStringList& arguments,
            const QProcessEnvironment& extra = {}) {
    // Started from another folder: "data" must be found beside the program, not here.
    QTemporaryDir elsewhere;
    QProcess host;
    // Begins with the test's own environment, so settings the program needs to start, such as
    // library paths, carry over.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VANTOR_STUB_RECORD"), record.path());
    // Nobody is there to close the window, so without this a successful run would last until the
    // timeout.
    environment.insert(QStringLiteral("VANTOR_STUB_CLOSE_ON_SHOW"), QStringLiteral("1"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Inserted last, so a test's value replaces a default of the same name.
    environment.insert(extra);
    host.setProcessEnvironment(environment);
    host.setWorkingDirectory(elsewhere.path());
    host.start(bundle.program(), arguments);
    Run run;
    // After a kill, the second wait lets the process really end before the QProcess and its
    // working folder are destroyed.
    if (!host.waitForFinished(60000)) {
        host.kill();
        host.waitForFinished();
        run.errors = QStringLiteral("did not finish");
        return run;
    }
    // A crash has no meaningful exit code, so -2 keeps it apart from both 0 and the expected 1.
    run.exitCode = host.exitStatus() == QProcess::NormalExit ? host.exitCode() : -2;
    run.errors = QString::fromUtf8(host.readAllStandardError());
    return run;
}

QStringList toStrings(const QJsonArray& array) {
    QStringList list;
    for (const QJsonValue& value : array)
        list << value.toString();
    return list;
}

} // namespace

class TestLauncher : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void closingTheWindowEndsTheRunWithZero_data() {
        QTest::addColumn<QStringList>("arguments");
        // Empty leaves VANTOR_STUB_MIN_SIZE unset by the test.
        QTest::addColumn<QString>("contentMinimum");
        QTest::newRow("no arguments") << QStringList{} << "";
        QTest::newRow("arguments in order")
            << QStringList{"--panel", "two words", "", "Grüße ✓"} << "";
        // Content that would rather be larger does not grow the window.
        QTest::newRow("content larger than the window") << QStringList{} << "2000";
    }
    void closingTheWindowEndsTheRunWithZero() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, contentMinimum);
        Bundle bundle(true);
        QVERIFY(bundle.ok());
        StubRecord record;
        QProcessEnvironment extra;
        if (!contentMinimum.isEmpty())
            extra.insert(QStringLiteral("VANTOR_STUB_MIN_SIZE"), contentMinimum);

        const Run run = runHost(bundle, record, arguments, extra);
        QVERIFY2(run.exitCode == 0, qPrintable(run.errors));

        const QJsonObject seen = record.read();
        QCOMPARE(seen["argc"].toInt(), arguments.size());
        QCOMPARE(seen["argvIsNull"].toBool(), arguments.isEmpty());
        QCOMPARE(toStrings(seen["argv"].toArray()), arguments);
        QCOMPARE(seen["assetPath"].toString(), bundle.dataPath("app_assets"));
        QCOMPARE(seen["shownTitle"].toString(), QStringLiteral("Vantor Hosting"));
        // Holds x, y, width and height in that order. The size must be 1280 by 720 even in the row
        // whose content asks for 2000.
        const QJsonArray client = seen["shownClient"].toArray();
        QCOMPARE(client[2].toInt(), 1280);
        QCOMPARE(client[3].toInt(), 720);
        // Platforms differ on whether a hidden window's position counts its frame.
        const QJsonArray origin{10, 10};
        // Either the frame or the client area may sit at 10, 10; the whole record is printed when
        // neither does.
        QVERIFY2(seen["shownFrameOrigin"].toArray() == origin ||
                     (QJsonArray{client[0], client[1]}) == origin,
                 QJsonDocument(seen).toJson().constData());
        // The view starts at the client area's corner and fills it completely.
        QCOMPARE(seen["shownView"].toArray(), (QJsonArray{0, 0, 1280, 720}));
        // Shown only after a first frame was drawn.
        QVERIFY(seen["paintsBeforeShow"].toInt() >= 1);
    }

    void failureEndsTheRunWithOne_data() {
        QTest::addColumn<bool>("withLibrary");
        QTest::addColumn<QString>("entryResult");
        QTest::addColumn<QString>("reason");
        // The entry result is 0 here, so only the absent library can cause the failure.
        QTest::newRow("no data/app.so") << false << "0"
                                        << "cannot load the application library";
        QTest::newRow("entry fails") << true << "5"
                                     << "entry vantor_app_main failed with 5";
    }
    void failureEndsTheRunWithOne() {
        QFETCH(bool, withLibrary);
        QFETCH(QString, entryResult);
        QFETCH(QString, reason);
        Bundle bundle(withLibrary);
        QVERIFY(bundle.ok());
        StubRecord record;
        QProcessEnvironment extra;
        extra.insert(QStringLiteral("VANTOR_STUB_RESULT"), entryResult);

        const Run run = runHost(bundle, record, {}, extra);
        // Exactly 1, whatever went wrong: an entry that returns 5 must not have its 5 passed on,
        // and -1 or -2 would mean a hang or a crash.
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.errors.contains(reason), qPrintable(run.errors));
        // The message must give the full path beside the program, which shows that the search did
        // not use the current folder.
        if (!withLibrary)
            QVERIFY2(run.errors.contains(bundle.dataPath("app.so")), qPrintable(run.errors));
        // Without the library the stub never ran, so the record has nothing in it and the check
        // still holds.
        QVERIFY(!record.read().contains("shownTitle")); // no window was shown
    }
};

QTEST_MAIN(TestLauncher)
#include "tst_launcher.moc"
