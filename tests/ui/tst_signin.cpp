// Signing in through the real window against the simulator, as the deployed panels allow it:
// the key form (captcha on), a stored key across a restart, the two-factor step, the rate-limit
// countdown, a long server list, registration off, sign-out and a session the panel ends.

#include "core/command_history.h"
#include "core/secret_store.h"
#include "core/task.h"
#include "fake_secret_store.h"
#include "panel_sim.h"
#include "screen.h"
#include "theme.h"
#include "ui/app.h"
#include "ui/controls/vantor_btn.h"
#include "ui/pages/login_page.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QStandardPaths>
#include <QTest>

using Page = VantorNativeAppState::Page;
using Form = VantorNativeAppState::SignInForm;

namespace {

// One start of the app: a window with its own VantorApi on the simulator. Two Runs in the same
// test share the profile on disk, and the credential store if it is passed to both, so a second
// Run stands for the next start of the app.
struct Run {
    std::unique_ptr<VantorNativeApp> app;
    // The time the app sees when the Run is made with its own clock. It moves only when a test
    // assigns it, so waits of minutes pass at once.
    QDateTime now = QDateTime::currentDateTimeUtc();
    bool fixedClock = false;

    // The store and the clock are set before the app is built, because the api is moved into the
    // app and its start-up may already need them. Without a store argument the api gets a null
    // pointer.
    explicit Run(const PanelSim& sim, std::shared_ptr<SecretStore> store = {}, bool clock = false) {
        auto api = std::make_unique<VantorApi>(sim.url());
        api->setSecretStore(std::move(store));
        if (clock) {
            fixedClock = true;
            // The lambda holds the address of this Run, so a Run with its own clock must stay
            // where it was made and not be moved.
            api->setClockForTesting([this] { return now; });
        }
        app = std::make_unique<VantorNativeApp>(std::move(api));
        app->resize(1280, 760);
        app->show();
    }
    VantorNativeAppState& state() const { return app->state(); }
    // Gives null when there is no such child. type() and click() check for that; callers that use
    // the result directly rely on the page having been reached first.
    template <typename T = QWidget> T* find(const char* name) const {
        return app->findChild<T*>(QString::fromLatin1(name));
    }
    // Replaces the whole text instead of sending keys, so typing a second code needs no clearing.
    // A missing or hidden field fails the test and leaves only this helper.
    void type(const char* field, const QString& text) const {
        auto* edit = find<QLineEdit>(field);
        QVERIFY2(edit && edit->isVisible(), field);
        edit->setText(text);
    }
    // Sends a real mouse click at the widget, so a disabled button does not react. That matters
    // where a test expects a button to hold back.
    void click(const char* name) const {
        QWidget* w = find(name);
        QVERIFY2(w && w->isVisible(), name);
        QTest::mouseClick(w, Qt::LeftButton);
    }
    // Needs the password form on screen and returns without waiting for the panel. Callers
    // therefore wait for the page, the form or the error that they expect.
    void signIn(const QString& user, const QString& password) const {
        type("loginUser", user);
        type("loginPassword", password);
        click("loginButton");
    }
    // A hidden or missing label counts as no error, so comparing with an empty string means that
    // the user sees no message, not that the label is blank.
    QString error() const {
        auto* label = find<QLabel>("loginError");
        return label && label->isVisible() ? label->text() : QString();
    }
    QString button() const { return find<VantorBtn>("loginButton")->text(); }
};

// Reads the list after the search has narrowed it, in the order shown, unlike servers(), which the
// tests use for the whole account.
QStringList shownNames(const Run& run) {
    QStringList out;
    for (const VantorServer& s : run.state().shownServers())
        out << s.name();
    return out;
}

} // namespace

