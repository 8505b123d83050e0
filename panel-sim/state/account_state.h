#pragma once

// The account resource: accounts with their (hashed) passwords and client API keys, and the
// rules for signing in, registering, changing the password and managing keys.

#include "failure.h"
#include "ssh_keys_state.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace sim {

class PanelState;

struct ApiKey {
    QString identifier;
    QByteArray secretHash; // SHA-256 of the secret; the secret itself is never kept
    QString description;
    QStringList allowedIps;
    QDateTime created;
    std::optional<QDateTime> lastUsed;

    // Whether `secret` is this key's secret (the part of the usable key after the identifier).
    bool matchesSecret(const QString& secret) const;
};

struct Account {
    qint64 id = 0;
    QString uuid, username, email, firstName, lastName, language = QStringLiteral("en");
    QByteArray passwordSalt, passwordHash; // never the password itself
    QDateTime created, updated;
    std::vector<ApiKey> apiKeys;
    std::vector<SshKey> sshKeys;
    // Two-factor sign-in: the code the demo authenticator shows (fixed, so that people can try
    // it) and the unused recovery codes. Empty: no second step.
    QString totpCode;
    QStringList recoveryCodes;

    void setPassword(const QString& password);
    bool checkPassword(const QString& password) const;
    Json toJson() const;
};

// The account whose user name (or e-mail address, when `user` has an "@") and password match.
Account* findLogin(PanelState& state, const QString& user, const QString& password);
Result registerAccount(PanelState& state, const Json& body, Account** created);
Result changePassword(PanelState& state, Account& account, const Json& body);
// {email, password}; `old` receives the address it had.
Result changeEmail(PanelState& state, Account& account, const Json& body, QString* old);
// `secret` receives the key's secret (the usable key is the identifier followed by it); the
// simulator keeps only its hash.
Result createApiKey(PanelState& state, Account& account, const Json& body, ApiKey* created,
                    QString* secret);
Result deleteApiKey(Account& account, const QString& identifier);
// Adds a key and gives back the whole Bearer value (identifier, then secret).
QString addApiKey(PanelState& state, Account& account, const QString& description);
// The key that a Bearer value names when its secret matches; touches its last use.
struct KeyMatch {
    Account* account = nullptr;
    ApiKey* key = nullptr;
};
KeyMatch findApiKey(PanelState& state, const QByteArray& bearer);
QByteArray secretHash(const QString& secret);

} // namespace sim
