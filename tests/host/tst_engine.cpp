// The engine against a stub application library: what the entry receives, how creation fails, the
// next-frame callback and who owns the view.

#include "app_entry.h"
#include "embedder.h"
#include "stub_record.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

namespace {

// The tests drive the engine through its C interface and then read the JSON record that the stub
// library leaves at a path passed in an environment variable. Properties supplies the input,
// VantorEngineCreate loads the library, and creating the controller is the step that runs the
// entry. Tests that make a controller hold only that: they do not destroy the engine or the view
// themselves. init() renews the record and clears the stub's switches, so one test's settings do
// not reach the next. The case with no application object runs in a separate process.
struct ControllerDeleter {
    void operator()(VantorViewController* controller) const {
        VantorViewControllerDestroy(controller);
    }
};
using Controller = std::unique_ptr<VantorViewController, ControllerDeleter>;

// Owns the texts that VantorEngineProperties points at.
struct Properties {
    std::string assets = "data/app_assets";
    std::string library = STUB_APP_PATH;
    // Left empty, it selects the default entry, VANTOR_APP_ENTRY_SYMBOL.
    std::string entrypoint;
    std::vector<std::string> arguments;
    std::vector<const char*> pointers;
    VantorEngineProperties value{};

    // Call this after the fields are set. The result points into this object's strings and vector,
    // so changing them or letting the object go leaves those pointers stale.
    const VantorEngineProperties* get() {
        pointers.clear();
        for (const std::string& argument : arguments)
            pointers.push_back(argument.c_str());
        // The values are positional and must follow the field order of VantorEngineProperties. Two
        // arguments give a count of 2 and a list; none give 0 and nullptr, because data() of an
        // empty vector need not be null.
        value = VantorEngineProperties{assets.c_str(),
                                       "data/icudtl.dat",
                                       library.c_str(),
                                       entrypoint.c_str(),
                                       static_cast<int>(pointers.size()),
                                       pointers.empty() ? nullptr : pointers.data()};
        return &value;
    }
};

// A value that is not a string becomes an empty one, so it would look the same as an empty
// argument.
QStringList toStrings(const QJsonArray& array) {
    QStringList list;
    for (const QJsonValue& value : array)
        list << value.toString();
    return list;
}

// The engine hands back the pointer registered with the callback, which must be an int that is
// still alive when the frame comes.
void countFrame(void* counter) {
    ++*static_cast<int*>(counter);
}

} // namespace

