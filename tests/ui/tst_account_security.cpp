// The account page's security sections against the simulator: the e-mail change with the
// panel's order of refusals, and a new key held to some addresses, checked before sending.

#include "screen.h"
#include "signed_in.h"

#include "state/account_state.h"
#include "ui/controls/vantor_field.h"
#include "ui/dialogs/vantor_dialog.h"
#include "ui/pages/account_page.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>

namespace {

QAbstractButton* button(QWidget* in, const char* name) {
    return in->findChild<QAbstractButton*>(QString::fromLatin1(name));
}

void type(QWidget* in, const char* name, const QString& text) {
    in->findChild<VantorField*>(QString::fromLatin1(name))->setText(text);
}

struct Dialogs {
    QStringList seen;
    Dialogs() {
        dialog_test::setHandler([this](VantorDialog& d) {
            seen << d.objectName();
            d.reject();
        });
    }
    ~Dialogs() { dialog_test::setHandler({}); }
};

} // namespace

class TestAccountSecurity : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { screen_test::setUp(); }
    void init() { screen_test::freshProfile(); }

    // The password is checked before the address, as the panel does; each refusal stands under
    // the fields; the change shows on the page at once.
    void emailChange_data() {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("error"); // empty: it goes through
        QTest::newRow("wrong password first")
            << "not an address"
            << "wrong"
            << "The password provided was invalid for this account.";
        QTest::newRow("not an address") << "not an address"
                                        << ""
                                        << "The email must be a valid "
                                           "email address.";
        QTest::newRow("taken") << "totp-demo@vantor.test"
                               << ""
                               << "The email has already been taken.";
        QTest::newRow("changed") << "new.me@example.com"
                                 << ""
                                 << "";
    }
    void emailChange() {
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(QString, error);
        PanelSim::Options options;
        options.twoFactorAccount = true;
        SignedIn panel(options);
        QVERIFY(panel.start());
        Dialogs dialogs;
        AccountPage page(*panel.api);
        page.resize(760, 1400);
        page.show();
        type(&page, "newEmail", email);
        type(&page, "emailPassword", password.isEmpty() ? panel.sim->demoPassword() : password);
        button(&page, "changeEmail")->click();
        auto* line = page.findChild<QLabel*>(QStringLiteral("emailError"));
        if (!error.isEmpty()) {
            QTRY_VERIFY(line->isVisible());
            QCOMPARE(line->text(), error);
            QCOMPARE(panel.api->email(), panel.sim->demoEmail());
            return;
        }
        QTRY_COMPARE(panel.api->email(), email);
        QVERIFY(!line->isVisible());
        QVERIFY(page.findChild<QLabel*>(QStringLiteral("identityLine"))->text().contains(email));
        QCOMPARE(panel.sim->state().demoAccount()->email, email);
        QCOMPARE(dialogs.seen, QStringList{QStringLiteral("vantorAlert")});
    }

    // A bad entry is said before anything is sent; good ones go with the key, and the panel
    // holds the key to them.
    void keyAllowList() {
        SignedIn panel;
        QVERIFY(panel.start());
        Dialogs dialogs;
        AccountPage page(*panel.api);
        page.resize(760, 1400);
        page.show();
        const std::size_t before = panel.sim->state().demoAccount()->apiKeys.size();
        auto* list = page.findChild<QPlainTextEdit*>(QStringLiteral("keyAllowedIps"));
        list->setPlainText(QStringLiteral("203.0.113.7\nlocalhost"));
        button(&page, "createKey")->click();
        auto* error = page.findChild<QLabel*>(QStringLiteral("keyAllowedError"));
        QVERIFY(error->isVisible());
        QVERIFY2(error->text().contains(QStringLiteral("localhost")), qPrintable(error->text()));
        QTest::qWait(100);
        QCOMPARE(panel.sim->state().demoAccount()->apiKeys.size(), before);
        screen_test::screenshot(&page, QStringLiteral("account_key_allow_list"));

        list->setPlainText(QStringLiteral("203.0.113.7\n198.51.100.0/24"));
        button(&page, "createKey")->click();
        QTRY_COMPARE(panel.sim->state().demoAccount()->apiKeys.size(), before + 1);
        QCOMPARE(panel.sim->state().demoAccount()->apiKeys.back().allowedIps,
                 (QStringList{QStringLiteral("203.0.113.7"), QStringLiteral("198.51.100.0/24")}));
        QVERIFY(!error->isVisible());
        QTRY_COMPARE(dialogs.seen, QStringList{QStringLiteral("secretOnce")});
        QCOMPARE(list->toPlainText(), QString());
    }
};

QTEST_MAIN(TestAccountSecurity)
#include "tst_account_security.moc"