// Each test starts a simulator, opens a Run and waits for the sign-in page before it touches a
// field, because the app starts asynchronously. What depends on the panel or a timer is waited for
// with QTRY; a plain QCOMPARE after a click demands that the change happens within the click. The
// simulator is declared before the Run and so outlives its window.
class TestSignInScreens : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { screen_test::setUp(); }
    // Runs before each data row as well. Within one test the profile stays, which is what lets a
    // second Run find what the first one left.
    void init() { screen_test::freshProfile(); }

    // Captcha on: the password is refused with a way out, one click opens the key form, and the
    // printed key signs in.
    void keySignInWithCaptchaOn() {
        PanelSim sim({.captcha = true});
        QVERIFY(sim.start());
        Run run(sim);
        QTRY_COMPARE(run.state().page(), Page::login);
        run.signIn(sim.demoUser(), sim.demoPassword());
        QTRY_COMPARE(run.error(), VantorNativeAppState::kCaptcha);
        run.click("captchaToKey");
        QCOMPARE(run.state().signInForm(), Form::key);
        // Changing the form has to clear the captcha message, since it speaks of the password
        // sign-in.
        QCOMPARE(run.error(), QString());
        QVERIFY(run.find("loginKey")->isVisible());
        QVERIFY(!run.find("loginUser")->isVisible());
        // No credential store in this run: the form says the key is not kept.
        QVERIFY(run.find("keyNotKept")->isVisible());
        run.click("keyHelp");
        // The help has to name the host of the panel in use, so a fixed text for one panel would
        // fail.
        QVERIFY(run.find<QLabel>("keyHelpText")->text().contains(sim.url().host()));
        run.type("loginKey", sim.demoKey());
        screen_test::screenshot(run.app.get(), QStringLiteral("signin-key-form"));
        // The key is masked on screen.
        QCOMPARE(run.find<QLineEdit>("loginKey")->echoMode(), QLineEdit::Password);
        QTest::keyClick(run.find("loginKey"), Qt::Key_Return);
        QTRY_COMPARE(run.state().page(), Page::home);
        QCOMPARE(run.find("railUser")->accessibleName(), sim.demoEmail());
        QVERIFY(!run.state().servers().empty());
        // The panel asked for a captcha: after a sign-out, and at the next start, the key form
        // comes first.
        run.click("railLogout");
        QTRY_COMPARE(run.state().page(), Page::login);
        QCOMPARE(run.state().signInForm(), Form::key);
        // This is a new window with a new VantorApi, so it cannot take the form from the first
        // one's state. The choice has to come from what was kept outside the window.
        Run next(sim);
        QTRY_COMPARE(next.state().page(), Page::login);
        QCOMPARE(next.state().signInForm(), Form::key);
        QVERIFY(next.find("loginKey")->isVisible());
    }

    void wrongKeyStaysOnTheForm() {
        PanelSim sim;
        QVERIFY(sim.start());
        Run run(sim);
        QTRY_COMPARE(run.state().page(), Page::login);
        run.click("toKeyForm");
        // Any text other than the demo account's key will do; the simulator has to refuse it for
        // the message below.
        run.type("loginKey", QStringLiteral("vhk0000000000000abcdefghijklmnopqrstuvwxyz012345"));
        run.click("loginButton");
        QTRY_COMPARE(run.error(), QStringLiteral("The panel did not accept this API key."));
        QCOMPARE(run.state().page(), Page::login);
        QCOMPARE(run.state().signInForm(), Form::key);
        // Going back to the password form drops the refusal along with the key form, so the
        // message does not stand over fields it has nothing to do with.
        run.click("toPasswordForm");
        QCOMPARE(run.state().signInForm(), Form::password);
        QCOMPARE(run.error(), QString());
    }

    // The start after a key sign-in: straight to the list with a credential store, the sign-in
    // page without one.
    void storedKeyAcrossARestart_data() {
        QTest::addColumn<bool>("persistent");
        QTest::newRow("credential store") << true;
        QTest::newRow("no credential store") << false;
    }
    void storedKeyAcrossARestart() {
        QFETCH(bool, persistent);
        PanelSim sim;
        QVERIFY(sim.start());
        // Both starts get this same object, so it plays the credential store that outlives the
        // app. With persistent false it stands for a system without one, and the form must show
        // its notice.
        auto store = std::make_shared<MemorySecretStore>(persistent);
        {
            Run first(sim, store);
            QTRY_COMPARE(first.state().page(), Page::login);
            first.click("toKeyForm");
            QCOMPARE(first.find("keyNotKept")->isVisible(), !persistent);
            first.type("loginKey", sim.demoKey());
            first.click("loginButton");
            QTRY_COMPARE(first.state().page(), Page::home);
        }
        // The first window is already destroyed at the end of the block above, so the second start
        // can only use the store and the profile.
        Run second(sim, store);
        // Leaving the splash and reaching the expected page are waited for separately, so each
        // gets its own time limit.
        QTRY_VERIFY(second.state().page() != Page::splash);
        QTRY_COMPARE(second.state().page(), persistent ? Page::home : Page::login);
        if (persistent) {
            // Signing out forgets it: the start after that asks again.
            second.click("railLogout");
            // The third start must not begin while the sign-out is running, or it could still find
            // the key in the store.
            QTRY_VERIFY(!second.state().signingOut());
            Run third(sim, store);
            QTRY_COMPARE(third.state().page(), Page::login);
        }
    }

    void twoFactor_data() {
        QTest::addColumn<bool>("recovery");
        QTest::newRow("code") << false;
        QTest::newRow("recovery code") << true;
    }
    void twoFactor() {
        QFETCH(bool, recovery);
        // The simulator has the two-factor account only when asked. It shares the demo password,
        // so signIn() below passes the first step and stops at the code.
        PanelSim sim({.twoFactorAccount = true});
        QVERIFY(sim.start());
        Run run(sim);
        QTRY_COMPARE(run.state().page(), Page::login);
        run.signIn(QString::fromLatin1(PanelSim::kTwoFactorUser), sim.demoPassword());
        QTRY_COMPARE(run.state().signInForm(), Form::code);
        // The code step is a form of the sign-in page, not a page of its own, so page() alone
        // cannot tell the two apart.
        QCOMPARE(run.state().page(), Page::login);
        QVERIFY(run.find("loginCode")->isVisible());
        QCOMPARE(run.button(), QStringLiteral("Verify"));
        // Both rows look the same up to here, so only one of them takes the picture.
        if (!recovery)
            screen_test::screenshot(run.app.get(), QStringLiteral("signin-code-step"));

        // A wrong code: the panel's message, and the step stays.
        run.type("loginCode", QStringLiteral("000000"));
        run.click("loginButton");
        QTRY_COMPARE(run.error(),
                     QStringLiteral("The two-factor authentication token was invalid."));
        QCOMPARE(run.state().signInForm(), Form::code);
        // The step has to be free again after the refusal, or the next click on the button would
        // be ignored.
        QVERIFY(!run.state().busy());

        if (recovery) {
            run.click("toRecovery");
            // Both kinds of code use the same field. The placeholder is the visible sign that the
            // form has switched before the recovery code is entered.
            QCOMPARE(run.find<QLineEdit>("loginCode")->placeholderText(),
                     QStringLiteral("Recovery code"));
            run.type("loginCode", QString::fromLatin1(PanelSim::kRecoveryCode));
        } else {
            run.type("loginCode", QString::fromLatin1(PanelSim::kTwoFactorCode));
        }
        run.click("loginButton");
        QTRY_COMPARE(run.state().page(), Page::home);
        QCOMPARE(run.find("railUser")->accessibleName(), QStringLiteral("totp-demo@vantor.test"));
    }

    void twoFactorExpires() {
        PanelSim sim({.twoFactorAccount = true});
        QVERIFY(sim.start());
        // The empty store is passed only to reach the third argument, which gives this Run its own
        // clock.
        Run run(sim, {}, true);
        QTRY_COMPARE(run.state().page(), Page::login);
        run.signIn(QString::fromLatin1(PanelSim::kTwoFactorUser), sim.demoPassword());
        QTRY_COMPARE(run.state().signInForm(), Form::code);
        // Moves the clock by 300 seconds at once. The wait below is real time and only has to be
        // long enough for the app to look at its clock again.
        run.now = run.now.addSecs(5 * 60);
        // The step notices on its own, without a request.
        QTRY_COMPARE_WITH_TIMEOUT(run.state().signInForm(), Form::password, 3000);
        QCOMPARE(run.error(), QStringLiteral("The sign-in has expired. Sign in again."));
        QVERIFY(run.find("loginUser")->isVisible());
        // Each matching request adds one. A count of zero shows that the expiry came from the
        // clock and not from a code that the panel refused.
        int checkpoints = 0;
        for (const SimRequest& r : sim.requests())
            checkpoints += r.path == QStringLiteral("/auth/login/checkpoint");
        QCOMPARE(checkpoints, 0);
    }

    // A 429 with Retry-After: the panel's message, and the button waits with a countdown.
    // Nothing is sent again on its own.
    // The panel-wide limit says its wait in Retry-After, the per-address lockout only in its
    // text: both count down the same way.
    void rateLimitCountdown_data() {
        QTest::addColumn<bool>("lockout");
        QTest::addColumn<QString>("error");
        QTest::newRow("panel-wide limit") << false << QStringLiteral("Too Many Attempts.");
        QTest::newRow("per-address lockout") << true << QStringLiteral("Too many login attempts.");
    }
    void rateLimitCountdown() {
        QFETCH(bool, lockout);
        QFETCH(QString, error);
        PanelSim sim;
        QVERIFY(sim.start());
        // Both limits allow one attempt. The wrong password uses it up and gets the ordinary
        // refusal, so the next attempt is stopped although its password is right.
        if (lockout)
            sim.setLoginLockout(1);
        else
            sim.setLoginThrottle(1);
        Run run(sim, {}, true);
        QTRY_COMPARE(run.state().page(), Page::login);
        run.signIn(sim.demoUser(), QStringLiteral("wrong"));
        // The first answer has to be in before the second attempt, or the click could fall on a
        // form that is still busy and only one login would be sent.
        QTRY_VERIFY(!run.error().isEmpty());
        run.signIn(sim.demoUser(), sim.demoPassword());
        QTRY_COMPARE(run.error(), error);
        // The clock stands still, so the number cannot change between reading it here and
        // comparing the button's text with it. A wait of 60 must read "Try again in 60 s".
        const int wait = run.state().retryCountdown();
        QVERIFY(wait > 0 && wait <= 60);
        auto* button = run.find<VantorBtn>("loginButton");
        QCOMPARE(button->text(), QStringLiteral("Try again in %1 s").arg(wait));
        QVERIFY(!button->isEnabled());
        screen_test::screenshot(run.app.get(), lockout ? QStringLiteral("signin-lockout")
                                                       : QStringLiteral("signin-rate-limit"));
        // Counts the login requests the simulator has received so far. It reads the log anew on
        // each call, so the same lambda serves before and after the countdown.
        const auto logins = [&sim] {
            int n = 0;
            for (const SimRequest& r : sim.requests())
                n += r.path == QStringLiteral("/auth/login");
            return n;
        };
        QCOMPARE(logins(), 2);
        QTest::keyClick(run.find("loginPassword"), Qt::Key_Return); // held back too
        // Goes to one second before the end: with a wait of 60 the clock moves by 59 and the
        // button must show 1. The step after it adds the last second and must bring back "Login".
        run.now = run.now.addSecs(wait - 1);
        QTRY_COMPARE_WITH_TIMEOUT(button->text(), QStringLiteral("Try again in 1 s"), 3000);
        run.now = run.now.addSecs(1);
        QTRY_COMPARE_WITH_TIMEOUT(button->text(), QStringLiteral("Login"), 3000);
        QVERIFY(button->isEnabled());
        // Still two after the button is free again. The Return pressed during the countdown was
        // neither sent then nor saved up for the end.
        QCOMPARE(logins(), 2);
    }

    // Sixty servers on the account: every one reaches the list, and the search finds one of
    // the last ones.
    void sixtyServersAllShownAndSearchable() {
        PanelSim sim({.fleetAccount = true});
        QVERIFY(sim.start());
        Run run(sim);
        QTRY_COMPARE(run.state().page(), Page::login);
        run.signIn(QString::fromLatin1(PanelSim::kFleetUser), sim.demoPassword());
        QTRY_COMPARE(run.state().page(), Page::home);
        // The list may still be filling when the home page appears, so the count is waited for on
        // its own.
        QTRY_COMPARE(int(run.state().servers().size()), PanelSim::kFleetServers);
        const QString last = run.state().servers().back().name();
        // Sends the name key by key as a user would. The list is compared without waiting, so it
        // has to narrow as the keys arrive, and no other server may match the last one's name.
        QTest::keyClicks(run.find("homeSearch"), last);
        QCOMPARE(shownNames(run), QStringList{last});
    }

    // Page 2 fails: the first page stays shown, the list says it is incomplete, and the retry
    // brings the rest.
    void failingSecondPage() {
        PanelSim sim;
        QVERIFY(sim.start());
        // With 150 servers the first page brings 100 and the second the remaining 50, which gives
        // the two counts checked below.
        sim.setServerCount(150);
        sim::RouteFault fault;
        fault.method = "GET";
        fault.path = QRegularExpression(QStringLiteral("^/api/client$"));
        // Matches page=2 only as a whole parameter. "a=1&page=2" is hit, while "page=20" and
        // "per_page=2" are not, so the first page is never disturbed.
        fault.query = QRegularExpression(QStringLiteral("(^|&)page=2(&|$)"));
        fault.status = 500;
        // The fault is used up by the first hit, so the retry gets a normal answer from the same
        // route.
        fault.times = 1;
        sim.addFault(fault);
        Run run(sim);
        QTRY_COMPARE(run.state().page(), Page::login);
        run.signIn(sim.demoUser(), sim.demoPassword());
        QTRY_COMPARE(run.state().page(), Page::home);
        QTRY_VERIFY(!run.state().listProblem().isEmpty());
        QCOMPARE(int(run.state().servers().size()), 100);
        // The notice may not exist yet when the wait begins, so each round checks the pointer
        // before it asks for the visibility.
        QTRY_VERIFY(run.find("homeIncomplete") && run.find("homeIncomplete")->isVisible());
        screen_test::screenshot(run.app.get(), QStringLiteral("home-list-incomplete"));
        run.click("homeRetry");
        QTRY_COMPARE(int(run.state().servers().size()), 150);
        QCOMPARE(run.state().listProblem(), QString());
        QTRY_VERIFY(!run.find("homeIncomplete")->isVisible());
    }

    void registrationOff() {
        PanelSim sim({.registration = false});
        QVERIFY(sim.start());
        Run run(sim);
        QTRY_COMPARE(run.state().page(), Page::login);
        run.click("toRegister");
        run.type("regUsername", QStringLiteral("newbie"));
        run.type("regEmail", QStringLiteral("new@x.test"));
        run.type("regPassword", QStringLiteral("long enough"));
        run.type("regConfirm", QStringLiteral("long enough"));
        run.find<QAbstractButton>("regTerms")->click();
        run.click("regButton");
        // Waits for both, because the form is valid and the message has to come from the panel's
        // answer. While the request runs, the page is still busy.
        QTRY_VERIFY(!run.state().busy() && !run.state().error().isEmpty());
        QCOMPARE(run.find<QLabel>("regError")->text(),
                 QStringLiteral("This panel does not allow registration from the app. Accounts "
                                "on this panel are created by its host."));
    }

    // The panel cannot be reached for the sign-out: no cookie is left, and the next start shows
    // the sign-in page.
    void signOutWithThePanelOffline() {
        PanelSim sim;
        QVERIFY(sim.start());
        {
            Run run(sim);
            QTRY_COMPARE(run.state().page(), Page::login);
            run.signIn(sim.demoUser(), sim.demoPassword());
            QTRY_COMPARE(run.state().page(), Page::home);
            // The route is dropped only after the sign-in, so just the sign-out request goes
            // unanswered.
            sim.dropRoute("POST", QStringLiteral("^/auth/logout$"));
            run.click("railLogout");
            // Compared without waiting: the window leaves the list within the click and does not
            // wait for a panel that may never answer.
            QCOMPARE(run.state().page(), Page::login);
            QVERIFY(!run.find<VantorBtn>("loginButton")->isEnabled()); // while it runs
            QTRY_VERIFY(!run.state().signingOut());
            QVERIFY(run.find<VantorBtn>("loginButton")->isEnabled());
        }
        // Read after the Run is gone, so the check sees what the app left on disk at its end. The
        // file itself must still exist, or opening it fails the test.
        QFile cookies(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
                      QStringLiteral("/vantor_cookies/cookies.txt"));
        QVERIFY(cookies.open(QIODevice::ReadOnly));
        const QByteArray stored = cookies.readAll();
        QVERIFY(!stored.contains("vantor_session"));
        QVERIFY(!stored.contains("XSRF-TOKEN"));
        Run next(sim);
        QTRY_COMPARE(next.state().page(), Page::login);
    }

    // Signing out while the panel hangs, then closing at once: the close waits for the
    // credential store (never for the panel), and the next start is signed out with no cookie,
    // key or typed command left behind.
    void signOutThenCloseAtOnce_data() {
        QTest::addColumn<bool>("key");
        QTest::newRow("password session") << false;
        QTest::newRow("API key") << true;
    }
    void signOutThenCloseAtOnce() {
        QFETCH(bool, key);
        PanelSim sim;
        QVERIFY(sim.start());
        // The store is slowed by 300 ms, so that closing right after the sign-out happens while
        // the store still has work to do.
        auto store = std::make_shared<FakeSecretStore>();
        store->delay = std::chrono::milliseconds(300);
        // Has to be spelled exactly as the app names the entry, URL included. With another name
        // the later check that the key is gone would pass for nothing; the holds() check after the
        // sign-in guards against that.
        const QString keyName = QStringLiteral("api-key ") + sim.url().toString(QUrl::FullyEncoded);
        // Made apart from the app for the same host, so the app has to delete the file from disk
        // and not just forget the commands of a console it has open.
        CommandHistory history(sim.url().host(), QStringLiteral("4680d0e6"));
        {
            Run run(sim, store);
            QTRY_COMPARE(run.state().page(), Page::login);
            if (key) {
                run.click("toKeyForm");
                run.type("loginKey", sim.demoKey());
                run.click("loginButton");
            } else {
                run.signIn(sim.demoUser(), sim.demoPassword());
            }
            QTRY_COMPARE(run.state().page(), Page::home);
            // The secret has to be in the store, with no operation under way, before the sign-out
            // starts. Otherwise its absence afterwards would prove nothing.
            QTRY_VERIFY(store->underWay == 0 &&
                        (key ? store->holds(keyName)
                             : store->heldCookies().contains(QStringLiteral("vantor_session"))));
            history.add(QStringLiteral("op Steve_42"));
            QVERIFY(QFile::exists(history.filePath()));

            sim.setDelay(60'000); // the panel does not answer the sign-out
            run.click("railLogout");
            run.app->close();
            // The limit lies between the two delays: well above the 300 ms of the store and far
            // below the 60'000 set for the panel. A close that waited for the panel would run into
            // it.
            QTRY_VERIFY_WITH_TIMEOUT(!run.app->isVisible(), 4'000);
            // Checked as soon as the window is hidden and while the Run still exists, so the
            // clean-up has to be finished by the close and cannot be left to the destructor.
            QVERIFY(!store->holds(keyName));
            QVERIFY2(!store->heldCookies().contains(QStringLiteral("vantor_session")),
                     qPrintable(store->heldCookies()));
            QVERIFY(!QFile::exists(history.filePath()));
        }
        // The panel answers normally again, so the next start is not held up by the delay and
        // shows what was really left behind.
        sim.setDelay(0);
        Run next(sim, store);
        QTRY_COMPARE(next.state().page(), Page::login);
    }

    // A power action's reload that would finish after the sign-out: the next account's page
    // stays as it is.
    void workOfTheOldAccountIsDropped() {
        PanelSim sim;
        QVERIFY(sim.start());
        Run run(sim);
        QTRY_COMPARE(run.state().page(), Page::login);
        run.signIn(sim.demoUser(), sim.demoPassword());
        QTRY_COMPARE(run.state().page(), Page::home);
        const QString server = run.state().servers().front().identifier();
        // Slows the panel down so that the power call is still on its way when the sign-out
        // begins.
        sim.setDelay(300);
        bool finished = false;
        // The coroutine reaches its captures through this lambda object, so the lambda needs a
        // name and must live until the coroutine has ended. Calling a temporary would leave it
        // with dangling references.
        auto power = [&]() -> QCoro::Task<> {
            try {
                co_await run.state().power(server, QStringLiteral("restart"));
            } catch (...) {
            }
            // Reached whether the call succeeds or throws. Either outcome is fine after a
            // sign-out; the test only needs to know that the work is over.
            finished = true;
        };
        QCoro::Task<> started = power();
        run.click("railLogout");
        QTRY_VERIFY_WITH_TIMEOUT(finished && !run.state().signingOut(), 5000);
        // Gives a late reload time to show itself. The wait is more than twice the panel's delay,
        // so a list request sent after the sign-out would be in the log by then.
        QTest::qWait(700);
        QCOMPARE(run.state().page(), Page::login);
        QVERIFY(run.state().servers().empty());
        QCOMPARE(run.state().error(), QString());
        int lists = 0;
        bool afterLogout = false;
        for (const SimRequest& r : sim.requests()) {
            afterLogout = afterLogout || r.path == QStringLiteral("/auth/logout");
            // Only list requests that follow the logout in the log count. The one from the sign-in
            // comes before it and adds nothing, so a log of list, restart, logout gives 0.
            lists += afterLogout && r.path == QStringLiteral("/api/client");
        }
        QCOMPARE(lists, 0);
    }

    // The panel ends the session while the list is shown: the next call brings the sign-in
    // page back, with the reason.
    void sessionEndedOnThePanel_data() {
        QTest::addColumn<bool>("key");
        QTest::newRow("password session") << false;
        QTest::newRow("key") << true;
    }
    void sessionEndedOnThePanel() {
        QFETCH(bool, key);
        PanelSim sim;
        QVERIFY(sim.start());
        Run run(sim);
        QTRY_COMPARE(run.state().page(), Page::login);
        if (key) {
            run.click("toKeyForm");
            run.type("loginKey", sim.demoKey());
            run.click("loginButton");
        } else {
            run.signIn(sim.demoUser(), sim.demoPassword());
        }
        QTRY_COMPARE(run.state().page(), Page::home);
        // The access is taken away inside the simulator in the way that fits the row: the
        // account's keys are deleted, or its sessions are ended. The window is told nothing and
        // still shows the list.
        if (key)
            sim.state().demoAccount()->apiKeys.clear();
        else
            sim.endSessions();
        // The reload is the call that meets the refusal. The checks after it wait for the result,
        // since the task runs on while the event loop turns.
        runTask(&run.state(), run.state().retryList());
        QTRY_COMPARE(run.state().page(), Page::login);
        QCOMPARE(run.error(),
                 key ? VantorNativeAppState::kKeyRefused : VantorNativeAppState::kSessionEnded);
        // The form offered has to match the way the user had signed in, so that the same kind of
        // access can be entered again.
        QCOMPARE(run.state().signInForm(), key ? Form::key : Form::password);
        // The old list must be gone too, or the servers of the ended session would still be held
        // behind the sign-in page.
        QVERIFY(run.state().servers().empty());
    }
};

// Each test file is a program of its own with its own main(), so these tests and their profile
// set-up do not depend on another file's tests having run.
QTEST_MAIN(TestSignInScreens)
#include "tst_signin.moc"
