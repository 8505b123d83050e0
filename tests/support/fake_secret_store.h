#pragma once

// A credential store in memory that counts its writes, can take its time over each and can
// refuse them: what the cookie store's throttling and hand-over are tested against.

#include "core/secret_store.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotimer.h>

#include <chrono>
#include <optional>

class FakeSecretStore : public SecretStore {
public:
    bool persistent() const override { return true; }
    QCoro::Task<std::optional<QString>> read(QString name) override {
        if (!_secrets.contains(name))
            co_return std::nullopt;
        co_return _secrets.value(name);
    }
    QCoro::Task<bool> write(QString name, QString secret) override {
        ++writes;
        ++underWay;
        if (delay > std::chrono::milliseconds(0))
            co_await QCoro::sleepFor(delay);
        --underWay;
        if (refuse)
            co_return false;
        _secrets.insert(name, std::move(secret));
        co_return true;
    }
    QCoro::Task<> remove(QString name) override {
        ++underWay;
        if (delay > std::chrono::milliseconds(0))
            co_await QCoro::sleepFor(delay);
        --underWay;
        _secrets.remove(name);
    }
    bool holds(const QString& name) const { return _secrets.contains(name); }
    QStringList names() const { return _secrets.keys(); }
    QString held(const QString& name) const { return _secrets.value(name); }
    // Whatever cookies it holds, under any panel's name.
    QString heldCookies() const {
        for (auto it = _secrets.cbegin(); it != _secrets.cend(); ++it)
            if (it.key().startsWith(QLatin1String("cookies ")))
                return it.value();
        return {};
    }

    int writes = 0;
    int underWay = 0;
    bool refuse = false;
    std::chrono::milliseconds delay{0};

private:
    QHash<QString, QString> _secrets;
};
