// The sign-in and registration pages, on their own: what they show and what they hand on.

#include "screen.h"
#include "theme.h"
#include "ui/controls/glass_card.h"
#include "ui/controls/vantor_btn.h"
#include "ui/pages/login_page.h"
#include "ui/pages/register_page.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>

namespace {

// The lookup searches the whole subtree and needs both the object name and the type T to match, so
// a renamed widget or one of another class ends in qFatal. That aborts the run, which is why
// callers use the result without a null check.
template <typename T = QWidget> T* child(QWidget* page, const char* name) {
    auto* w = page->findChild<T*>(QString::fromLatin1(name));
    if (!w)
        qFatal("no widget named %s", name);
    return w;
}

// Clearing first makes the text replace what the field held. It then arrives as key events, the
// way a user enters it, where setText would bypass key handling.
void type(QWidget* page, const char* name, const QString& text) {
    auto* field = child<QLineEdit>(page, name);
    field->clear();
    QTest::keyClicks(field, text);
}

// The lambdas capture this and write into the members, so a fixture must stay where it was built;
// moving it would leave them pointing at the old object. The page is declared last and is
// therefore destroyed first, while the list and the counter still exist.
struct LoginFixture {
    QList<QPair<QString, QString>> logins;
    int toRegister = 0;
    std::unique_ptr<LoginPage> page;

    explicit LoginFixture(int width = 1280, bool busy = false, const QString& error = {}) {
        page = std::make_unique<LoginPage>(busy, error, QStringLiteral("panel.example.test"));
        QObject::connect(page.get(), &LoginPage::loginRequested,
                         [this](const QString& u, const QString& p) {
                             logins.append({u, p});
                         });
        QObject::connect(page.get(), &LoginPage::registerRequested, [this] { ++toRegister; });
        // The width is set before show so that the first visible layout is already the one under
        // test. Showing matters too, because isVisible() is false for every child of a hidden
        // page.
        page->resize(width, 720);
        page->show();
    }
    // Returns a plain QWidget, enough for clicks, keys and geometry. Tests that need text(),
    // isChecked() or palette details call child with the concrete type.
    QWidget* operator()(const char* name) const { return child(page.get(), name); }
};

struct RegisterFixture {
    QList<RegisterPage::Registration> sent;
    int toLogin = 0;
    std::unique_ptr<RegisterPage> page;

    // Follows the same pattern as LoginFixture: the lambdas record each signal in members that
    // outlive the page, and the fixture must not be moved. Tests that need a busy state or an
    // error set it afterwards through the page's setters.
    RegisterFixture() {
        page =
            std::make_unique<RegisterPage>(false, QString(), QStringLiteral("panel.example.test"));
        QObject::connect(page.get(), &RegisterPage::registrationRequested,
                         [this](const RegisterPage::Registration& r) { sent.append(r); });
        QObject::connect(page.get(), &RegisterPage::loginRequested, [this] { ++toLogin; });
        page->resize(1280, 900);
        page->show();
    }
    QWidget* operator()(const char* name) const { return child(page.get(), name); }
    // A hidden label reads as "" whatever text it still holds, so comparing with an empty string
    // means that the user sees no message.
    QString shownError() const {
        auto* label = child<QLabel>(page.get(), "regError");
        return label->isVisible() ? label->text() : QString();
    }
};

} // namespace

