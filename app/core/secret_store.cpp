#include "secret_store.h"

#include "logging.h"

#include <QLoggingCategory>

#include <chrono>

#ifdef VANTOR_HAVE_KEYCHAIN
#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
#include <QDBusConnection>
#define VANTOR_SECRETS_ON_SESSION_BUS
#endif
#endif

SecretStore::~SecretStore() = default;

QCoro::Task<std::optional<QString>> MemorySecretStore::read(QString name) {
    const auto it = _secrets.constFind(name);
    if (it == _secrets.cend()) {
        co_return std::nullopt;
    }
    co_return *it;
}

QCoro::Task<bool> MemorySecretStore::write(QString name, QString secret) {
    _secrets.insert(name, secret);
    co_return true;
}

QCoro::Task<> MemorySecretStore::remove(QString name) {
    _secrets.remove(name);
    co_return;
}

#ifdef VANTOR_HAVE_KEYCHAIN

namespace {

// A credential store that does not answer (a Secret Service that never replies) must not hold
// up the start: after this long the job counts as failed.
constexpr std::chrono::seconds kJobTimeout{8};

enum class Outcome { ok, missing, failed };

// Runs a job to its end; the job is deleted later.
QCoro::Task<Outcome> finish(QKeychain::Job* job) {
    job->setAutoDelete(false);
    job->setInsecureFallback(false); // never a plain file
#ifdef VANTOR_SECRETS_ON_SESSION_BUS
    // The Secret Service answers on the session bus. Without a bus the job would still load and
    // start the library's backends, a few hundred milliseconds of start-up, only to fail.
    if (!QDBusConnection::sessionBus().isConnected()) {
        job->deleteLater();
        qCWarning(lcSecrets, "Credential store: no session bus");
        co_return Outcome::failed;
    }
#endif
    job->start();
    const auto finished = co_await qCoro(job, &QKeychain::Job::finished, kJobTimeout);
    job->deleteLater();
    if (!finished) {
        qCWarning(lcSecrets, "Credential store: no answer in time");
        co_return Outcome::failed;
    }
    if (job->error() == QKeychain::NoError) {
        co_return Outcome::ok;
    }
    if (job->error() == QKeychain::EntryNotFound) {
        co_return Outcome::missing;
    }
    // The store's own description; it never holds the secret.
    qCWarning(lcSecrets, "Credential store: %s", qPrintable(job->errorString()));
    co_return Outcome::failed;
}

class KeychainStore : public SecretStore {
public:
    explicit KeychainStore(QString service) : _service(std::move(service)) {}
    // Until the store has failed once: a session without a Secret Service finds out on the first
    // read, which start-up makes.
    bool persistent() const override { return _working; }

    QCoro::Task<std::optional<QString>> read(QString name) override {
        auto* job = new QKeychain::ReadPasswordJob(_service);
        job->setKey(name);
        const Outcome outcome = co_await finish(job);
        _working = outcome != Outcome::failed;
        if (outcome != Outcome::ok) {
            co_return std::nullopt;
        }
        co_return job->textData();
    }
    QCoro::Task<bool> write(QString name, QString secret) override {
        auto* job = new QKeychain::WritePasswordJob(_service);
        job->setKey(name);
        job->setTextData(secret);
        const Outcome outcome = co_await finish(job);
        _working = outcome == Outcome::ok;
        co_return _working;
    }
    QCoro::Task<> remove(QString name) override {
        auto* job = new QKeychain::DeletePasswordJob(_service);
        job->setKey(name);
        co_await finish(job);
    }

private:
    QString _service;
    bool _working = true;
};

} // namespace

std::shared_ptr<SecretStore> systemSecretStore(QString service) {
    return std::make_shared<KeychainStore>(std::move(service));
}

#else

std::shared_ptr<SecretStore> systemSecretStore(QString) {
    return nullptr;
}

#endif
