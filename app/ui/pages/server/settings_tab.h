#pragma once

// The Settings tab: the server's name and description with "Save name", where to reach its files
// over SFTP once the panel has said (address and user name, each with Copy, and "Open in SFTP
// client"), and "Reinstall server" after one question. Every failed action says the panel's
// message; the fields keep what was typed. A saved name is announced (renamed()), so that the
// page, the list and this tab all show it at once.

#include "app_export.h"
#include "core/client.h"
#include "core/models.h"
#include "ui/pages/server/permission_gate.h"

#include <QString>
#include <QUrl>
#include <QWidget>

#include <optional>

class QLabel;
class QVBoxLayout;
class VantorField;

// Object names: "serverNameField", "descriptionField", "saveName", "sftpDetails" (the block),
// "sftpAddress", "sftpUser", "copySftpAddress", "copySftpUser", "openSftp", "reinstall".
class VANTOR_APP_EXPORT SettingsTab : public QWidget, public PermissionAware {
    Q_OBJECT
public:
    SettingsTab(VantorServer server, VantorApi& api, QWidget* parent = nullptr);

    // "host:port", an IPv6 host in brackets.
    static QString sftpAddress(const VantorSftp& sftp);

    VantorField* nameField() const { return _name; }
    VantorField* descriptionField() const { return _desc; }
    const std::optional<VantorSftp>& sftp() const { return _sftp; }
    // The user name deployed panels take for this server, "" when the account's is unknown.
    QString sftpUser() const;
    // What "Open in SFTP client" hands to the system (invalid until the details are known).
    QUrl sftpUrl() const;

    void saveName();
    void reinstall();
    void openSftp();
    // What the user may do here: renaming, reinstalling and SFTP without the permission are
    // disabled and say why.
    void setPermissions(VantorPermissions held) override;

Q_SIGNALS:
    // The panel took the new name and description (trimmed, as sent).
    void renamed(const QString& name, const QString& description);

private:
    void showSftp(const VantorSftp& sftp);
    void copy(const QString& text, const QString& said);

    VantorServer _server;
    VantorApi& _api;
    VantorField* _name = nullptr;
    VantorField* _desc = nullptr;
    QVBoxLayout* _column = nullptr;
    QWidget* _content = nullptr;
    std::optional<VantorSftp> _sftp;
    VantorPermissions _held = VantorPermissions::everything();
};