// Qt Test runs the private slots as tests and calls a slot once per row of its matching _data
// slot. Each test builds its own fixture, so no page state carries over between rows.
class TestAuth : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { screen_test::setUp(); }

    // ---- sign-in ----

    void heroFromNineHundred_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("hero");
        // 900 and 899 pin the switch point from both sides: 900 itself already shows the hero. The
        // other two rows check widths well away from it.
        QTest::newRow("900") << 900 << true;
        QTest::newRow("899") << 899 << false;
        QTest::newRow("1280") << 1280 << true;
        QTest::newRow("600") << 600 << false;
    }
    void heroFromNineHundred() {
        QFETCH(int, width);
        QFETCH(bool, hero);
        LoginFixture f(width);
        QCOMPARE(f.page->heroShown(), hero);
        QCOMPARE(f("hero")->isVisible(), hero);
        // The walk of two parents depends on how the page nests the button. The cast below catches
        // a changed nesting before the width checks measure the wrong widget.
        QWidget* card = f("loginButton")->parentWidget()->parentWidget(); // the GlassCard
        QVERIFY(dynamic_cast<GlassCard*>(card));
        // With the hero the card has a fixed width. Without it the card follows the page: 899
        // gives 899 - 48 = 851, and 600 gives 552.
        if (hero) {
            QCOMPARE(card->width(), 420);
        } else {
            // The card alone takes the width there is (less the page margin).
            QCOMPARE(card->width(), width - 2 * 24);
        }
        // Resizing across the point switches the layout.
        f.page->resize(hero ? 899 : 900, 720);
        // Retries while events are processed, since the layout may switch only after resize() has
        // returned. Rows that began with the hero go to 899 and the others to 900, so both
        // directions are covered.
        QTRY_COMPARE(f.page->heroShown(), !hero);
    }

    void submitSendsTrimmedUserAndExactPassword_data() {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("how"); // 0 click, 1 Enter in user, 2 Enter in password
        QTest::addColumn<QString>("sentUser");
        QTest::newRow("click, spaces around user")
            << QStringLiteral("  demo  ") << QStringLiteral("pw ") << 0 << QStringLiteral("demo");
        QTest::newRow("enter in user field")
            << QStringLiteral("demo@vantor.test\t") << QStringLiteral(" secret") << 1
            << QStringLiteral("demo@vantor.test");
        QTest::newRow("enter in password field, wide spaces")
            << QStringLiteral("\u3000demo\u00a0") << QStringLiteral("p w") << 2
            << QStringLiteral("demo");
        // The page does not check for empty input itself; it emits the request with two empty
        // strings.
        QTest::newRow("both empty still sent") << QString() << QString() << 0 << QString();
    }
    void submitSendsTrimmedUserAndExactPassword() {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(int, how);
        QFETCH(QString, sentUser);
        LoginFixture f;
        // setText puts the tab and the wide spaces into the field directly. A typed Tab would
        // normally move the focus instead.
        child<QLineEdit>(f.page.get(), "loginUser")->setText(user);
        child<QLineEdit>(f.page.get(), "loginPassword")->setText(password);
        if (how == 0)
            QTest::mouseClick(f("loginButton"), Qt::LeftButton);
        else
            QTest::keyClick(f(how == 1 ? "loginUser" : "loginPassword"), Qt::Key_Return);
        // Exactly one also rules out a submit handled twice. QCOMPARE leaves the function on
        // failure, so the [0] lookups below never run on an empty list.
        QCOMPARE(f.logins.size(), 1);
        QCOMPARE(f.logins[0].first, sentUser);
        QCOMPARE(f.logins[0].second, password);
        // A submit leaves both texts in place.
        QCOMPARE(child<QLineEdit>(f.page.get(), "loginUser")->text(), user);
    }

    // Busy blocks only the button, not the Enter path. The log is cumulative: 0 after the blocked
    // click, 1 after Enter, 2 after the click once busy is lifted.
    void busyButtonIgnoresClicksButEnterSubmits() {
        LoginFixture f(1280, true);
        auto* button = child<VantorBtn>(f.page.get(), "loginButton");
        QCOMPARE(button->text(), QStringLiteral("Working…"));
        QVERIFY(!button->isEnabled());
        type(f.page.get(), "loginPassword", QStringLiteral("secret"));
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(f.logins.size(), 0);
        QTest::keyClick(f("loginPassword"), Qt::Key_Return);
        QCOMPARE(f.logins.size(), 1);
        // "Create account" stays usable.
        QTest::mouseClick(f("toRegister"), Qt::LeftButton);
        QCOMPARE(f.toRegister, 1);
        f.page->setBusy(false);
        QCOMPARE(button->text(), QStringLiteral("Login"));
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(f.logins.size(), 2);
    }

    void errorLineInDangerColour() {
        LoginFixture f;
        auto* error = child<QLabel>(f.page.get(), "loginError");
        QVERIFY(!error->isVisible()); // "" shows nothing
        f.page->setError(QStringLiteral("These credentials do not match our records."));
        QVERIFY(error->isVisible());
        QCOMPARE(error->text(), QStringLiteral("These credentials do not match our records."));
        QCOMPARE(error->palette().color(QPalette::WindowText), palette::danger());
        // It stands under the password field and above the button.
        QVERIFY(error->y() > f("loginPassword")->y());
        // Showing the label pushes the button down only when the layout next runs, so this check
        // has to wait for it.
        QTRY_VERIFY(error->y() < f("loginButton")->y());
        f.page->setError(QString());
        QVERIFY(!error->isVisible());
    }

    // ---- registration ----

    void registrationChecks_data() {
        QTest::addColumn<bool>("agreed");
        QTest::addColumn<QStringList>("fields"); // first, last, username, email, pw, confirm
        QTest::addColumn<QString>("message");    // "" when onRegister is called
        // The rows rely on a fixed order of checks: terms first, then matching passwords, then the
        // required fields. Only the first failure is reported.
        const QString terms = QStringLiteral("Accept the terms to create an account.");
        const QString mismatch = QStringLiteral("Passwords do not match.");
        const QString required =
            QStringLiteral("Username, email, and 8+ character password required.");
        QTest::newRow("unticked and empty")
            << false << QStringList{"", "", "", "", "", ""} << terms;
        QTest::newRow("unticked beats everything")
            << false << QStringList{"A", "B", "ann", "a@b.c", "password1", "password2"} << terms;
        // User name and e-mail are empty here as well, yet the mismatch is what gets reported.
        QTest::newRow("mismatch before missing user name")
            << true << QStringList{"", "", "", "", "12345678", "12345679"} << mismatch;
        QTest::newRow("confirmation compared untrimmed")
            << true << QStringList{"", "", "ann", "a@b.c", "password", "password "} << mismatch;
        // Together with the next row this fixes the minimum length at exactly eight.
        QTest::newRow("seven characters")
            << true << QStringList{"", "", "ann", "a@b.c", "1234567", "1234567"} << required;
        QTest::newRow("eight characters")
            << true << QStringList{"", "", "ann", "a@b.c", "12345678", "12345678"} << QString();
        // Passwords are not trimmed before they are measured, so eight spaces pass, while a user
        // name made of spaces counts as empty.
        QTest::newRow("eight spaces")
            << true << QStringList{"", "", "ann", "a@b.c", "        ", "        "} << QString();
        QTest::newRow("user name of spaces")
            << true << QStringList{"", "", "   ", "a@b.c", "12345678", "12345678"} << required;
        QTest::newRow("empty e-mail")
            << true << QStringList{"", "", "ann", "", "12345678", "12345678"} << required;
        // Length is counted in UTF-16 units. The emoji takes two, so six letters plus it make 6 +
        // 2 = 8 and pass; in the next row 5 + 2 = 7 is too short.
        QTest::newRow("astral character counts two")
            << true << QStringList{"", "", "ann", "a@b.c", "abcdef\U0001F600", "abcdef\U0001F600"}
            << QString();
        QTest::newRow("astral seven units")
            << true << QStringList{"", "", "ann", "a@b.c", "abcde\U0001F600", "abcde\U0001F600"}
            << required;
    }
    void registrationChecks() {
        QFETCH(bool, agreed);
        QFETCH(QStringList, fields);
        QFETCH(QString, message);
        RegisterFixture f;
        // The order must match the fields column of the data rows, because both are read with the
        // same index.
        const char* names[] = {"regFirst", "regLast",     "regUsername",
                               "regEmail", "regPassword", "regConfirm"};
        for (int i = 0; i < 6; ++i)
            child<QLineEdit>(f.page.get(), names[i])->setText(fields[i]);
        if (agreed)
            QTest::mouseClick(f("regTerms"), Qt::LeftButton, {}, QPoint(9, 10)); // the box
        // Confirms that the click really hit the box. Otherwise a missed click would surface below
        // as a puzzling terms message.
        QCOMPARE(child<QAbstractButton>(f.page.get(), "regTerms")->isChecked(), agreed);
        QTest::mouseClick(f("regButton"), Qt::LeftButton);
        QCOMPARE(f.shownError(), message);
        QCOMPARE(f.page->ownError(), message);
        // A message and a sent registration exclude each other: a failed check emits nothing, and
        // a passed one emits exactly once.
        QCOMPARE(f.sent.size(), message.isEmpty() ? 1 : 0);
        if (!message.isEmpty()) {
            QCOMPARE(child<QLabel>(f.page.get(), "regError")->palette().color(QPalette::WindowText),
                     palette::danger());
        }
    }

    void registrationSendsTrimmedValues() {
        RegisterFixture f;
        type(f.page.get(), "regFirst", QStringLiteral("  Ann "));
        child<QLineEdit>(f.page.get(), "regLast")->setText(QStringLiteral("\u00a0Lee\u2003"));
        type(f.page.get(), "regUsername", QStringLiteral(" ann "));
        type(f.page.get(), "regEmail", QStringLiteral(" ann@example.test "));
        type(f.page.get(), "regPassword", QStringLiteral(" pass word "));
        type(f.page.get(), "regConfirm", QStringLiteral(" pass word "));
        // A click on the label, right of the box, ticks it too.
        auto* terms = child<QAbstractButton>(f.page.get(), "regTerms");
        QTest::mouseClick(terms, Qt::LeftButton, {}, QPoint(terms->width() / 2, 8));
        QVERIFY(terms->isChecked());
        // Enter in a field does nothing of its own.
        QTest::keyClick(f("regConfirm"), Qt::Key_Return);
        // The form is complete and the terms are ticked at this point, so nothing but the ignored
        // Enter explains the empty list. On the sign-in page the same key submits.
        QCOMPARE(f.sent.size(), 0);
        QTest::mouseClick(f("regButton"), Qt::LeftButton);
        QCOMPARE(f.sent.size(), 1);
        const RegisterPage::Registration& r = f.sent[0];
        QCOMPARE(r.first, QStringLiteral("Ann"));
        QCOMPARE(r.last, QStringLiteral("Lee"));
        QCOMPARE(r.username, QStringLiteral("ann"));
        QCOMPARE(r.email, QStringLiteral("ann@example.test"));
        QCOMPARE(r.password, QStringLiteral(" pass word "));
    }

    // The page holds two messages, its own and the one given to setError. Its own takes precedence
    // on screen, but the other is kept and comes back.
    void ownMessageHidesControllerError() {
        RegisterFixture f;
        f.page->setError(QStringLiteral("The email has already been taken."));
        QCOMPARE(f.shownError(), QStringLiteral("The email has already been taken."));
        QTest::mouseClick(f("regButton"), Qt::LeftButton); // box unticked
        QCOMPARE(f.shownError(), QStringLiteral("Accept the terms to create an account."));
        // Ticking the box or typing does not clear the message.
        QTest::mouseClick(f("regTerms"), Qt::LeftButton, {}, QPoint(9, 10));
        QTest::keyClicks(f("regUsername"), QStringLiteral("ann"));
        QCOMPARE(f.shownError(), QStringLiteral("Accept the terms to create an account."));
        // The next click clears it first; with no message of its own the controller's shows.
        type(f.page.get(), "regEmail", QStringLiteral("a@b.c"));
        type(f.page.get(), "regPassword", QStringLiteral("12345678"));
        type(f.page.get(), "regConfirm", QStringLiteral("12345678"));
        QTest::mouseClick(f("regButton"), Qt::LeftButton);
        // This click passes the checks, so the page's own message stays empty and the earlier
        // setError text reappears, as nobody has reset it.
        QCOMPARE(f.sent.size(), 1);
        QCOMPARE(f.shownError(), QStringLiteral("The email has already been taken."));
        f.page->setError(QString());
        QCOMPARE(f.shownError(), QString());
    }

    void busyRegistration() {
        RegisterFixture f;
        f.page->setBusy(true);
        auto* button = child<VantorBtn>(f.page.get(), "regButton");
        QCOMPARE(button->text(), QStringLiteral("Working…"));
        QTest::mouseClick(button, Qt::LeftButton);
        // The form is empty and unticked, so a click that got through would have left the terms
        // message here.
        QCOMPARE(f.page->ownError(), QString()); // _go did not run
        QTest::mouseClick(f("toLogin"), Qt::LeftButton);
        QCOMPARE(f.toLogin, 1);
        QCOMPARE(child<QAbstractButton>(f.page.get(), "toLogin")->text(),
                 QStringLiteral("← Sign in"));
    }

    void registrationMasksPasswords() {
        RegisterFixture f;
        for (const char* name : {"regPassword", "regConfirm"})
            QCOMPARE(child<QLineEdit>(f.page.get(), name)->echoMode(), QLineEdit::Password);
        // The counter-check: an ordinary field stays readable, so masking is not simply applied to
        // every field.
        QCOMPARE(child<QLineEdit>(f.page.get(), "regEmail")->echoMode(), QLineEdit::Normal);
    }
};

// Supplies main() with the application object that widgets need. The moc include after it is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestAuth)
#include "tst_auth.moc"
