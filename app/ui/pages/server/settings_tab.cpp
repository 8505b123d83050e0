/*
 * Builds one scrolling column with the name and description fields and the reinstall button, and
 * sends each action to the panel as a task whose result comes back in a callback. The constructor
 * starts the SFTP request, and showSftp() later slips its block into the finished column. _server
 * is this tab's own copy and changes only after a rename has succeeded. _held keeps the latest
 * permissions, so setPermissions() and showSftp() may run in either order.
 */
#include "ui/pages/server/settings_tab.h"

#include "core/errors.h"
#include "core/task.h"
#include "core/text.h"
#include "theme.h"
#include "ui/clipboard.h"
#include "ui/controls/labels.h"
#include "ui/controls/link_button.h"
#include "ui/controls/pwr.h"
#include "ui/controls/vantor_btn.h"
#include "ui/controls/vantor_field.h"
#include "ui/dialogs/alert.h"
#include "ui/dialogs/confirm.h"

#include "ui/pages/server/permission_gate.h"
#include <QDesktopServices>
#include <QGridLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// True when the user said yes and the panel took the reinstall.
QCoro::Task<bool> askAndReinstall(QWidget* owner, VantorApi* api, QString server) {
    // Nothing is sent until the question is answered. The identifier is taken by value because the
    // coroutine goes on after the call that started it, and a reference could dangle across the
    // wait. A panel error is not caught here: it leaves through the task and reaches the failure
    // handler in reinstall().
    const bool yes = co_await dialogs::confirm(
        owner, QStringLiteral("Reinstall?"),
        QStringLiteral("This wipes files and reinstalls the egg."), QStringLiteral("Reinstall"));
    if (!yes)
        co_return false;
    co_await api->reinstall(server);
    co_return true;
}

} // namespace

