#pragma once

// An account's SSH keys for the node's SFTP: OpenSSH public key lines checked as the panel checks
// them, named by the bare base64 of their SHA-256, and answered re-encoded as PEM.

#include "failure.h"

#include <QDateTime>
#include <QString>

namespace sim {

struct Account;
class PanelState;

struct SshKey {
    QString name, fingerprint, pem;
    QDateTime created;
};

// {name, public_key}: 422 on public_key (rule "") for anything but an ed25519, RSA (2048 bits or
// more) or ECDSA public key line, for DSA, and for a key the account has already.
Result addSshKey(PanelState& state, Account& account, const Json& body, SshKey** created);
// Removes the key with that fingerprint; nothing matching is no error.
void removeSshKey(Account& account, const QString& fingerprint);

} // namespace sim
