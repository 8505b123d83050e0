#pragma once

// The account's SSH keys for SFTP, as the panel lists them.

#include <QDateTime>
#include <QString>

#include <nlohmann/json.hpp>

class VantorSshKey {
public:
    static VantorSshKey fromJson(const nlohmann::ordered_json& envelope);

    const QString& name() const { return _name; }
    // The bare base64 SHA-256 the panel gives (no "SHA256:" in front).
    const QString& fingerprint() const { return _fingerprint; }
    // As `ssh-keygen -l` shows it: "SHA256:" and the fingerprint.
    QString shownFingerprint() const { return QStringLiteral("SHA256:") + _fingerprint; }
    const QDateTime& created() const { return _created; }

private:
    QString _name, _fingerprint;
    QDateTime _created;
};

namespace ssh_keys {

// What a pasted or chosen file holds, made ready to send: the one public key line, or a PEM
// block, trimmed. A private key is refused here, before it ever leaves the computer.
struct Prepared {
    QString key;
    QString problem; // empty when the key may go
};
Prepared prepare(const QString& text);

} // namespace ssh_keys