SettingsTab::SettingsTab(VantorServer server, VantorApi& api, QWidget* parent)
    : QWidget(parent), _server(std::move(server)), _api(api) {
    setObjectName(QStringLiteral("settingsTab"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    // Made without a parent: setWidget() below hands it to the scroll area, which then owns it.
    // Its layout is installed before that call, as QScrollArea expects.
    _content = new QWidget;
    _content->setAutoFillBackground(false);
    _column = new QVBoxLayout(_content);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(14);

    _name = vantorField(QStringLiteral("Server name"), _content);
    _name->setObjectName(QStringLiteral("serverNameField"));
    _name->setText(_server.name());
    _column->addWidget(_name);
    _desc = vantorField(QStringLiteral("Description"), _content);
    _desc->setObjectName(QStringLiteral("descriptionField"));
    _desc->setText(_server.description());
    _column->addWidget(_desc);
    auto* save = new VantorBtn(QStringLiteral("Save name"), false, _content);
    save->setObjectName(QStringLiteral("saveName"));
    connect(save, &QAbstractButton::clicked, this, &SettingsTab::saveName);
    _column->addWidget(save);
    _column->addSpacing(8);

    auto* reinstallButton =
        new Pwr(QStringLiteral("Reinstall server"), palette::danger(), _content);
    reinstallButton->setObjectName(QStringLiteral("reinstall"));
    connect(reinstallButton, &QAbstractButton::clicked, this, &SettingsTab::reinstall);
    _column->addWidget(reinstallButton, 0, Qt::AlignLeft);
    // The stretch takes the spare height, so the controls stay together at the top of a tall
    // window.
    _column->addStretch(1);
    scroll->setWidget(_content);
    outer->addWidget(scroll);

    // Asked once; the SFTP block stays away when the panel does not say.
    runTask(
        this, _api.sftp(_server.identifier()), [this](VantorSftp sftp) { showSftp(sftp); },
        task::ignoreFailure);
}

using permission_gate::gate;

void SettingsTab::setPermissions(VantorPermissions held) {
    // Kept for showSftp(): when the panel answers after this call, the new button is gated with
    // the same permissions.
    _held = std::move(held);
    const bool rename = _held.allows(QStringLiteral("settings.rename"));
    _name->setReadOnly(!rename);
    _desc->setReadOnly(!rename);
    gate(findChild<QWidget*>(QStringLiteral("saveName")), _held, "settings.rename",
         "rename this server");
    gate(findChild<QWidget*>(QStringLiteral("reinstall")), _held, "settings.reinstall",
         "reinstall this server");
    // Looked up by name because this button exists only once showSftp() has run; until then there
    // is nothing to gate.
    if (auto* open = findChild<QWidget*>(QStringLiteral("openSftp")))
        gate(open, _held, "file.sftp", "connect over SFTP");
}

QString SettingsTab::sftpAddress(const VantorSftp& sftp) {
    // A colon in the host marks it as IPv6, whose own colons would run into the port. So "::1"
    // with port 2022 gives "[::1]:2022", while the host "node" gives "node:2022".
    const QString host = sftp.ip().contains(QLatin1Char(':'))
                             ? QLatin1Char('[') + sftp.ip() + QLatin1Char(']')
                             : sftp.ip();
    return host + QLatin1Char(':') + QString::number(sftp.port());
}

QString SettingsTab::sftpUser() const {
    const QString account = _api.account() ? _api.account()->username() : QString();
    return VantorSftp::userName(account, _server.identifier());
}

QUrl SettingsTab::sftpUrl() const {
    // Worked out on each call from the stored details and the current account. A default QUrl is
    // invalid, which is what the button's state and openSftp() test for.
    return _sftp ? _sftp->address(sftpUser()) : QUrl();
}

void SettingsTab::showSftp(const VantorSftp& sftp) {
    // Stored first, because sftpUrl() reads _sftp when the button's state is set further down.
    _sftp = sftp;
    auto* block = new QWidget(_content);
    block->setObjectName(QStringLiteral("sftpDetails"));
    auto* col = new QVBoxLayout(block);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(6);
    col->addWidget(vantorLabel(QStringLiteral("SFTP"), TextSlot::MediumTitle, block));
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(2);
    const QString user = sftpUser();
    struct Line {
        QString caption, value;
        const char* valueName;
        const char* copyName;
        QString said;
    };
    const Line lines[] = {
        {QStringLiteral("Address"), sftpAddress(sftp), "sftpAddress", "copySftpAddress",
         QStringLiteral("Address copied.")},
        {QStringLiteral("User name"), user, "sftpUser", "copySftpUser",
         QStringLiteral("User name copied.")},
    };
    int row = 0;
    for (const Line& line : lines) {
        grid->addWidget(
            vantorLabel(line.caption, VantorTheme::uiFont(13), palette::mutedText(), block), row,
            0);
        // An empty value shows an explanation in its place and turns Copy off, so the explanation
        // itself can never land on the clipboard.
        const bool known = !line.value.isEmpty();
        auto* value = vantorLabel(known ? outside(line.value).shown()
                                        : QStringLiteral("not known: the panel did not give your "
                                                         "user name"),
                                  VantorTheme::monospaceFont(13),
                                  known ? palette::text() : palette::mutedText(), block);
        value->setObjectName(QLatin1String(line.valueName));
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        grid->addWidget(value, row, 1);
        auto* copyButton = new LinkButton(QStringLiteral("Copy"), palette::secondary(), block);
        copyButton->setObjectName(QLatin1String(line.copyName));
        copyButton->setEnabled(known);
        // The strings are captured by value: `lines` is gone by the time anyone clicks. What is
        // copied is the value itself, not the form made for display.
        connect(copyButton, &QAbstractButton::clicked, this,
                [this, text = line.value, said = line.said] { copy(text, said); });
        grid->addWidget(copyButton, row, 2);
        ++row;
    }
    // Column 3 holds nothing and takes all spare width, which keeps caption, value and Copy side
    // by side at the left.
    grid->setColumnStretch(3, 1);
    col->addLayout(grid);
    auto* password = vantorLabel(
        QStringLiteral("Password: your panel password, or an SSH key added to your account."),
        VantorTheme::uiFont(13), palette::mutedText(), block);
    password->setWordWrap(true);
    col->addWidget(password);
    auto* open = new LinkButton(QStringLiteral("Open in SFTP client"), palette::secondary(), block);
    open->setObjectName(QStringLiteral("openSftp"));
    open->setHorizontalPadding(0);
    // The address decides first and the permission after it. The other way round, a valid address
    // would enable a button that the permission had just closed.
    open->setEnabled(sftpUrl().isValid());
    gate(open, _held, "file.sftp", "connect over SFTP");
    connect(open, &QAbstractButton::clicked, this, &SettingsTab::openSftp);
    col->addWidget(open, 0, Qt::AlignLeft);
    // Under "Save name", above "Reinstall server".
    _column->insertWidget(_column->indexOf(findChild<QWidget*>(QStringLiteral("reinstall"))),
                          block);
    // The constructor left the reinstall button at index 4, after two fields, "Save name" and a
    // gap. The block takes index 4 and pushes the button to 5; this gap then goes in at 5 and the
    // button ends at 6.
    _column->insertSpacing(_column->indexOf(block) + 1, 8);
}

void SettingsTab::copy(const QString& text, const QString& said) {
    // Reaching the clipboard can throw. The early return keeps the "copied" message for copies
    // that succeeded.
    try {
        copyToClipboard(text);
    } catch (const VantorError& error) {
        runTask(this, vantorAlert(this, cleanErr(error)));
        return;
    }
    runTask(this, vantorAlert(this, said));
}

void SettingsTab::openSftp() {
    const QUrl url = sftpUrl();
    // Checked again although the button is disabled without a valid address, since this method is
    // public and can be called directly.
    if (!url.isValid())
        return;
    // The address names the user only: the SFTP program asks for the password itself.
    if (!QDesktopServices::openUrl(url))
        runTask(this, vantorAlert(this, QStringLiteral("No program on this computer opens SFTP "
                                                       "addresses. Copy the address and user "
                                                       "name into your SFTP program instead.")));
}

void SettingsTab::saveName() {
    // Trimmed once, so the request, the fields, _server and the signal all carry the same text: "
    // Lobby " is sent and shown as "Lobby". The lambda keeps its own copies because the answer
    // arrives after this method has returned.
    const QString name = trimWhite(_name->text());
    const QString description = trimWhite(_desc->text());
    runTask(
        this, _api.rename(_server.identifier(), name, description),
        [this, name, description] {
            // Runs only on success, so a refused rename leaves both _server and the typed text
            // alone. The signal goes out before the message is shown, and listeners need not wait
            // for it to be dismissed.
            _server = _server.renamed(name, description);
            // The fields show what the panel now holds.
            _name->setText(name);
            _desc->setText(description);
            Q_EMIT renamed(name, description);
            runTask(this, vantorAlert(this, QStringLiteral("Saved.")));
        },
        [this](const std::exception_ptr& failure) { dialogs::reportFailure(this, failure); });
}

void SettingsTab::reinstall() {
    // Answering no gives false and ends quietly; an error from the panel takes the failure path
    // instead, so the message below appears only for a reinstall the panel accepted.
    runTask(
        this, askAndReinstall(this, &_api, _server.identifier()),
        [this](bool started) {
            if (started)
                runTask(this, vantorAlert(this, QStringLiteral("Reinstall started.")));
        },
        [this](const std::exception_ptr& failure) { dialogs::reportFailure(this, failure); });
}
