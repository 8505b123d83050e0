#pragma once

// Secrets kept by name outside any plain file: the operating system's credential store when there
// is one, else memory for this run only. Small on purpose: the API key lives here today, session
// cookies may follow.

#include <QHash>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class SecretStore {
public:
    virtual ~SecretStore();
    // Whether what is written outlives this run.
    virtual bool persistent() const = 0;
    // Nothing when the name holds no secret or the store cannot be read.
    virtual QCoro::Task<std::optional<QString>> read(QString name) = 0;
    // False when the secret could not be kept (it is then not kept at all).
    virtual QCoro::Task<bool> write(QString name, QString secret) = 0;
    virtual QCoro::Task<> remove(QString name) = 0;
};

// A store in memory. `persistent` only says what the store claims: tests hand the same object to
// two runs to play a credential store that survives a restart.
class MemorySecretStore : public SecretStore {
public:
    explicit MemorySecretStore(bool persistent = false) : _persistent(persistent) {}
    bool persistent() const override { return _persistent; }
    QCoro::Task<std::optional<QString>> read(QString name) override;
    QCoro::Task<bool> write(QString name, QString secret) override;
    QCoro::Task<> remove(QString name) override;
    // Test only: whether anything is stored under the name.
    bool holds(const QString& name) const { return _secrets.contains(name); }

private:
    bool _persistent;
    QHash<QString, QString> _secrets;
};

// The operating system's credential store (Secret Service, Windows Credential Manager) under
// `service`, or nullptr when this build or this session has none.
std::shared_ptr<SecretStore> systemSecretStore(QString service);
