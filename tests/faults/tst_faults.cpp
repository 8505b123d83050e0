// The real window against a misbehaving panel, node and disk: every fault ends in a clear message,
// never in a crash or a hang, and what the user typed or had on screen stays.

#include "core/client.h"
#include "core/console_session.h"
#include "core/cookie_jar.h"
#include "core/secret_store.h"
#include "fake_secret_store.h"
#include "panel_sim.h"
#include "profile.h"
#include "screen.h"
#include "ui/app.h"
#include "ui/controls/transfer_row.h"
#include "ui/controls/vantor_btn.h"
#include "ui/dialogs/file_choice.h"
#include "ui/dialogs/vantor_dialog.h"
#include "ui/pages/server/backups_tab.h"
#include "ui/pages/server/console_tab.h"
#include "ui/pages/server/files_list.h"
#include "ui/pages/server/files_tab.h"
#include "ui/pages/server/server_page.h"
#include "view_state/console_state.h"
#include "view_state/home_store.h"

#include <QAbstractItemModel>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QNetworkCookie>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <csignal>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

using namespace std::chrono_literals;
using Page = VantorNativeAppState::Page;

namespace {

// How a route misbehaves.
enum class Fault { Status, Malformed, Drop, Slow };

// Short, so that the faults that wait for a time-out cost seconds. The tests derive their own
// limits from these two: 2 * 1500 gives 3000 ms for a connection.
constexpr auto kConnectTimeout = 1500ms;
constexpr auto kReceiveTimeout = 1500ms;

// One run of the program inside the test process: owns the window and finds its widgets by object
// name. Destroying it ends the run, so a second one can start on the same profile.
struct Run {
    std::unique_ptr<VantorNativeApp> app;

    // The time-outs are set before the app takes over the api, so that its first request already
    // has them.
    explicit Run(const QUrl& panel) {
        auto api = std::make_unique<VantorApi>(panel);
        api->setTimeoutsForTesting(kConnectTimeout, kReceiveTimeout);
        app = std::make_unique<VantorNativeApp>(std::move(api));
        app->resize(1280, 760);
        app->show();
    }
    VantorNativeAppState& state() const { return app->state(); }
    // Gives null when there is no widget of that name and type; many of the helpers and tests
    // below use the result unchecked, so the page must be up first.
    template <typename T = QWidget> T* find(const char* name) const {
        return app->findChild<T*>(QString::fromLatin1(name));
    }
    // "<missing>" keeps a field that is gone apart from one that is empty, so a comparison fails
    // with a telling value.
    QString text(const char* field) const {
        auto* edit = find<QLineEdit>(field);
        return edit ? edit->text() : QStringLiteral("<missing>");
    }
    // Fills the form and clicks, but does not wait: the caller watches for the page or the error
    // that follows.
    void signIn(const QString& user, const QString& password) const {
        find<QLineEdit>("loginUser")->setText(user);
        find<QLineEdit>("loginPassword")->setText(password);
        QTest::mouseClick(find("loginButton"), Qt::LeftButton);
    }
    // A hidden label counts as no error, whatever old text it still holds.
    QString error() const {
        auto* label = find<QLabel>("loginError");
        return label && label->isVisible() ? label->text() : QString();
    }
    // The text of a shown label, "" when it is hidden or missing.
    QString shown(const char* name) const {
        auto* label = find<QLabel>(name);
        return label && label->isVisible() ? label->text() : QString();
    }
    // Waits for the sign-in page first, because start-up reaches it through the event loop. False
    // means that one of the two pages did not come within the default wait of qWaitFor.
    bool signInTo(const PanelSim& sim) {
        if (!QTest::qWaitFor([&] { return state().page() == Page::login; }))
            return false;
        signIn(sim.demoUser(), sim.demoPassword());
        return QTest::qWaitFor([&] { return state().page() == Page::home; });
    }
    // Cards are named after the server's identifier. Null until the list has built them.
    QWidget* card(const VantorServer& server) const {
        return app->findChild<QWidget*>(QStringLiteral("server:") + server.identifier());
    }
    // Opens the server's page from its card.
    ServerPage* open(const VantorServer& server) {
        QWidget* c = card(server);
        if (c == nullptr)
            return nullptr;
        QTest::mouseClick(c, Qt::LeftButton);
        ServerPage* page = nullptr;
        // The page is created some time after the click, so it is looked up anew on each turn and
        // kept once found.
        if (!QTest::qWaitFor([&] { return (page = app->findChild<ServerPage*>()) != nullptr; }))
            return nullptr;
        return page;
    }
    void click(const char* name) const { QTest::mouseClick(find(name), Qt::LeftButton); }
};

// Every numbered line of the simulator's flood that the console holds, in order.
QList<qint64> floodNumbers(const ConsoleTab& tab) {
    static const QRegularExpression number(QStringLiteral("\\[flood (\\d{8}) INFO\\]"));
    QList<qint64> out;
    auto it = number.globalMatch(tab.state().plainText());
    while (it.hasNext())
        out << it.next().captured(1).toLongLong();
    return out;
}

// While alive, no file of this process may grow past `bytes`: a write beyond fails as on a full
// disk (the signal the kernel would send instead is ignored).
class FileSizeCap {
public:
    // The signal is ignored before the limit drops; the other way round, a write in between could
    // end the process. Just the soft limit is lowered, which leaves the process free to raise it
    // again.
    explicit FileSizeCap(rlim_t bytes) {
        _oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &_old);
        rlimit capped = _old;
        capped.rlim_cur = bytes;
        _set = setrlimit(RLIMIT_FSIZE, &capped) == 0;
    }
    // Undone in reverse, so that the low limit is never in force with the old signal handling
    // back.
    ~FileSizeCap() {
        setrlimit(RLIMIT_FSIZE, &_old);
        std::signal(SIGXFSZ, _oldHandler);
    }
    // Tests check this first: without the cap a download would succeed and the test would prove
    // nothing.
    bool set() const { return _set; }

private:
    // Both limits as they were: the starting point for the lowered ones and what the destructor
    // puts back.
    rlimit _old{};
    void (*_oldHandler)(int) = nullptr;
    bool _set = false;
};

