#pragma once

// The panel's records: immutable values read leniently from its JSON.

#include <QHash>
#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <utility>

using Json = nlohmann::ordered_json;

class VantorAccount {
public:
    static VantorAccount fromJson(const Json& envelope);
    const QString& email() const { return email_; }
    const QString& username() const { return username_; }
    const QString& name() const { return name_; }

private:
    QString email_, username_, name_;
};

class VantorServer {
public:
    static VantorServer fromJson(const Json& envelope);
    const QString& identifier() const { return identifier_; }
    const QString& name() const { return name_; }
    const QString& node() const { return node_; }
    std::int64_t memory() const { return memory_; }
    std::int64_t disk() const { return disk_; }
    const QString& description() const { return description_; }

private:
    QString identifier_, name_, node_;
    std::int64_t memory_ = 0, disk_ = 0;
    QString description_;
};

class VantorResources {
public:
    VantorResources(QString state, std::int64_t memoryBytes, double cpu);
    // Reads the answer of the resources request ("attributes", then "resources").
    static VantorResources fromAnswer(const Json& answer);
    const QString& state() const { return state_; }
    std::int64_t memoryBytes() const { return memoryBytes_; }
    double cpu() const { return cpu_; }

private:
    QString state_;
    std::int64_t memoryBytes_;
    double cpu_;
};

class VantorFile {
public:
    static VantorFile fromJson(const Json& envelope);
    const QString& name() const { return name_; }
    std::int64_t size() const { return size_; }
    bool isFile() const { return isFile_; }

private:
    QString name_;
    std::int64_t size_ = 0;
    bool isFile_ = false;
};

class VantorVariable {
public:
    static VantorVariable fromJson(const Json& envelope);
    const QString& name() const { return name_; }
    const QString& description() const { return description_; }
    const QString& envVariable() const { return envVariable_; }
    const QString& value() const { return value_; }
    bool editable() const { return editable_; }

private:
    QString name_, description_, envVariable_, value_;
    bool editable_ = true;
};

class VantorBackup {
public:
    static VantorBackup fromJson(const Json& envelope);
    const QString& uuid() const { return uuid_; }
    const QString& name() const { return name_; }
    std::int64_t bytes() const { return bytes_; }
    bool completed() const { return completed_; }

private:
    QString uuid_, name_;
    std::int64_t bytes_ = 0;
    bool completed_ = false;
};

class VantorDatabase {
public:
    static VantorDatabase fromJson(const Json& envelope);
    const QString& id() const { return id_; }
    const QString& name() const { return name_; }
    const QString& username() const { return username_; }
    const QString& host() const { return host_; }
    const QString& port() const { return port_; }
    const QString& password() const { return password_; }

private:
    QString id_, name_, username_, host_, port_, password_;
};

class VantorAllocation {
public:
    static VantorAllocation fromJson(const Json& envelope);
    std::int64_t id() const { return id_; }
    const QString& ip() const { return ip_; }
    std::int64_t port() const { return port_; }
    const QString& notes() const { return notes_; }
    bool isDefault() const { return isDefault_; }

private:
    std::int64_t id_ = 0;
    QString ip_;
    std::int64_t port_ = 0;
    QString notes_;
    bool isDefault_ = false;
};

class VantorSftp {
public:
    VantorSftp(QString ip, std::int64_t port);
    // Reads the server detail answer ("attributes", then "sftp_details").
    static VantorSftp fromAnswer(const Json& answer);
    const QString& ip() const { return ip_; }
    std::int64_t port() const { return port_; }

private:
    QString ip_;
    std::int64_t port_;
};

class VantorApiKey {
public:
    static VantorApiKey fromJson(const Json& envelope);
    const QString& identifier() const { return identifier_; }
    const QString& description() const { return description_; }
    const std::optional<QString>& token() const { return token_; }

private:
    QString identifier_, description_;
    std::optional<QString> token_;
};

// Key/value pairs of a .env file, in the order keys first appear. Setting a key again replaces
// its value and keeps its place.
class EnvMap {
public:
    void set(const QString& key, const QString& value);
    std::optional<QString> value(const QString& key) const;
    const QList<std::pair<QString, QString>>& pairs() const { return pairs_; }
    qsizetype size() const { return pairs_.size(); }
    bool isEmpty() const { return pairs_.isEmpty(); }

private:
    QList<std::pair<QString, QString>> pairs_;
    QHash<QString, qsizetype> index_; // key -> position in pairs_
};

// Reads the text of a .env file; skips every line it cannot read and never fails.
EnvMap parseEnv(const QString& text);
