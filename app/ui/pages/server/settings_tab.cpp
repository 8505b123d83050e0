#include "ui/pages/server/settings_tab.h"

#include "core/task.h"
#include "core/text.h"
#include "theme.h"
#include "ui/controls/labels.h"
#include "ui/controls/pwr.h"
#include "ui/controls/vantor_btn.h"
#include "ui/controls/vantor_field.h"
#include "ui/dialogs/alert.h"
#include "ui/dialogs/confirm.h"

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// True when the user said yes and the panel took the reinstall.
QCoro::Task<bool> askAndReinstall(QWidget* owner, VantorApi* api, QString server) {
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
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    _column = new QVBoxLayout(content);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(14);

    _name = vantorField(QStringLiteral("Server name"), content);
    _name->setObjectName(QStringLiteral("serverNameField"));
    _name->setText(_server.name());
    _column->addWidget(_name);
    _desc = vantorField(QStringLiteral("Description"), content);
    _desc->setObjectName(QStringLiteral("descriptionField"));
    _desc->setText(_server.description());
    _column->addWidget(_desc);
    auto* save = new VantorBtn(QStringLiteral("Save name"), false, content);
    save->setObjectName(QStringLiteral("saveName"));
    connect(save, &QAbstractButton::clicked, this, &SettingsTab::saveName);
    _column->addWidget(save);
    _column->addSpacing(8);

    auto* reinstallButton = new Pwr(QStringLiteral("Reinstall server"), palette::danger(), content);
    reinstallButton->setObjectName(QStringLiteral("reinstall"));
    connect(reinstallButton, &QAbstractButton::clicked, this, &SettingsTab::reinstall);
    _column->addWidget(reinstallButton, 0, Qt::AlignLeft);
    _column->addStretch(1);
    scroll->setWidget(content);
    outer->addWidget(scroll);

    // Asked once; the SFTP text stays away when the panel does not say.
    runTask(
        this, _api.sftp(_server.identifier()),
        [this, content](VantorSftp sftp) {
            _sftp = sftp;
            auto* text = vantorLabel(sftpText(sftp, _server.identifier()), VantorTheme::uiFont(13),
                                     palette::mutedText(), content);
            text->setObjectName(QStringLiteral("sftpText"));
            text->setTextInteractionFlags(Qt::TextSelectableByMouse);
            // Under "Save name", above "Reinstall server".
            _column->insertWidget(
                _column->indexOf(findChild<QWidget*>(QStringLiteral("reinstall"))), text);
        },
        task::ignoreFailure);
}

QString SettingsTab::sftpText(const VantorSftp& sftp, const QString& identifier) {
    return QStringLiteral("SFTP  ") + outside(sftp.ip()).shown() + QLatin1Char(':') +
           QString::number(sftp.port()) + QStringLiteral("\nUser: ") + outside(identifier).shown() +
           QStringLiteral(".sftp.panel");
}

void SettingsTab::saveName() {
    runTask(
        this, _api.rename(_server.identifier(), trimWhite(_name->text()), trimWhite(_desc->text())),
        [this] { runTask(this, vantorAlert(this, QStringLiteral("Saved."))); },
        [this](const std::exception_ptr& failure) { dialogs::reportFailure(this, failure); });
}

void SettingsTab::reinstall() {
    runTask(
        this, askAndReinstall(this, &_api, _server.identifier()),
        [this](bool started) {
            if (started)
                runTask(this, vantorAlert(this, QStringLiteral("Reinstall started.")));
        },
        [this](const std::exception_ptr& failure) { dialogs::reportFailure(this, failure); });
}