// Everything the process writes to its standard output and error, Qt's messages of every
// category and level included, while alive.
class OutputCapture {
public:
    // Works on descriptors 1 and 2 themselves, so it also catches output that does not pass
    // through Qt. If the file cannot be opened, nothing is redirected and finish returns an empty
    // text.
    OutputCapture() {
        if (!_file.open())
            return;
        // Text already buffered belongs to the real output and must leave before the descriptors
        // change.
        std::fflush(stdout);
        std::fflush(stderr);
        // Copies of the real descriptors, kept so that finish can put them back.
        _out = dup(1);
        _err = dup(2);
        dup2(_file.handle(), 1);
        dup2(_file.handle(), 2);
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=true"));
    }
    ~OutputCapture() { finish(); }
    // Restores the output and returns what was caught. It can be called again: the destructor does
    // so after an explicit call and changes nothing.
    QByteArray finish() {
        if (_out < 0)
            return _text;
        QLoggingCategory::setFilterRules(QString());
        // Flushed while the file is still in place, or the last buffered lines would go to the
        // real output and be absent from the text.
        std::fflush(stdout);
        std::fflush(stderr);
        dup2(_out, 1);
        dup2(_err, 2);
        ::close(_out);
        ::close(_err);
        // Marks the capture as ended; the test at the top of finish depends on it.
        _out = _err = -1;
        // The writes left the position at the end of the file, so reading has to go back to the
        // start.
        _file.seek(0);
        _text = _file.readAll();
        return _text;
    }

private:
    QTemporaryFile _file;
    int _out = -1;
    int _err = -1;
    QByteArray _text;
};

// Answers the save dialog with `path`, for as long as it lives.
struct SaveTo {
    // The handler is shared by the whole process, so two of these must not overlap: the first one
    // destroyed would clear the handler for both.
    explicit SaveTo(const QString& path) {
        file_choice_test::setHandler([path](bool, const QString&) { return QStringList{path}; });
    }
    ~SaveTo() { file_choice_test::setHandler({}); }
};

// A loopback port that nothing listens on.
quint16 closedPort() {
    // The system picks a free port, which is released again at once. 0 means that none could be
    // had, and callers check for it.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost))
        return 0;
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

// `path` is a regular expression. Drop has no use for the status, and Slow ignores everything but
// the fault itself, because the delay holds for the whole simulator.
void applyFault(PanelSim& sim, Fault fault, const QByteArray& method, const QString& path,
                int status) {
    switch (fault) {
    case Fault::Status:
        sim.failRoute(method, path, status);
        break;
    case Fault::Malformed:
        sim.malformRoute(method, path, status);
        break;
    case Fault::Drop:
        sim.dropRoute(method, path);
        break;
    case Fault::Slow:
        // 1500 ms and one second more make 2500 ms, well past the point where the client gives up.
        sim.setDelay(int((kReceiveTimeout + 1s).count()));
        break;
    }
}

} // namespace