class TestEngine : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this before each data row too, not just once per test function.
    void init() {
        _record = std::make_unique<StubRecord>();
        qputenv("VANTOR_STUB_RECORD", _record->path().toUtf8());
        // creationFailsWithReason sets this in the test's own process, where it would otherwise
        // stay and make later entries fail.
        qunsetenv("VANTOR_STUB_RESULT");
        qunsetenv("VANTOR_STUB_CLOSE_ON_SHOW");
    }

    void argumentsReachTheEntry_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("none") << QStringList{};
        QTest::newRow("one") << QStringList{"--verbose"};
        // Sorting would put "alpha" first, and dropping the empty text would give four arguments
        // instead of five.
        QTest::newRow("order, spaces, UTF-8 and empty kept")
            << QStringList{"zeta", "two words", "", "Grüße ✓", "alpha"};
    }
    void argumentsReachTheEntry() {
        QFETCH(QStringList, arguments);
        Properties properties;
        for (const QString& argument : arguments)
            properties.arguments.push_back(argument.toStdString());
        Controller controller(
            VantorViewControllerCreate(320, 200, VantorEngineCreate(properties.get())));
        QVERIFY(controller);

        const QJsonObject record = _record->read();
        // The count covers the caller's arguments alone: "--verbose" gives 1, with no program name
        // in front.
        QCOMPARE(record["argc"].toInt(), arguments.size());
        // No arguments: no list at all, not an empty one.
        QCOMPARE(record["argvIsNull"].toBool(), arguments.isEmpty());
        QCOMPARE(toStrings(record["argv"].toArray()), arguments);
    }

    void entrypointAndAssetPath_data() {
        QTest::addColumn<QString>("entrypoint");
        QTest::addColumn<QString>("assets");
        QTest::addColumn<QString>("calledEntry");
        QTest::addColumn<QString>("assetPath");
        const QString programFolder = QCoreApplication::applicationDirPath();
        QTest::newRow("default entry, relative to the program")
            << ""
            << "data/app_assets" << VANTOR_APP_ENTRY_SYMBOL
            << QDir(programFolder).filePath("data/app_assets");
        QTest::newRow("named entry, absolute path kept") << "vantor_stub_other_entry"
                                                         << "/opt/vantor/assets"
                                                         << "vantor_stub_other_entry"
                                                         << "/opt/vantor/assets";
    }
    void entrypointAndAssetPath() {
        QFETCH(QString, entrypoint);
        QFETCH(QString, assets);
        QFETCH(QString, calledEntry);
        QFETCH(QString, assetPath);
        // Relative paths follow the program's folder, whatever the current directory is.
        QTemporaryDir elsewhere;
        // The folder is put back before the first check, since a failed check returns at once and
        // would leave the process in a folder about to be deleted.
        const QString previous = QDir::currentPath();
        QDir::setCurrent(elsewhere.path());
        Properties properties;
        properties.entrypoint = entrypoint.toStdString();
        properties.assets = assets.toStdString();
        Controller controller(
            VantorViewControllerCreate(320, 200, VantorEngineCreate(properties.get())));
        QDir::setCurrent(previous);
        QVERIFY(controller);

        const QJsonObject record = _record->read();
        QCOMPARE(record["entry"].toString(), calledEntry);
        QCOMPARE(record["assetPath"].toString(), assetPath);
    }

    void creationFailsWithReason_data() {
        QTest::addColumn<QString>("library");
        QTest::addColumn<QString>("entrypoint");
        QTest::addColumn<int>("entryResult");
        // Tells the two stages apart: false means VantorEngineCreate itself returns null, true
        // means the engine exists and only the controller fails, as the entry runs that late.
        QTest::addColumn<bool>("engineMade");
        QTest::addColumn<QString>("reason");
        // The reason is used as a regular expression, hence the escaped dot. It may match any part
        // of the warning.
        QTest::newRow("missing library")
            << "/nonexistent/data/app.so"
            << "" << 0 << false << "cannot load the application library /nonexistent/data/app\\.so";
        // Found out at start, not when the missing piece is first called.
        QTest::newRow("library with a missing piece")
            << STUB_UNRESOLVED_PATH << "" << 0 << false << "undefined symbol: vantor_missing_piece";
        QTest::newRow("library without the entry")
            << STUB_APP_PATH << "no_such_entry" << 0 << false << "has no entry point no_such_entry";
        QTest::newRow("entry reports failure")
            << STUB_APP_PATH << "" << 3 << true
            << "the application's entry vantor_app_main failed with 3";
    }
    void creationFailsWithReason() {
        QFETCH(QString, library);
        QFETCH(QString, entrypoint);
        QFETCH(int, entryResult);
        QFETCH(bool, engineMade);
        QFETCH(QString, reason);
        qputenv("VANTOR_STUB_RESULT", QByteArray::number(entryResult));
        Properties properties;
        properties.library = library.toStdString();
        properties.entrypoint = entrypoint.toStdString();

        // Must come before the call that warns. It also makes the warning compulsory: the test
        // fails if no matching message arrives.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(reason));
        VantorEngineRef engine = VantorEngineCreate(properties.get());
        QCOMPARE(engine != nullptr, engineMade);
        // Rows that fail while loading end here, with no engine to give to a controller.
        if (!engine)
            return;
        Controller controller(VantorViewControllerCreate(320, 200, engine));
        QVERIFY(!controller);
    }

    void argumentCountWithoutListIsRefused() {
        // The library path is a real one, so a missing library cannot be the reason for the
        // refusal.
        const VantorEngineProperties properties{"a", "b", STUB_APP_PATH, nullptr, 2, nullptr};
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("argument count 2"));
        QVERIFY(!VantorEngineCreate(&properties));
    }

    void nextFrameCallbackRunsOnceAfterAFrame() {
        Properties properties;
        Controller controller(
            VantorViewControllerCreate(320, 200, VantorEngineCreate(properties.get())));
        QVERIFY(controller);
        VantorEngineRef engine = VantorViewControllerGetEngine(controller.get());
        QWidget* view = VantorViewGetWidget(VantorViewControllerGetView(controller.get()));
        QVERIFY(view);

        int frames = 0;
        VantorEngineSetNextFrameCallback(engine, countFrame, &frames);
        // Gives a wrongly queued callback the chance to run, so that the zero below means
        // something.
        QCoreApplication::processEvents();
        QCOMPARE(frames, 0); // nothing drawn yet: the view is not on screen

        // The host's window is still hidden: the frame is drawn off screen.
        VantorViewControllerForceRedraw(controller.get());
        QCOMPARE(frames, 0); // not in the middle of the paint
        // The callback arrives through the event loop, which this macro keeps running while it
        // waits.
        QTRY_COMPARE(frames, 1);
        QVERIFY(_record->read()["paintsBeforeShow"].toInt() >= 1);

        // Later frames do not run it again.
        view->show();
        // The window must be exposed first, or the repaint might draw nothing and the check for a
        // second call would prove little.
        QVERIFY(QTest::qWaitForWindowExposed(view));
        view->repaint();
        VantorViewControllerForceRedraw(controller.get());
        // A repeated callback would also come through the event loop, so it is emptied before the
        // count is compared.
        QCoreApplication::processEvents();
        QCOMPARE(frames, 1);

        // A new callback waits for the next frame on screen.
        VantorEngineSetNextFrameCallback(engine, countFrame, &frames);
        VantorViewControllerForceRedraw(controller.get());
        QTRY_COMPARE(frames, 2);
    }

    void destroyingTheControllerFreesTheView_data() {
        QTest::addColumn<bool>("hostDeletesViewFirst");
        QTest::newRow("view free-standing") << false;
        QTest::newRow("view in a host window deleted first") << true;
    }
    void destroyingTheControllerFreesTheView() {
        QFETCH(bool, hostDeletesViewFirst);
        Properties properties;
        Controller controller(
            VantorViewControllerCreate(300, 160, VantorEngineCreate(properties.get())));
        QVERIFY(controller);
        // QPointer turns null when the widget is deleted, so the test can see the view go without
        // touching freed memory.
        QPointer<QWidget> view = VantorViewGetWidget(VantorViewControllerGetView(controller.get()));
        QVERIFY(view);
        // The controller takes physical pixels while widgets measure in logical ones: at a ratio
        // of 2, 300 by 160 becomes 150 by 80.
        const qreal ratio = view->devicePixelRatioF();
        QCOMPARE(view->size(), QSize(qRound(300 / ratio), qRound(160 / ratio)));
        QCOMPARE(_record->read()["viewSize"].toArray(),
                 (QJsonArray{view->width(), view->height()}));

        if (!hostDeletesViewFirst) {
            QVERIFY(VantorViewGetNativeWindow(VantorViewControllerGetView(controller.get())) != 0);
        } else {
            auto host = std::make_unique<QWidget>();
            // The host now owns the view as its child, so deleting the host deletes the view while
            // the controller still exists.
            view->setParent(host.get());
            host.reset();
            QVERIFY(!view);
        }
        // With the host row the view is already gone, and this must not delete it a second time.
        // In the other row this call is what clears the pointer.
        controller.reset();
        QVERIFY(!view);
    }

    void destroyEngineThatNoControllerTook() {
        // A null engine is accepted and answered with false.
        QVERIFY(!VantorEngineDestroy(nullptr));
        Properties properties;
        VantorEngineRef engine = VantorEngineCreate(properties.get());
        QVERIFY(engine);
        QVERIFY(VantorEngineDestroy(engine));
        QVERIFY(_record->read().isEmpty()); // the entry never ran
    }

    void makesTheApplicationWhenNoneExists() {
        // QTEST_MAIN has already made an application object in this process, so the case without
        // one needs a process of its own.
        QProcess probe;
        probe.start(QStringLiteral(ENGINE_PROBE_PATH),
                    {QStringLiteral(STUB_APP_PATH), "first", "second arg"});
        // False after a minute, and also when the probe could not be started.
        QVERIFY(probe.waitForFinished(60000));
        const QString output = QString::fromUtf8(probe.readAllStandardOutput());
        QVERIFY2(probe.exitCode() == 0, qPrintable(probe.readAllStandardError()));
        QVERIFY2(output.contains("application=1\n"), qPrintable(output));
        // The bar shows where one argument ends, so the space in "second arg" cannot pass for a
        // split. The line end rules out further arguments.
        QVERIFY2(output.contains("arguments=first|second arg\n"), qPrintable(output));
        QVERIFY2(output.contains("afterDestroy=0\n"), qPrintable(output));
    }

private:
    std::unique_ptr<StubRecord> _record;
};

// Creates the application object before any test runs, which the widgets and applicationDirPath()
// rely on.
QTEST_MAIN(TestEngine)
#include "tst_engine.moc"
