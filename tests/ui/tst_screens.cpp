// Screenshots of every page of the window for a person to look at, at a wide and a narrow size.
// Each also checks a few pixels that tell the look apart from a blank or unthemed window.

#include "screen.h"
#include "scripted_panel.h"
#include "theme.h"
#include "ui/app.h"
#include "ui/controls/ember_backdrop.h"
#include "ui/controls/glass_card.h"
#include "ui/controls/icon_btn.h"
#include "ui/controls/isolated_chip.h"
#include "ui/controls/labels.h"
#include "ui/controls/pwr.h"
#include "ui/controls/status_orb.h"
#include "ui/controls/vantor_btn.h"
#include "ui/controls/vantor_field.h"
#include "ui/dialogs/alert.h"
#include "ui/pages/login_page.h"
#include "ui/pages/register_page.h"
#include "ui/shell/panel_shell.h"
#include "ui/shell/pill_tabs.h"

#include <QBoxLayout>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QStandardPaths>
#include <QTest>

using Page = VantorNativeAppState::Page;

namespace {

// Saves a picture of the widget under the given name and returns the image, so one call both
// leaves a file for a person and feeds the pixel checks.
QImage shot(QWidget* widget, const QString& name) {
    return screen_test::screenshot(widget, name);
}

// The error line of a page: shown with `text` in the danger colour, or hidden when there is none.
void checkErrorLine(QWidget* page, const char* name, const QString& text) {
    auto* line = page->findChild<QLabel*>(QString::fromLatin1(name));
    QVERIFY(line);
    // Visibility must match in both directions: an error line left showing without a message fails
    // just as a missing one does. isVisible() also needs the page itself to be shown, so call this
    // after show().
    QCOMPARE(line->isVisible(), !text.isEmpty());
    if (text.isEmpty())
        return;
    QCOMPARE(line->text(), text);
    QCOMPARE(line->palette().color(QPalette::WindowText), palette::danger());
}

// The page background with the ember glow: near-black, red above blue and green, and a little
// brighter at the top middle than at the bottom.
void checkBackdrop(const QImage& image) {
    const QColor top = image.pixelColor(image.width() / 2 + 14, 6);
    const QColor bottom = image.pixelColor(6, image.height() - 6);
    QVERIFY2(top.red() > top.blue() && top.red() > top.green(), "the glow is red");
    QVERIFY2(top.red() > bottom.red(), "the glow fades downward");
    // The bound is strict, so 23 passes and 24 fails. An unthemed light window fails here even if
    // its top happens to have a red tint.
    QVERIFY2(bottom.red() < 24 && bottom.green() < 24, "the page is dark");
}

} // namespace