// Each test builds its own simulator and window, and they share no members. The simulator is
// declared before the window, so the window goes first at the end and never outlives its panel.
class TestFaults : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { screen_test::setUp(); }
    // Runs before each data row as well as before each test, so no row finds a session or a file
    // left by the one before.
    void init() { screen_test::freshProfile(); }

    // Nothing listens where the panel should be: the sign-in page comes within the connect
    // time-out, and a sign-in says why it failed.
    void panelUnreachable() {
        const quint16 port = closedPort();
        QVERIFY(port != 0);
        Run run(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)));
        // The page has to come although no request can succeed; the limit is 3000 ms.
        QTRY_COMPARE_WITH_TIMEOUT(run.state().page(), Page::login, 2 * kConnectTimeout.count());
        run.signIn(QStringLiteral("someone"), QStringLiteral("typed secret"));
        QTRY_VERIFY_WITH_TIMEOUT(!run.error().isEmpty(), 2 * kConnectTimeout.count());
        // The whole sentence is compared: it names the host and the reason, without a port or an
        // error code.
        QCOMPARE(run.error(), QStringLiteral("127.0.0.1 refused the connection."));
        QCOMPARE(run.text("loginUser"), QStringLiteral("someone"));
        QCOMPARE(run.text("loginPassword"), QStringLiteral("typed secret"));
    }

    // Each step of a sign-in failing in each way: the page stays, says what happened, and keeps
    // what was typed; the next try, with the panel mended, goes through.
    void signInSteps_data() {
        // Four steps with five faults each, and one row for the slow panel, make 21 rows.
        QTest::addColumn<int>("fault");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("says"); // part of the message, case-insensitive
        // Listed in the order a sign-in takes them. The patterns are anchored at both ends, so
        // that "/api/client" does not also hit "/api/client/account".
        const struct {
            const char* step;
            QByteArray method;
            QString path;
        } steps[] = {
            {"csrf", "GET", QStringLiteral("^/sanctum/csrf-cookie$")},
            {"login", "POST", QStringLiteral("^/auth/login$")},
            {"account", "GET", QStringLiteral("^/api/client/account$")},
            {"server list", "GET", QStringLiteral("^/api/client$")},
        };
        for (const auto& step : steps) {
            // Starts a row named after the step and the fault, such as "login 503", and returns it
            // for the values to be streamed in.
            const auto row = [&](const char* what) -> QTestData& {
                return QTest::addRow("%s %s", step.step, what);
            };
            // The panel's error body is what is said, whatever the status.
            for (const int status : {500, 503, 504})
                row(QByteArray::number(status).constData())
                    << int(Fault::Status) << step.method << step.path << status
                    << QStringLiteral("A steered failure of the simulator.");
            // The status is 200 so that the body alone is at fault and the parser, not the status
            // check, has to notice.
            row("malformed") << int(Fault::Malformed) << step.method << step.path << 200
                             << QStringLiteral("is not valid JSON");
            row("dropped") << int(Fault::Drop) << step.method << step.path << 0
                           << QStringLiteral("closed the connection");
        }
        // One row is enough, since the delay is not tied to a route; that is why method and path
        // stay empty.
        QTest::newRow("every answer too slow") << int(Fault::Slow) << QByteArray() << QString() << 0
                                               << QStringLiteral("did not answer in time");
    }
    void signInSteps() {
        QFETCH(int, fault);
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(QString, says);
        PanelSim sim;
        QVERIFY(sim.start());
        Run run(sim.url());
        QTRY_COMPARE(run.state().page(), Page::login);
        // Put in once the sign-in page is up, so that start-up itself meets a working panel and
        // the fault strikes the sign-in.
        applyFault(sim, Fault(fault), method, path, status);
        run.signIn(sim.demoUser(), sim.demoPassword());
        // 4 * 1500 gives 6000 ms, which leaves room for steps that succeed before the one that
        // fails.
        QTRY_VERIFY_WITH_TIMEOUT(!run.error().isEmpty(), 4 * kReceiveTimeout.count());
        QCOMPARE(run.state().page(), Page::login);
        QVERIFY2(run.error().contains(says, Qt::CaseInsensitive), qPrintable(run.error()));
        // A brace would mean that the raw JSON of the answer had reached the user.
        QVERIFY2(!run.error().contains(QStringLiteral("{")), qPrintable(run.error()));
        QCOMPARE(run.text("loginUser"), sim.demoUser());
        QCOMPARE(run.text("loginPassword"), sim.demoPassword());
        // A button left disabled after the failure would block the second try below.
        QVERIFY(run.find("loginButton")->isEnabled());
        // Mended, the same page signs in.
        sim.clearFaults();
        // The slow row changed the delay and the other rows changed a route, so both are put back.
        sim.setDelay(0);
        // Nothing is typed again: the second try uses the text that the failure left in the
        // fields.
        QTest::mouseClick(run.find("loginButton"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(run.state().page(), Page::home, 4 * kReceiveTimeout.count());
    }

    // What the profile holds is damaged or cannot be written: the start still reaches a page that
    // works, says what it could not read or cannot keep, sets a damaged file aside, and a sign-in
    // still signs in. The test runs as root, so an unwritable place is made of a file standing
    // where a folder should be.
    void damagedProfile_data() {
        // Each row names a kind of damage that damagedProfile knows how to make. The two texts are
        // parts of notices, not whole ones.
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("loginSays"); // "": no notice before signing in
        QTest::addColumn<QString>("homeSays");  // "": no notice on the server list
        // Shared by the two rows in which the cookies have nowhere to go.
        const QString forgotten = QStringLiteral("not be remembered");
        QTest::newRow("garbage cookie file")
            << QStringLiteral("garbage cookies") << QString() << QString();
        QTest::newRow("cookie file of another format")
            << QStringLiteral("foreign cookies") << QString() << QString();
        QTest::newRow("cookie folder cannot be made")
            << QStringLiteral("cookie folder is a file") << forgotten << QString();
        QTest::newRow("profile folder cannot be made")
            << QStringLiteral("profile is a file") << forgotten
            << QStringLiteral("cannot be kept after you close the app");
        QTest::newRow("damaged settings file")
            << QStringLiteral("damaged settings") << QString()
            << QStringLiteral("settings could not be read and were set aside as settings.ini."
                              "damaged-");
        QTest::newRow("damaged favourites file")
            << QStringLiteral("damaged favourites") << QString()
            << QStringLiteral("favourites and groups could not be read and were set aside");
    }
    // The damage is done before the window is made, since the profile is read at start-up. Then
    // the test signs in if asked to and checks the notices and the file set aside.
    void damagedProfile() {
        QFETCH(QString, what);
        QFETCH(QString, loginSays);
        QFETCH(QString, homeSays);
        const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        // Makes the parent folders and replaces what was there. True only if every byte was taken,
        // so a row cannot run on damage that was not done.
        const auto put = [](const QString& path, const QByteArray& bytes) {
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile file(path);
            return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
        };
        const QString cookies = data + QStringLiteral("/vantor_cookies");
        PanelSim sim;
        QVERIFY(sim.start());
        // Stays empty in the rows where no file has to be set aside, which skips the check at the
        // end.
        QString damaged; // the file that must have been set aside
        if (what == QLatin1String("garbage cookies")) {
            // The length of 12 is given because the first byte is zero: read as a C string, the
            // content would be empty.
            QVERIFY(put(cookies + QStringLiteral("/cookies.txt"),
                        QByteArray("\x00\xff\xfe garbage\n", 12)));
        } else if (what == QLatin1String("foreign cookies")) {
            QVERIFY(put(cookies + QStringLiteral("/cookies.txt"),
                        "vantor-cookies 1\nthis is not a cookie\n"));
        } else if (what == QLatin1String("cookie folder is a file")) {
            QVERIFY(put(cookies, "not a folder"));
        } else if (what == QLatin1String("profile is a file")) {
            QVERIFY(put(data, "not a folder"));
        } else if (what == QLatin1String("damaged settings")) {
            damaged = data + QStringLiteral("/settings.ini");
            QVERIFY(
                put(damaged, QByteArray("\x7f\x45\x4c\x46\x02\x01 no settings here\n[watch\n")));
        } else if (what == QLatin1String("damaged favourites")) {
            // A first run signs in and learns where the arrangement lives.
            Run first(sim.url());
            // The first run has to be signed in: only after that does the test ask for the store
            // and its path.
            QVERIFY(first.signInTo(sim));
            HomeStore* store = first.app->homeStore();
            QVERIFY(store);
            // Asked of the store itself, so the test need not know how the path is put together.
            damaged = store->path();
            // Valid JSON up to the point where it breaks off, like a file whose writing was
            // interrupted.
            QVERIFY(put(damaged, "{\"favourites\": [\"cut off"));
        }
        Run run(sim.url());
        // The favourites row has signed in once already and may start on the server list with that
        // session, so either page will do.
        QTRY_VERIFY(run.state().page() == Page::login || run.state().page() == Page::home);
        if (run.state().page() == Page::login) {
            // Compared separately because every text contains the empty one: the next check alone
            // would let an unexpected notice pass.
            QCOMPARE(run.shown("loginNotice").isEmpty(), loginSays.isEmpty());
            QVERIFY2(run.shown("loginNotice").contains(loginSays),
                     qPrintable(run.shown("loginNotice")));
            run.signIn(sim.demoUser(), sim.demoPassword());
        }
        QTRY_COMPARE(run.state().page(), Page::home);
        // The page changes before its cards are there; the star below needs a card.
        QTRY_VERIFY(run.card(run.state().servers().front()));
        if (what == QLatin1String("profile is a file")) {
            // Starring a server works for this run, and the list says it will not be kept.
            QWidget* star = run.card(run.state().servers().front())
                                ->findChild<QWidget*>(QStringLiteral("cardStar"));
            QVERIFY(star);
            QTest::mouseClick(star, Qt::LeftButton);
            QTRY_VERIFY(star->property("favourite").toBool());
        }
        // Waited for, since the notice may come after the list. As above, the emptiness is
        // compared first, then the wording.
        QTRY_COMPARE(run.shown("homeStoreNotice").isEmpty(), homeSays.isEmpty());
        QVERIFY2(run.shown("homeStoreNotice").contains(homeSays),
                 qPrintable(run.shown("homeStoreNotice")));
        if (!damaged.isEmpty()) {
            // Gone from its old name and present once under the new one: the user's data was
            // moved, neither deleted nor left to be read again.
            QVERIFY(!QFile::exists(damaged));
            const QFileInfo info(damaged);
            QCOMPARE(info.dir()
                         .entryList({info.fileName() + QStringLiteral(".damaged-*")}, QDir::Files)
                         .size(),
                     1);
        }
        // Blanks are replaced for the file name: "garbage cookies" is saved as
        // "faults_profile_garbage_cookies".
        screen_test::screenshot(run.app.get(), QStringLiteral("faults_profile_") +
                                                   QString(what).replace(' ', '_'));
    }

    // Signed in, each screen's list answering an error or a body that is not JSON: the screen
    // says what failed in the panel's words (or why it could not ask), what was already on
    // screen stays, and once the panel is mended the list comes back.
    void routesAfterSignIn_data() {
        // Seven screens with three statuses and one malformed body each make 28 rows.
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("fault");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("says");
        // The path is that of the screen's own list and anchored, so the other requests of the
        // page go on working. "[^/]+" stands for whichever server is opened.
        const struct {
            const char* screen;
            const char* path;
        } screens[] = {
            {"home", "^/api/client$"},
            {"files", "^/api/client/servers/[^/]+/files/list$"},
            {"variables", "^/api/client/servers/[^/]+/startup$"},
            {"backups", "^/api/client/servers/[^/]+/backups$"},
            {"databases", "^/api/client/servers/[^/]+/databases$"},
            {"network", "^/api/client/servers/[^/]+/network/allocations$"},
            {"account", "^/api/client/account/api-keys$"},
        };
        for (const auto& screen : screens) {
            for (const int status : {500, 503, 504})
                QTest::addRow("%s %d", screen.screen, status)
                    << QString::fromLatin1(screen.screen) << QString::fromLatin1(screen.path)
                    << int(Fault::Status) << status
                    << QStringLiteral("A steered failure of the simulator.");
            QTest::addRow("%s malformed", screen.screen)
                << QString::fromLatin1(screen.screen) << QString::fromLatin1(screen.path)
                << int(Fault::Malformed) << 200 << QStringLiteral("is not valid JSON");
        }
    }
    // Three courses: the server list and the account page are handled in blocks of their own that
    // return, and the other screens share the course through the tabs of a server page.
    void routesAfterSignIn() {
        QFETCH(QString, screen);
        QFETCH(QString, path);
        QFETCH(int, fault);
        QFETCH(int, status);
        QFETCH(QString, says);
        PanelSim sim;
        QVERIFY(sim.start());
        Run run(sim.url());
        QVERIFY(run.signInTo(sim));
        const VantorServer server = run.state().servers().front();
        const auto mend = [&] { sim.clearFaults(); };
        // A failed check returns from this lambda and not from the test, which is marked as failed
        // but carries on.
        const auto check = [&](const QString& message) {
            QVERIFY2(message.contains(says, Qt::CaseInsensitive), qPrintable(message));
            QVERIFY2(!message.contains(QLatin1Char('{')), qPrintable(message));
        };

        if (screen == QLatin1String("home")) {
            // A refresh (the one after a power request) fails: the cards stay, with the reason.
            const auto cards = run.app->findChildren<QWidget*>(
                QRegularExpression(QStringLiteral("^server:")), Qt::FindChildrenRecursively);
            // Only now, after the cards have been collected, so that their number is the one from
            // before the fault.
            applyFault(sim, Fault(fault), "GET", path, status);
            QTest::mouseClick(run.card(server)->findChild<QWidget*>(QStringLiteral("powerRestart")),
                              Qt::LeftButton);
            // Looked up first because the notice may not exist yet; the wait must not touch a null
            // widget.
            QTRY_VERIFY(run.find("homeIncomplete") && run.find("homeIncomplete")->isVisible());
            const auto* problem = run.find("homeIncomplete")->findChild<QLabel*>();
            QVERIFY(problem);
            check(problem->text());
            // One picture per screen is enough; the other rows would show the same message.
            if (status == 500)
                screen_test::screenshot(run.app.get(), QStringLiteral("faults_route_home"));
            QCOMPARE(run.state().page(), Page::home);
            // Counted again: a failed refresh that emptied or shortened the list would show here.
            QCOMPARE(run.app
                         ->findChildren<QWidget*>(QRegularExpression(QStringLiteral("^server:")),
                                                  Qt::FindChildrenRecursively)
                         .size(),
                     cards.size());
            mend();
            run.click("homeRetry");
            // The notice has to go by the retry alone, without leaving the page.
            QTRY_VERIFY(!run.find("homeIncomplete")->isVisible());
            return;
        }
        if (screen == QLatin1String("account")) {
            // Before the page is opened, because opening it is what asks for the keys.
            applyFault(sim, Fault(fault), "GET", path, status);
            run.click("navAccount");
            QTRY_VERIFY(!run.shown("keyError").isEmpty());
            check(run.shown("keyError"));
            // The rest of the page works: a description can still be typed.
            run.find<QLineEdit>("keyDescription")->clear();
            QTest::keyClicks(run.find("keyDescription"), QStringLiteral("laptop"));
            QCOMPARE(run.text("keyDescription"), QStringLiteral("laptop"));
            mend();
            // This page is left and opened again to make it ask once more.
            run.click("navServers");
            QTRY_COMPARE(run.state().page(), Page::home);
            run.click("navAccount");
            // A key row proves that the list itself came back, beyond the error line being
            // cleared.
            QTRY_VERIFY(run.app->findChild<QWidget*>(QStringLiteral("keyRow")));
            QTRY_VERIFY(run.shown("keyError").isEmpty());
            return;
        }
        // In the order of the tab bar, since the index is also the number in the button's name:
        // "backups" is at 3 and is opened with "pill3".
        const QStringList tabs = {QStringLiteral("console"),   QStringLiteral("files"),
                                  QStringLiteral("variables"), QStringLiteral("backups"),
                                  QStringLiteral("databases"), QStringLiteral("network")};
        const int tab = int(tabs.indexOf(screen));
        // Turns down -1 for an unknown screen, and also 0, the console, which has a test of its
        // own.
        QVERIFY(tab > 0);
        ServerPage* page = run.open(server);
        QVERIFY(page);
        QTRY_VERIFY(page->content());
        QWidget* title = run.find("serverTitle");
        QVERIFY(title);
        // Kept to compare with later: the header must still name the same server after the fault.
        const QString name = title->toolTip();
        // The files tab shows its error in a label of its own; the other tabs share one name.
        const char* errorLine = screen == QLatin1String("files") ? "filesError" : "loadError";
        // After the server page has opened, so that the fault meets the tab's request and not the
        // page's own.
        applyFault(sim, Fault(fault), "GET", path, status);
        QTest::mouseClick(page->findChild<QWidget*>(QStringLiteral("pill%1").arg(tab)),
                          Qt::LeftButton);
        QTRY_COMPARE(page->tab(), tab);
        QTRY_VERIFY(!run.shown(errorLine).isEmpty());
        check(run.shown(errorLine));
        if (status == 500)
            screen_test::screenshot(run.app.get(), QStringLiteral("faults_route_") + screen);
        // The page around the tab stays, and still moves between tabs.
        QCOMPARE(run.state().page(), Page::server);
        // The same pointer as before: the header was kept, not built anew around the failed tab.
        QCOMPARE(run.find("serverTitle"), title);
        QVERIFY(title->isVisible());
        QCOMPARE(title->toolTip(), name);
        mend();
        // A tab beyond the six listed above. Leaving and coming back is what makes the tested tab
        // load its list again.
        QTest::mouseClick(page->findChild<QWidget*>(QStringLiteral("pill6")), Qt::LeftButton);
        QTRY_COMPARE(page->tab(), 6);
        QTest::mouseClick(page->findChild<QWidget*>(QStringLiteral("pill%1").arg(tab)),
                          Qt::LeftButton);
        QTRY_COMPARE(page->tab(), tab);
        QTRY_VERIFY(run.shown(errorLine).isEmpty());
        // What a row of each list is called. The files tab is absent because its rows live in a
        // model, not in widgets.
        const QHash<QString, QString> rowName = {
            {QStringLiteral("variables"), QStringLiteral("^varField:")},
            {QStringLiteral("backups"), QStringLiteral("^backupRow$")},
            {QStringLiteral("databases"), QStringLiteral("^databaseRow$")},
            {QStringLiteral("network"), QStringLiteral("^allocationRow$")}};
        if (screen == QLatin1String("files")) {
            auto* files = qobject_cast<FilesTab*>(page->content());
            QVERIFY(files);
            QTRY_VERIFY(files->model()->rowCount() > 0);
        } else {
            // An empty error line is not enough; at least one row has to be back.
            QTRY_VERIFY(!page->content()
                             ->findChildren<QWidget*>(QRegularExpression(rowName.value(screen)))
                             .isEmpty());
        }
    }

    // The console's socket misbehaving: each time the status line says what is going on, the
    // output goes on without a line twice, and the command being typed stays in its field.
    void console_data() {
        QTest::addColumn<QString>("fault");
        QTest::newRow("socket refused") << QStringLiteral("refused");
        QTest::newRow("dropped mid-stream") << QStringLiteral("dropped");
        QTest::newRow("flooded") << QStringLiteral("flooded");
        QTest::newRow("token expiring") << QStringLiteral("token");
    }
    // All four faults share the start: sign in, open a server, type a command without sending it.
    // The refused and flooded rows end in their own blocks; the other two follow a numbered stream
    // to the end.
    void console() {
        QFETCH(QString, fault);
        PanelSim sim;
        QVERIFY(sim.start());
        // Set before the run starts, so that the very first connection is refused.
        if (fault == QLatin1String("refused"))
            sim.setSocketFault(PanelSim::SocketFault::Refuse);
        if (fault == QLatin1String("token"))
            // The warning comes six seconds in, once the daemon's limit on "auth" lets one more
            // through.
            sim.setTokenLifetime(9000, 3000);
        Run run(sim.url());
        QVERIFY(run.signInTo(sim));
        VantorServer server = run.state().servers().front();
        // A running server is preferred; if there is none, the first in the list stays chosen.
        for (const VantorServer& s : run.state().servers())
            if (sim.server(s.identifier())->state == sim::PowerState::Running) {
                server = s;
                break;
            }
        ServerPage* page = run.open(server);
        QVERIFY(page);
        // Short pauses between attempts, 200 ms growing to at most 400, keep the reconnection
        // inside the default waits.
        ConsoleSession::Timing fast;
        fast.firstRetryMs = 200;
        fast.maxRetryMs = 400;
        fast.seamQuietMs = 200;
        page->session().setTiming(fast);
        auto* tab = qobject_cast<ConsoleTab*>(page->content());
        QVERIFY(tab);
        auto* command = run.find<QLineEdit>("commandField");
        QVERIFY(command);
        // Return is not pressed: the text has to survive in the field while the connection comes
        // and goes.
        QTest::keyClicks(command, QStringLiteral("say still here"));
        const auto typedStays = [&] {
            QCOMPARE(command->text(), QStringLiteral("say still here"));
        };

        if (fault == QLatin1String("refused")) {
            QTRY_VERIFY(tab->statusText().contains(QStringLiteral("refused")));
            QVERIFY2(tab->statusText().startsWith(QStringLiteral("Console unavailable")),
                     qPrintable(tab->statusText()));
            // The link has to be on screen, since it is how the user gets back from here.
            QVERIFY(run.find("consoleRetry")->isVisible());
            typedStays();
            // Mended, the retry link connects.
            sim.setSocketFault(PanelSim::SocketFault::None);
            run.click("consoleRetry");
            QTRY_COMPARE(tab->statusText(), QStringLiteral("Connected"));
            typedStays();
            return;
        }
        QTRY_COMPARE(tab->statusText(), QStringLiteral("Connected"));
        // The count to measure against: a dropped socket must add one handshake, a renewed token
        // none.
        const int sockets = int(sim.handshakes().size());

        if (fault == QLatin1String("flooded")) {
            // The flood runs for a while; the event loop keeps turning (a timer keeps firing)
            // and typing still lands in the field.
            int ticks = 0;
            // Fires through the same event loop as the window, so it falls silent when handling
            // the output blocks the loop.
            QTimer tick;
            QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
            tick.start(50);
            sim.flood(server.identifier(), 50000, 120);
            QTest::qWait(2000);
            QTest::keyClicks(command, QStringLiteral(" now"));
            sim.flood(server.identifier(), 0);
            // Two seconds hold at most about 40 turns of 50 ms. Five are enough to tell a busy
            // loop from a stuck one, even on a slow machine.
            QVERIFY2(ticks >= 5, qPrintable(QStringLiteral("%1 timer turns").arg(ticks)));
            QVERIFY(!floodNumbers(*tab).isEmpty());
            // The typed part was added to the old text: no key was lost and the field was not
            // cleared.
            QCOMPARE(command->text(), QStringLiteral("say still here now"));
            QCOMPARE(run.state().page(), Page::server);
            return;
        }

        // A steady, numbered stream to follow across the fault.
        sim.flood(server.identifier(), 20, 60);
        // Some lines must be there before the fault, so that there is a point to compare from.
        QTRY_VERIFY(floodNumbers(*tab).size() >= 5);
        if (fault == QLatin1String("dropped")) {
            const qint64 before = floodNumbers(*tab).last();
            sim.dropSockets();
            QTRY_VERIFY(tab->statusText().startsWith(QStringLiteral("Reconnecting")));
            typedStays();
            QTRY_COMPARE(tab->statusText(), QStringLiteral("Connected"));
            QTRY_VERIFY_WITH_TIMEOUT(floodNumbers(*tab).last() > before + 20, 10000);
            // One new handshake: the session reconnected once and did not open sockets side by
            // side.
            QCOMPARE(int(sim.handshakes().size()), sockets + 1);
        } else {
            // Past the first token's life: renewed on the same socket.
            QTest::qWait(9500);
            // Taken after 9500 ms, when the first token's 9000 are over, so lines that follow came
            // under a renewed one.
            const qint64 before = floodNumbers(*tab).last();
            QTRY_VERIFY(floodNumbers(*tab).last() > before + 5);
            QCOMPARE(tab->statusText(), QStringLiteral("Connected"));
            QCOMPARE(int(sim.handshakes().size()), sockets);
            // Counts the requests for console credentials, whose path ends in "/websocket": one
            // for the start and at least one for the renewal.
            int fetched = 0;
            for (const SimRequest& r : sim.requests())
                fetched += r.path.endsWith(QLatin1String("/websocket"));
            QVERIFY2(fetched >= 2, qPrintable(QString::number(fetched)));
        }
        sim.flood(server.identifier(), 0);
        const QList<qint64> numbers = floodNumbers(*tab);
        // Each number has to be the one before plus 1, which finds both faults of a bad join: 41,
        // 42, 42 is a repeat and 41, 43 a gap.
        for (qsizetype i = 1; i < numbers.size(); ++i)
            QVERIFY2(
                numbers[i] == numbers[i - 1] + 1,
                qPrintable(QStringLiteral("line %1 after %2").arg(numbers[i]).arg(numbers[i - 1])));
        typedStays();
    }

    // The disk fills while a download is saved: the row says so, nothing is left where the file
    // was to go, and the tab goes on working.
    void diskFullWhileSaving_data() {
        QTest::addColumn<QString>("from");
        QTest::newRow("file") << QStringLiteral("files");
        QTest::newRow("backup") << QStringLiteral("backups");
    }
    // The same course for a file and for a backup: download under the size cap until the row
    // fails, look at the message and the folder, then download again without the cap.
    void diskFullWhileSaving() {
        QFETCH(QString, from);
        PanelSim sim;
        QVERIFY(sim.start());
        Run run(sim.url());
        QVERIFY(run.signInTo(sim));
        const VantorServer server = run.state().servers().front();
        sim::Server* simServer = sim.server(server.identifier());
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // 4 << 20 is 4194304 bytes, sixteen times the cap of 262144 set below, so the write fails
        // early in the download.
        const qint64 size = 4 << 20;
        simServer->files.addGenerated(QStringLiteral("/world.dat"), size, {}, true, now);
        if (from == QLatin1String("backups")) {
            sim::Backup small;
            small.uuid = QStringLiteral("7a1d4c2e-0f3b-4e59-8c6a-2b9d1e0f4a37");
            small.name = QStringLiteral("Small");
            small.bytes = size;
            small.created = now;
            small.completed = now;
            // Emptied first, so that the one download button found later belongs to the backup of
            // known size.
            simServer->backups.clear();
            simServer->backups.push_back(small);
        }
        ServerPage* page = run.open(server);
        QVERIFY(page);
        QTemporaryDir folder;
        const QString target = folder.filePath(QStringLiteral("saved.bin"));
        // Has to live until the end, because the second download asks for a target as well.
        SaveTo answer(target);
        QList<TransferRow*> rows;
        if (from == QLatin1String("files")) {
            page->selectTab(1);
            auto* files = qobject_cast<FilesTab*>(page->content());
            QVERIFY(files);
            QTRY_VERIFY(files->model()->rowCount() > 0);
            // Found by the name shown, since the position depends on the other files; -1 means
            // that it is not listed.
            int row = -1;
            for (int r = 0; r < files->model()->rowCount(); ++r)
                if (files->model()->index(r, 0).data().toString() == QLatin1String("world.dat"))
                    row = r;
            QVERIFY(row >= 0);
            // Holds for the whole process, so it is set just before the download. It ends with
            // this block, before the screenshot is written and the second download starts.
            FileSizeCap cap(256 * 1024);
            QVERIFY(cap.set());
            files->downloadRow(row);
            QTRY_VERIFY(!files->transferRows().isEmpty() &&
                        files->transferRows().first()->phase() == TransferRow::Phase::Failed);
            rows = files->transferRows();
        } else {
            page->selectTab(3);
            auto* backups = qobject_cast<BackupsTab*>(page->content());
            QVERIFY(backups);
            QWidget* download = nullptr;
            // The button is looked up on each turn of the wait, until the backup list has loaded.
            QTRY_VERIFY((download = backups->findChild<QWidget*>(
                             QStringLiteral("backupDownload"))) != nullptr);
            FileSizeCap cap(256 * 1024);
            QVERIFY(cap.set());
            QTest::mouseClick(download, Qt::LeftButton);
            QTRY_VERIFY(!backups->findChildren<TransferRow*>().isEmpty() &&
                        backups->findChildren<TransferRow*>().first()->phase() ==
                            TransferRow::Phase::Failed);
            rows = backups->findChildren<TransferRow*>();
        }
        // The first row is the failed download, the only transfer started so far.
        const QString said = rows.first()->statusText();
        // The system's reason, not a bare "Unknown error".
        QVERIFY2(said.contains(QStringLiteral("cannot be written: File too large")),
                 qPrintable(said));
        QVERIFY2(said.contains(QStringLiteral("saved.bin")), qPrintable(said));
        // Looks at the whole folder and not just at "saved.bin", so a part file under another
        // visible name would fail this too.
        QVERIFY2(QDir(folder.path()).isEmpty(),
                 qPrintable(QDir(folder.path())
                                .entryList(QDir::NoDotAndDotDot | QDir::AllEntries)
                                .join(QLatin1Char(' '))));
        screen_test::screenshot(run.app.get(), QStringLiteral("faults_disk_full_") + from);
        // Room again: the same download goes through.
        QTest::mouseClick(rows.first()->findChild<QWidget*>(QStringLiteral("transferCancel")),
                          Qt::LeftButton);
        // The file is looked up once more by name instead of reusing the old row number. The last
        // transfer row is the one watched, since it is the newest.
        if (from == QLatin1String("files")) {
            auto* files = qobject_cast<FilesTab*>(page->content());
            int row = -1;
            for (int r = 0; r < files->model()->rowCount(); ++r)
                if (files->model()->index(r, 0).data().toString() == QLatin1String("world.dat"))
                    row = r;
            files->downloadRow(row);
            QTRY_VERIFY_WITH_TIMEOUT(!files->transferRows().isEmpty() &&
                                         files->transferRows().last()->phase() ==
                                             TransferRow::Phase::Done,
                                     20000);
        } else {
            QTest::mouseClick(
                page->content()->findChild<QWidget*>(QStringLiteral("backupDownload")),
                Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(
                !page->content()->findChildren<TransferRow*>().isEmpty() &&
                    page->content()->findChildren<TransferRow*>().last()->phase() ==
                        TransferRow::Phase::Done,
                20000);
        }
        // The full 4194304 bytes: no trace of the part written under the cap.
        QCOMPARE(QFileInfo(target).size(), size);
    }

    // A whole session with every logging category on: signed in with the password, an API key
    // made on the Account page, a console opened (its token), the cookie session, and signed out.
    // None of those secrets appears anywhere in what the process printed.
    void noSecretInAnyOutput() {
        // The session runs inside the capture and leaves its results in the variables below; they
        // are judged once the output is back. A check that failed inside would write its message
        // into the capture.
        PanelSim sim;
        QVERIFY(sim.start());
        QStringList cookies;
        QString key;
        QStringList tokens;
        bool signedIn = false;
        bool keyMade = false;
        bool consoleUp = false;
        bool signedOut = false;
        // Outlives the block, so that the search runs on the finished text.
        QByteArray output;
        {
            OutputCapture capture;
            // The key is shown once, in a message that is read and closed.
            dialog_test::setHandler(
                [](VantorDialog& dialog) { QTimer::singleShot(200, &dialog, &QDialog::accept); });
            Run run(sim.url());
            signedIn = run.signInTo(sim);
            if (signedIn) {
                for (const QNetworkCookie& c :
                     run.state().api().cookieStore()->cookiesForUrl(sim.url()))
                    cookies << QString::fromLatin1(c.value());
                // Emptied, so that a key found there afterwards was put there by this run.
                QGuiApplication::clipboard()->clear();
                run.click("navAccount");
                keyMade = QTest::qWaitFor([&] { return run.find("keyDescription") != nullptr; });
                QTest::keyClicks(run.find("keyDescription"), QStringLiteral("build box"));
                run.click("createKey");
                // Joined with the earlier result, so that a later success cannot hide a page that
                // never opened.
                keyMade = keyMade && QTest::qWaitFor([&] {
                              return QGuiApplication::clipboard()->text().startsWith(
                                  QStringLiteral("vhk"));
                          });
                // The clipboard is where the test gets the key from.
                key = QGuiApplication::clipboard()->text();
                run.click("navServers");
                VantorServer server = run.state().servers().front();
                // As in the console test: a running server if there is one, otherwise the first.
                for (const VantorServer& s : run.state().servers())
                    if (sim.server(s.identifier())->state == sim::PowerState::Running) {
                        server = s;
                        break;
                    }
                // The list needs a moment to come back after the account page; without its card
                // the server cannot be opened.
                ServerPage* page = QTest::qWaitFor([&] { return run.card(server) != nullptr; })
                                       ? run.open(server)
                                       : nullptr;
                auto* tab = page ? qobject_cast<ConsoleTab*>(page->content()) : nullptr;
                // Output as well as the status is asked for, so the token was really used.
                consoleUp = tab && QTest::qWaitFor([&] {
                                return tab->statusText() == QLatin1String("Connected") &&
                                       !tab->state().isEmpty();
                            });
                if (consoleUp) {
                    // A command goes through the panel with the session's anti-forgery token.
                    QTest::keyClicks(run.find("commandField"), QStringLiteral("list"));
                    QTest::keyClick(run.find("commandField"), Qt::Key_Return);
                    QTest::qWait(300);
                }
                // Collected at the end of the console's use, so that tokens issued during it are
                // included.
                tokens = sim.consoles().tokens().issued();
                run.click("railLogout");
                signedOut = QTest::qWaitFor([&] { return run.state().page() == Page::login; });
            }
            dialog_test::setHandler({});
            // Puts the real output back, so that the checks below report where they should.
            output = capture.finish();
        }
        QVERIFY(signedIn);
        QVERIFY(keyMade);
        QVERIFY(consoleUp);
        QVERIFY(signedOut);
        // Without cookies or tokens the search would have nothing to look for and would pass for
        // the wrong reason. The same goes for the tokens below.
        QVERIFY(!cookies.isEmpty());
        QVERIFY(!tokens.isEmpty());
        // The capture did see the run's messages.
        QVERIFY2(output.size() > 1000, output.constData());
        QList<std::pair<QString, QString>> secrets = {
            {QStringLiteral("password"), sim.demoPassword()},
            {QStringLiteral("API key"), key},
            // The secret half alone (the identifier before it is not secret).
            {QStringLiteral("API key secret"), key.right(32)},
        };
        // Cookie values travel percent-encoded, with "%3D" for "=", and could be printed in either
        // form, so both are searched for.
        for (const QString& c : cookies) {
            secrets.append({QStringLiteral("cookie"), c});
            secrets.append(
                {QStringLiteral("cookie, decoded"), QUrl::fromPercentEncoding(c.toLatin1())});
        }
        // The part after the last dot is searched for alone as well, since a shortened token could
        // still contain it: "aa.bb.cc" gives "cc".
        for (const QString& t : tokens) {
            secrets.append({QStringLiteral("console token"), t});
            secrets.append(
                {QStringLiteral("console token signature"), t.section(QLatin1Char('.'), -1)});
        }
        for (const auto& [what, value] : secrets) {
            // Guards the search itself: an empty value would be found at 0 in any output, and a
            // very short one could turn up by chance.
            QVERIFY2(value.size() >= 8, qPrintable(what));
            const qsizetype at = output.indexOf(value.toUtf8());
            QVERIFY2(at < 0,
                     qPrintable(QStringLiteral("the %1 was printed: …%2…")
                                    .arg(what, QString::fromUtf8(output.mid(
                                                   std::max<qsizetype>(0, at - 160), 160)))));
        }
    }

    // With a credential store the session's cookies are written at most every few seconds; a
    // window closed in between waits for the last write, so the next start finds the session
    // as it was.
    void closeKeepsTheLastSession() {
        PanelSim sim;
        QVERIFY(sim.start());
        auto store = std::make_shared<FakeSecretStore>();
        // Makes each write last long enough for the window to be seen waiting for it after the
        // close.
        store->delay = std::chrono::milliseconds(400);
        auto api = std::make_unique<VantorApi>(sim.url());
        // The store has to be in place before the app is built on the api, which is why this test
        // does not use Run.
        api->setSecretStore(store);
        VantorNativeApp app(std::move(api));
        app.resize(1280, 760);
        app.show();
        QTRY_COMPARE(app.state().page(), Page::login);
        app.findChild<QLineEdit*>(QStringLiteral("loginUser"))->setText(sim.demoUser());
        app.findChild<QLineEdit*>(QStringLiteral("loginPassword"))->setText(sim.demoPassword());
        QTest::mouseClick(app.findChild<QWidget*>(QStringLiteral("loginButton")), Qt::LeftButton);
        QTRY_COMPARE(app.state().page(), Page::home);
        PersistentCookieJar* jar = app.state().api().cookieStore();
        QVERIFY(jar && jar->sealed());
        // A second later the panel's answers carry cookies that differ; inside the interval
        // they wait.
        QTest::qWait(1100);
        QTest::mouseClick(app.findChild<QWidget*>(QStringLiteral("navAccount")), Qt::LeftButton);
        QTRY_VERIFY(jar->unsettled());
        // The count before the close; it has to grow for the close to have written anything.
        const int before = store->writes;
        const QList<QNetworkCookie> closing = jar->cookiesForUrl(sim.url());
        QStringList atClose;
        // The full form includes the attributes, so a cookie renewed with the same value but a
        // later expiry still counts as different from the stored one.
        for (const QNetworkCookie& c : closing)
            atClose << QString::fromLatin1(c.toRawForm(QNetworkCookie::Full));
        QVERIFY(!atClose.isEmpty());
        // True once each cookie of the moment of closing is found word for word in the text of the
        // store.
        const auto allHeld = [&] {
            return std::all_of(atClose.begin(), atClose.end(), [&](const QString& cookie) {
                return store->heldCookies().contains(cookie);
            });
        };
        // The throttle has held them back: only the close's own write can bring them in.
        QVERIFY(!allHeld());
        app.close();
        QVERIFY(app.isVisible()); // held until the store has the session
        // The window does go in the end: the wait for the store must not keep it open for good.
        QTRY_VERIFY(!app.isVisible());
        QVERIFY(store->writes > before);
        // The store holds the session as it was at the close, or later (answers that came
        // while the store was writing).
        const std::optional<QList<QNetworkCookie>> held =
            PersistentCookieJar::parse(store->heldCookies().toUtf8());
        // The stored text has to parse as a whole; a write cut off by the close would show here.
        QVERIFY(held);
        // Values are not compared, since a later answer may have replaced them. The name must be
        // there, and an expiry no earlier than at the close shows that the stored cookie is at
        // least as new.
        for (const QNetworkCookie& c : closing) {
            const auto same =
                std::find_if(held->begin(), held->end(),
                             [&](const QNetworkCookie& h) { return h.name() == c.name(); });
            QVERIFY2(same != held->end(), c.name().constData());
            QVERIFY(same->expirationDate() >= c.expirationDate());
        }
    }
};

QTEST_MAIN(TestFaults)
#include "tst_faults.moc"
