// The account page's security sections against the simulator: the e-mail change with the
// panel's order of refusals, a new key held to some addresses, checked before sending, and the
// SSH keys.

#include "screen.h"
#include "signed_in.h"

#include "state/account_state.h"
#include "ui/controls/row_list.h"
#include "ui/controls/vantor_field.h"
#include "ui/dialogs/file_choice.h"
#include "ui/dialogs/vantor_dialog.h"
#include "ui/pages/account_page.h"
#include "ui/pages/ssh_keys_section.h"

#include <QAbstractButton>
#include <QCryptographicHash>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

namespace {

QAbstractButton* button(QWidget* in, const char* name) {
    return in->findChild<QAbstractButton*>(QString::fromLatin1(name));
}

void type(QWidget* in, const char* name, const QString& text) {
    in->findChild<VantorField*>(QString::fromLatin1(name))->setText(text);
}

struct Dialogs {
    QStringList seen;
    bool confirm = false; // questions answered yes; everything else closed
    Dialogs() {
        dialog_test::setHandler([this](VantorDialog& d) {
            seen << d.objectName();
            if (confirm && d.objectName() == QLatin1String("confirm"))
                d.findChild<QAbstractButton*>(QStringLiteral("confirmAction"))->click();
            else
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

    // SSH keys: a private key never leaves the computer, the panel's refusals stand under the
    // key, a good key shows with its fingerprint as ssh-keygen prints it, removing asks.
    void sshKeys() {
        SignedIn panel;
        QVERIFY(panel.start());
        Dialogs dialogs;
        dialogs.confirm = true;
        AccountPage page(*panel.api);
        page.resize(760, 1800);
        page.show();
        auto* section = page.findChild<SshKeysSection*>();
        QVERIFY(section);
        auto* text = page.findChild<QPlainTextEdit*>(QStringLiteral("sshKeyText"));
        auto* error = page.findChild<QLabel*>(QStringLiteral("sshKeyError"));
        const auto keysHeld = [&] { return panel.sim->state().demoAccount()->sshKeys.size(); };

        text->setPlainText(QStringLiteral("-----BEGIN OPENSSH PRIVATE KEY-----\nb3Blbn\n"
                                          "-----END OPENSSH PRIVATE KEY-----"));
        type(&page, "sshKeyName", QStringLiteral("laptop"));
        button(&page, "sshKeyAdd")->click();
        QVERIFY(error->isVisible());
        QVERIFY(error->text().startsWith(QStringLiteral("This is a private key.")));
        QTest::qWait(100);
        QVERIFY(std::none_of(
            panel.sim->requests().cbegin(), panel.sim->requests().cend(), [](const SimRequest& r) {
                return r.method == "POST" && r.path.contains(QStringLiteral("ssh-keys"));
            }));

        text->setPlainText(QStringLiteral("ssh-dss AAAAB3NzaC1kc3MAAACBAP== old@box"));
        button(&page, "sshKeyAdd")->click();
        QTRY_COMPARE(error->text(), QStringLiteral("DSA keys are not supported."));

        QByteArray blob;
        const auto put = [&blob](const QByteArray& part) {
            const quint32 n = qToBigEndian(quint32(part.size()));
            blob += QByteArray(reinterpret_cast<const char*>(&n), 4) + part;
        };
        put("ssh-ed25519");
        put(QByteArray(32, '\x07'));
        const QString line = QStringLiteral("ssh-ed25519 ") + QString::fromLatin1(blob.toBase64()) +
                             QStringLiteral(" me@laptop");
        QTemporaryDir dir;
        QFile pub(dir.filePath(QStringLiteral("id_ed25519.pub")));
        QVERIFY(pub.open(QIODevice::WriteOnly));
        pub.write(line.toUtf8() + "\n");
        pub.close();
        type(&page, "sshKeyName", QString());
        file_choice_test::setHandler(
            [&](bool, const QString&) { return QStringList{pub.fileName()}; });
        button(&page, "sshKeyChoose")->click();
        QTRY_COMPARE(text->toPlainText(), line);
        file_choice_test::setHandler({});
        QCOMPARE(page.findChild<VantorField*>(QStringLiteral("sshKeyName"))->text(),
                 QStringLiteral("me@laptop"));
        button(&page, "sshKeyAdd")->click();
        QTRY_COMPARE(int(keysHeld()), 1);
        QTRY_COMPARE(section->keys().size(), std::size_t(1));
        const QString fingerprint =
            QString::fromLatin1(QCryptographicHash::hash(blob, QCryptographicHash::Sha256)
                                    .toBase64(QByteArray::OmitTrailingEquals));
        QCOMPARE(section->keys().front().shownFingerprint(),
                 QStringLiteral("SHA256:") + fingerprint);
        auto* row = page.findChild<ListRow*>(QStringLiteral("sshKeyRow"));
        QTRY_VERIFY(row);
        QVERIFY2(row->detail().startsWith(QStringLiteral("SHA256:") + fingerprint),
                 qPrintable(row->detail()));
        QVERIFY(!error->isVisible());
        screen_test::screenshot(section, QStringLiteral("account_ssh_keys"));

        text->setPlainText(line);
        type(&page, "sshKeyName", QStringLiteral("again"));
        button(&page, "sshKeyAdd")->click();
        QTRY_COMPARE(error->text(),
                     QStringLiteral("The public key provided already exists on your account."));

        button(row, "sshKeyDelete")->click();
        QTRY_COMPARE(int(keysHeld()), 0);
        QVERIFY(dialogs.seen.contains(QStringLiteral("confirm")));
        QTRY_COMPARE(section->keys().size(), std::size_t(0));
    }
};

QTEST_MAIN(TestAccountSecurity)
#include "tst_account_security.moc"
