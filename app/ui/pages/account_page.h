#pragma once

// The account page: who is signed in, a password change, an e-mail change, and the account's API
// keys (create, optionally held to some addresses; list, delete), then the SSH keys. A new key's
// token is copied and shown once; the list never holds tokens. Deleting a key asks once first. A
// failed key list stands as an error line under the list; every failed action says the panel's
// message in a dialog.

#include "app_export.h"
#include "core/client.h"
#include "core/models.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <vector>

class ListRow;
class QLabel;
class QPlainTextEdit;
class QVBoxLayout;
class VantorBtn;
class VantorField;

// The page's memory.
struct AccountPageState {
    std::vector<VantorApiKey> keys;
    QString error; // the last failure of loading the key list
    bool busy = false;
};

// Object names: "accountPage", "identityLine", "currentPassword", "newPassword",
// "updatePassword", "newEmail", "emailPassword", "changeEmail", "emailError", "keyDescription",
// "keyAllowedIps", "keyAllowedError", "createKey", rows "keyRow" with "keyDelete", "keyError".
class VANTOR_APP_EXPORT AccountPage : public QWidget {
    Q_OBJECT
public:
    explicit AccountPage(VantorApi& api, QWidget* parent = nullptr);

    // "name · username", a line break and the e-mail address, each escaped as outside text; only
    // the client's e-mail address when it holds no account.
    static QString identityLine(const VantorApi& api);

    const AccountPageState& state() const { return _state; }
    QList<ListRow*> keyRows() const;

    void load();
    void changePassword();
    void changeEmail();
    void createKey();
    // Another section at the end of the page (settings kept elsewhere).
    void addSection(QWidget* section);

private:
    void present();
    void setBusy(bool busy);
    void remove(const VantorApiKey& key);

    VantorApi& _api;
    AccountPageState _state;
    VantorField* _current = nullptr;
    VantorField* _new = nullptr;
    VantorField* _description = nullptr;
    QPlainTextEdit* _allowed = nullptr;
    QLabel* _allowedError = nullptr;
    VantorField* _email = nullptr;
    VantorField* _emailPassword = nullptr;
    QLabel* _emailError = nullptr;
    QLabel* _identity = nullptr;
    VantorBtn* _update = nullptr;
    QVBoxLayout* _keys = nullptr;
    QVBoxLayout* _column = nullptr;
    QLabel* _error = nullptr;
};
