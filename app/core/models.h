#pragma once

// The panel's records: immutable values read leniently from its JSON.

#include <QHash>
#include <QList>
#include <QString>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

using Json = nlohmann::ordered_json;

class VantorAccount {
public:
    static VantorAccount fromJson(const Json& envelope);
    const QString& email() const { return _email; }
    const QString& username() const { return _username; }
    const QString& name() const { return _name; }

private:
    QString _email, _username, _name;
};

class VantorServer {
public:
    static VantorServer fromJson(const Json& envelope);
    const QString& identifier() const { return _identifier; }
    const QString& name() const { return _name; }
    const QString& node() const { return _node; }
    std::int64_t memory() const { return _memory; }
    std::int64_t disk() const { return _disk; }
    const QString& description() const { return _description; }
    // What holds the server back from use, as the panel writes it: "installing",
    // "install_failed", "reinstall_failed", "suspended", "restoring_backup"; empty when usable.
    const QString& status() const { return _status; }
    // The image the server runs in ("docker_image"); "" when the panel did not say.
    const QString& dockerImage() const { return _dockerImage; }
    // How many databases, allocations and backups the host allows the server
    // ("feature_limits"); nothing when the panel does not say.
    std::optional<std::int64_t> databaseLimit() const { return _databaseLimit; }
    std::optional<std::int64_t> allocationLimit() const { return _allocationLimit; }
    std::optional<std::int64_t> backupLimit() const { return _backupLimit; }

    // The same server after a rename the panel took, or an image change.
    VantorServer renamed(QString name, QString description) const;
    VantorServer withDockerImage(QString image) const;

private:
    QString _identifier, _name, _node;
    std::int64_t _memory = 0, _disk = 0;
    QString _description;
    QString _status;
    QString _dockerImage;
    std::optional<std::int64_t> _databaseLimit, _allocationLimit, _backupLimit;
};

class VantorResources {
public:
    VantorResources(QString state, std::int64_t memoryBytes, double cpu);
    // Reads the answer of the resources request ("attributes", then "resources").
    static VantorResources fromAnswer(const Json& answer);
    const QString& state() const { return _state; }
    std::int64_t memoryBytes() const { return _memoryBytes; }
    double cpu() const { return _cpu; }

private:
    QString _state;
    std::int64_t _memoryBytes;
    double _cpu;
};

class VantorFile {
public:
    static VantorFile fromJson(const Json& envelope);
    const QString& name() const { return _name; }
    std::int64_t size() const { return _size; }
    bool isFile() const { return _isFile; }

private:
    QString _name;
    std::int64_t _size = 0;
    bool _isFile = false;
};

class VantorVariable {
public:
    static VantorVariable fromJson(const Json& envelope);
    const QString& name() const { return _name; }
    const QString& description() const { return _description; }
    const QString& envVariable() const { return _envVariable; }
    const QString& value() const { return _value; }
    bool editable() const { return _editable; }

private:
    QString _name, _description, _envVariable, _value;
    bool _editable = true;
};

class VantorBackup {
public:
    static VantorBackup fromJson(const Json& envelope);
    const QString& uuid() const { return _uuid; }
    const QString& name() const { return _name; }
    std::int64_t bytes() const { return _bytes; }
    bool completed() const { return _completed; }
    // The panel says the backup finished without a usable archive ("is_successful" false once
    // "completed_at" is set). A running backup is not failed, whatever its flag says so far.
    bool failed() const { return _completed && !_successful; }
    bool locked() const { return _locked; }

private:
    QString _uuid, _name;
    std::int64_t _bytes = 0;
    bool _completed = false;
    bool _successful = true;
    bool _locked = false;
};

class VantorDatabase {
public:
    static VantorDatabase fromJson(const Json& envelope);
    const QString& id() const { return _id; }
    const QString& name() const { return _name; }
    const QString& username() const { return _username; }
    const QString& host() const { return _host; }
    const QString& port() const { return _port; }
    const QString& password() const { return _password; }

private:
    QString _id, _name, _username, _host, _port, _password;
};

class VantorAllocation {
public:
    static VantorAllocation fromJson(const Json& envelope);
    std::int64_t id() const { return _id; }
    const QString& ip() const { return _ip; }
    std::int64_t port() const { return _port; }
    const QString& notes() const { return _notes; }
    // The host name the panel's admin gave the address ("ip_alias"); "" for none.
    const QString& alias() const { return _alias; }
    bool isDefault() const { return _isDefault; }

private:
    std::int64_t _id = 0;
    QString _ip, _alias;
    std::int64_t _port = 0;
    QString _notes;
    bool _isDefault = false;
};

class VantorSftp {
public:
    VantorSftp(QString ip, std::int64_t port);
    // Reads the server detail answer ("attributes", then "sftp_details").
    static VantorSftp fromAnswer(const Json& answer);
    const QString& ip() const { return _ip; }
    std::int64_t port() const { return _port; }

    // The user name deployed panels accept for SFTP: the account's user name (not its e-mail),
    // a dot, and the server's 8-character identifier. "" without a user name.
    static QString userName(const QString& panelUser, const QString& identifier);
    // "sftp://user@host:port" for the system's SFTP program; never a password. An IPv6 host
    // comes in brackets. Invalid when the host or the user is missing.
    QUrl address(const QString& user) const;

private:
    QString _ip;
    std::int64_t _port;
};

// What the startup page offers besides the variables: the images the server may run in, as the
// panel labels them, in the panel's order.
struct VantorStartup {
    std::vector<VantorVariable> variables;
    QList<std::pair<QString, QString>> dockerImages; // label, image
};

class VantorApiKey {
public:
    // The token is "attributes"."token"; when that is absent, the identifier followed by the
    // envelope's "meta"."secret_token", which is how the common panel hands out a new key.
    static VantorApiKey fromJson(const Json& envelope);
    const QString& identifier() const { return _identifier; }
    const QString& description() const { return _description; }
    const std::optional<QString>& token() const { return _token; }

private:
    QString _identifier, _description;
    std::optional<QString> _token;
};

// Key/value pairs of a .env file, in the order keys first appear. Setting a key again replaces
// its value and keeps its place.
class EnvMap {
public:
    void set(const QString& key, const QString& value);
    std::optional<QString> value(const QString& key) const;
    const QList<std::pair<QString, QString>>& pairs() const { return _pairs; }
    qsizetype size() const { return _pairs.size(); }
    bool isEmpty() const { return _pairs.isEmpty(); }

private:
    QList<std::pair<QString, QString>> _pairs;
    QHash<QString, qsizetype> _index; // key -> position in _pairs
};

// Reads the text of a .env file; skips every line it cannot read and never fails.
EnvMap parseEnv(const QString& text);