// The pages are built in two ways: the sign-in and register pages stand alone with their message
// given or provoked locally, while the splash and the signed-in frame run in the whole app against
// a ScriptedPanel. The panel is declared before the app in those tests, so it is destroyed after
// it and outlives the app's requests.
class TestScreens : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs once, before the first test, while init() runs before every test and every data row, so
    // no row starts with the cookies or settings of the one before.
    void initTestCase() { screen_test::setUp(); }
    void init() { screen_test::freshProfile(); }

    // The splash stands while a kept session is being brought back; here the panel is slow to
    // answer.
    void splash() {
        // The cookie file has to be complete on disk before the app is built, because a kept
        // session is what makes the app start on the splash instead of the sign-in page.
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
                               QStringLiteral("/vantor_cookies");
        QVERIFY(QDir().mkpath(folder));
        QFile cookies(folder + QStringLiteral("/cookies.txt"));
        QVERIFY(cookies.open(QIODevice::WriteOnly));
        cookies.write("vantor-cookies 1\nvantor_session=s1; domain=127.0.0.1; path=/\n");
        // Closing flushes the buffered text, so the app reads the whole file and not an empty one.
        cookies.close();
        ScriptedPanel panel;
        // The delay holds back the panel's answer, which keeps the splash up while the checks and
        // the screenshot are made.
        panel.layer.setGlobalDelay(10000);
        VantorNativeApp app(std::make_unique<VantorApi>(panel.url()));
        app.resize(1280, 720);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        QCOMPARE(app.state().page(), Page::splash);
        QVERIFY(app.currentPage());
        QCOMPARE(app.currentPage()->objectName(), QStringLiteral("splash"));
        // A request has to reach the panel before the picture is taken. It shows that the splash
        // stands for a session check under way and not merely for a window that has not started
        // its work.
        QTRY_VERIFY(!panel.requests().isEmpty());
        const QImage image = shot(&app, QStringLiteral("splash_1280x720"));
        checkBackdrop(image);
    }

    void signIn_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("error");
        // An empty error means that no failure is expected: the page gets no message, and
        // checkErrorLine() then wants the line hidden.
        QTest::newRow("wide") << QSize(1280, 720) << QString();
        QTest::newRow("narrow") << QSize(800, 700) << QString();
        QTest::newRow("narrow with failure")
            << QSize(800, 700) << QStringLiteral("These credentials do not match our records.");
    }
    void signIn() {
        QFETCH(QSize, size);
        QFETCH(QString, error);
        // The page gets its message and the panel's host directly, so no panel or app state is
        // needed to show a failure.
        LoginPage page(false, error, QStringLiteral("panel.vantorhosting.com"));
        page.resize(size);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        page.findChild<QLineEdit*>(QStringLiteral("loginUser"))->setText(QStringLiteral("demo"));
        // The suffix keeps the two narrow rows apart. They give login_800x700 and
        // login_800x700_error; without it the second picture would have the name of the first.
        const QString name = QStringLiteral("login_%1x%2%3")
                                 .arg(size.width())
                                 .arg(size.height())
                                 .arg(error.isEmpty() ? QString() : QStringLiteral("_error"));
        checkBackdrop(shot(&page, name));
        checkErrorLine(&page, "loginError", error);
        // The typed name must still be there after the error line has been drawn and checked.
        QCOMPARE(page.findChild<QLineEdit*>(QStringLiteral("loginUser"))->text(),
                 QStringLiteral("demo"));
    }

    void registration_data() {
        QTest::addColumn<QSize>("size");
        QTest::newRow("wide") << QSize(1280, 900);
        QTest::newRow("narrow") << QSize(800, 700);
    }
    void registration() {
        QFETCH(QSize, size);
        RegisterPage page(false, QString(), QStringLiteral("panel.vantorhosting.com"));
        page.resize(size);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        // The terms are accepted first, so that the click on the button below gets as far as the
        // password check.
        page.findChild<QAbstractButton*>(QStringLiteral("regTerms"))->click();
        page.findChild<QLineEdit*>(QStringLiteral("regFirst"))->setText(QStringLiteral("Ann"));
        // The page's own check message, as after a click with different passwords.
        page.findChild<QLineEdit*>(QStringLiteral("regPassword"))->setText(QStringLiteral("one"));
        // The confirmation is left empty, so it differs from "one" and the page refuses on its
        // own. No panel is running here, so the message cannot come from an answer.
        QTest::mouseClick(page.findChild<QWidget*>(QStringLiteral("regButton")), Qt::LeftButton);
        checkBackdrop(
            shot(&page, QStringLiteral("register_%1x%2").arg(size.width()).arg(size.height())));
        checkErrorLine(&page, "regError", QStringLiteral("Passwords do not match."));
    }

    // The compact column is what the shell is expected to choose for that width, not a setting
    // passed to it; the test only resizes the window.
    void signedInFrame_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("compact");
        QTest::newRow("wide") << QSize(1280, 720) << false;
        QTest::newRow("compact") << QSize(800, 700) << true;
    }
    void signedInFrame() {
        QFETCH(QSize, size);
        QFETCH(bool, compact);
        ScriptedPanel panel;
        panel.addServer("a1b2c3d4", "Survival World");
        panel.addServer("e5f6a7b8", "Creative");
        VantorNativeApp app(std::make_unique<VantorApi>(panel.url()));
        app.resize(size);
        app.show();
        // The profile is fresh and holds no session, so the app arrives at the sign-in page. The
        // fields looked up below exist only once it is there.
        QTRY_COMPARE(app.state().page(), Page::login);
        app.findChild<QLineEdit*>(QStringLiteral("loginUser"))->setText(QStringLiteral("demo"));
        app.findChild<QLineEdit*>(QStringLiteral("loginPassword"))
            ->setText(QStringLiteral("demo-password"));
        // Return in the password field submits the form, so this also covers signing in without
        // the button.
        QTest::keyClick(app.findChild<QWidget*>(QStringLiteral("loginPassword")), Qt::Key_Return);
        QTRY_COMPARE(app.state().page(), Page::home);
        // The cast gives null if the home page is not inside a PanelShell, and the check after it
        // stops the test before the pointer is used.
        auto* shell = dynamic_cast<PanelShell*>(app.currentPage());
        QVERIFY(shell);
        QCOMPARE(shell->isCompact(), compact);
        const QImage image =
            shot(&app, QStringLiteral("frame_%1_%2x%3")
                           .arg(compact ? QStringLiteral("compact") : QStringLiteral("wide"))
                           .arg(size.width())
                           .arg(size.height()));
        // The divider: a hairline right of the rail, or under the bar.
        const int bar =
            compact ? app.findChild<QWidget*>(QStringLiteral("compactBar"))->height() : 232;
        // Compares a pixel on the divider with one three pixels past it. In the wide row that is
        // (232, 374) against (235, 374). In the compact row it is x 414 at the bar's height,
        // against three pixels lower. Moving or resizing the rail or the bar means changing these
        // points too.
        const QColor beside = compact ? image.pixelColor(size.width() / 2 + 14, bar)
                                      : image.pixelColor(bar, size.height() / 2 + 14);
        const QColor inside = compact ? image.pixelColor(size.width() / 2 + 14, bar + 3)
                                      : image.pixelColor(bar + 3, size.height() / 2 + 14);
        QVERIFY2(beside.lightness() > inside.lightness(), "the divider shows");
        QTest::mouseClick(app.findChild<QWidget*>(QStringLiteral("navAccount")), Qt::LeftButton);
        // Compared without waiting, so the click itself has to change the page. The button is then
        // looked up again rather than kept from before the change.
        QCOMPARE(app.state().page(), Page::account);
        QVERIFY(app.findChild<QWidget*>(QStringLiteral("navAccount"))->property("active").toBool());
        checkBackdrop(
            shot(&app, QStringLiteral("frame_%1_account")
                           .arg(compact ? QStringLiteral("compact") : QStringLiteral("wide"))));
    }

    void controls() {
        // The shared controls side by side, for the eye.
        EmberBackdrop page;
        // The content is built without a parent and handed to the page by setChild() once it is
        // complete. Widgets put into the nested rows get their parent when the row's layout joins
        // the column.
        auto* body = new QWidget;
        auto* col = new QVBoxLayout(body);
        col->setContentsMargins(32, 32, 32, 32);
        col->setSpacing(18);
        auto* row = new QHBoxLayout;
        row->addWidget(new Pwr(QStringLiteral("Start"), palette::running()));
        row->addWidget(new Pwr(QStringLiteral("Restart"), palette::secondary()));
        row->addWidget(new Pwr(QStringLiteral("Stop"), palette::danger()));
        row->addWidget(new Pwr(QStringLiteral("Kill"), palette::transition()));
        row->addSpacing(24);
        for (const char* state : {"running", "starting", "offline"})
            row->addWidget(new StatusOrb(QString::fromLatin1(state)));
        row->addSpacing(24);
        row->addWidget(new IsolatedChip);
        row->addStretch(1);
        col->addLayout(row);
        auto* fields = new QHBoxLayout;
        auto* empty = vantorField(QStringLiteral("Username"));
        auto* filled = vantorField(QStringLiteral("Email"));
        filled->setText(QStringLiteral("demo@vantor.test"));
        // This field takes the focus later, so that the empty, filled and focused looks stand next
        // to each other in one picture.
        auto* focused = vantorField(QStringLiteral("Password"));
        focused->setEchoMode(QLineEdit::Password);
        focused->setText(QStringLiteral("secret"));
        fields->addWidget(empty);
        fields->addWidget(filled);
        fields->addWidget(focused);
        col->addLayout(fields);
        auto* buttons = new QHBoxLayout;
        buttons->addWidget(new VantorBtn(QStringLiteral("Create backup")));
        buttons->addWidget(new VantorBtn(QStringLiteral("Login"), true));
        auto* disabled = new VantorBtn(QStringLiteral("Disabled"));
        disabled->setActionable(false);
        buttons->addWidget(disabled);
        col->addLayout(buttons);
        col->addWidget(new PillTabs(
            {"Console", "Files", "Variables", "Backups", "Databases", "Network", "Settings"}, 2));
        auto* card = new GlassCard(
            vantorLabel(QStringLiteral("A card that opens something"), TextSlot::MediumTitle),
            QMargins(18, 18, 18, 18));
        card->setTappable(true);
        col->addWidget(card);
        auto* icons = new QHBoxLayout;
        for (const char* icon :
             {"server", "person", "logout", "send", "folder_up", "folder_new", "folder", "file",
              "delete", "add", "copy", "refresh", "key", "save", "back"})
            icons->addWidget(new IconBtn(QString::fromLatin1(icon), palette::secondary(),
                                         QString::fromLatin1(icon)));
        icons->addStretch(1);
        col->addLayout(icons);
        col->addStretch(1);
        page.setChild(body);
        page.resize(1000, 560);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        // Focus can only be gained in a window that is shown and active, so it is asked for after
        // the exposure and then waited for. Otherwise the picture could show the field without its
        // focus look.
        focused->setFocus();
        QTRY_VERIFY(focused->hasFocus());
        checkBackdrop(shot(&page, QStringLiteral("controls")));

        // A QCoro task starts running at once, up to its first wait, so the dialog can already be
        // looked up on the next line. The task is kept to tell later whether the alert has
        // finished.
        QCoro::Task<> alert = vantorAlert(&page, QStringLiteral("Key created and copied:\n"
                                                                "vantor_2f1c0d9e8b7a6f5e4d3c"));
        auto* dialog = page.findChild<QDialog*>(QStringLiteral("vantorAlert"));
        QVERIFY(dialog);
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("alertMessage"))->text(),
                 QStringLiteral("Key created and copied:\nvantor_2f1c0d9e8b7a6f5e4d3c"));
        QVERIFY(dialog->findChild<QWidget*>(QStringLiteral("alertOk"))->isVisible());
        // Drawn, not blank: the message stands in the picture of the dialog.
        const QImage alertShot = shot(dialog, QStringLiteral("alert"));
        // Measures how much the lightness varies within the label's area of the picture. A flat
        // area has no spread, so text that is set but not painted fails although the text
        // comparison above passed.
        QVERIFY(screen_test::lightnessSpread(
                    alertShot, screen_test::regionOf(alertShot, dialog,
                                                     dialog->findChild<QLabel*>(QStringLiteral(
                                                         "alertMessage")))) >= screen_test::kInk);
        // Accepting the dialog lets the waiting coroutine finish. The test waits for that before
        // it returns, because the page that the alert was opened on is a local and goes away with
        // it.
        dialog->accept();
        QTRY_VERIFY(alert.isReady());
    }
};

// Supplies main() with a QApplication and runs the private slots as tests. The moc file has to be
// included after the class, because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestScreens)
#include "tst_screens.moc"
