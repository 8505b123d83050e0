#pragma once

// The Settings tab: the server's name and description with "Save name", where to reach its files
// over SFTP once the panel has said, and "Reinstall server" after one question. Every failed
// action says the panel's message; the fields keep what was typed.

#include "app_export.h"
#include "core/client.h"
#include "core/models.h"

#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QVBoxLayout;
class VantorField;

// Object names: "serverNameField", "descriptionField", "saveName", "sftpText", "reinstall".
class VANTOR_APP_EXPORT SettingsTab : public QWidget {
    Q_OBJECT
public:
    SettingsTab(VantorServer server, VantorApi& api, QWidget* parent = nullptr);

    // "SFTP  ip:port" and, on the next line, "User: <identifier>.sftp.panel".
    static QString sftpText(const VantorSftp& sftp, const QString& identifier);

    VantorField* nameField() const { return _name; }
    VantorField* descriptionField() const { return _desc; }
    const std::optional<VantorSftp>& sftp() const { return _sftp; }

    void saveName();
    void reinstall();

private:
    VantorServer _server;
    VantorApi& _api;
    VantorField* _name = nullptr;
    VantorField* _desc = nullptr;
    QVBoxLayout* _column = nullptr;
    std::optional<VantorSftp> _sftp;
};
