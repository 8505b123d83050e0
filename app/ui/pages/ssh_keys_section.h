#pragma once

// The account page's SSH keys: each with its name, fingerprint (as `ssh-keygen -l` shows it) and
// the day it was added, and a bin that asks first; a name and a public key (pasted, or read from
// a chosen .pub file) add one. A private key is refused before it leaves the computer; the
// panel's refusal of a bad key stands under the key field.

#include "app_export.h"
#include "core/client.h"

#include <QWidget>

#include <vector>

class QLabel;
class QPlainTextEdit;
class QVBoxLayout;
class VantorField;

// Object names: "sshKeysSection", "sshKeyName", "sshKeyText", "sshKeyChoose", "sshKeyAdd",
// "sshKeyError", "sshListError"; rows "sshKeyRow" with "sshKeyDelete".
class VANTOR_APP_EXPORT SshKeysSection : public QWidget {
    Q_OBJECT
public:
    explicit SshKeysSection(VantorApi& api, QWidget* parent = nullptr);

    const std::vector<VantorSshKey>& keys() const { return _keys; }
    void load();
    void add();
    void chooseFile();

private:
    void present();
    void remove(const VantorSshKey& key);

    VantorApi& _api;
    std::vector<VantorSshKey> _keys;
    VantorField* _name = nullptr;
    QPlainTextEdit* _text = nullptr;
    QLabel* _error = nullptr;
    QLabel* _listError = nullptr;
    QVBoxLayout* _rows = nullptr;
};
