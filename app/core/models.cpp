#include "models.h"

#include "json_read.h"

using namespace json_read;

VantorAccount VantorAccount::fromJson(const Json& envelope) {
    const Json& source = unwrap(envelope);
    VantorAccount account;
    account.email_ = text(source, "email");
    account.username_ = text(source, "username");
    account.name_ =
        trimWhite(text(source, "first_name") + QLatin1Char(' ') + text(source, "last_name"));
    return account;
}

VantorServer VantorServer::fromJson(const Json& envelope) {
    const Json& source = unwrap(envelope);
    const Json& limits = nested(source, "limits");
    VantorServer server;
    server.identifier_ = text(source, "identifier");
    server.name_ = text(source, "name", QStringLiteral("Server"));
    server.node_ = text(source, "node");
    server.memory_ = integer(limits, "memory");
    server.disk_ = integer(limits, "disk");
    server.description_ = text(source, "description");
    return server;
}

VantorResources::VantorResources(QString state, std::int64_t memoryBytes, double cpu)
    : state_(std::move(state)), memoryBytes_(memoryBytes), cpu_(cpu) {}

VantorResources VantorResources::fromAnswer(const Json& answer) {
    const Json& source = answerAttributes(answer);
    const Json& resources = nested(source, "resources");
    return VantorResources(text(source, "current_state", QStringLiteral("offline")),
                           integer(resources, "memory_bytes"), real(resources, "cpu_absolute"));
}

VantorFile VantorFile::fromJson(const Json& envelope) {
    const Json& source = unwrap(envelope);
    VantorFile file;
    file.name_ = text(source, "name");
    file.size_ = integer(source, "size");
    file.isFile_ = flagTrue(source, "is_file");
    return file;
}

VantorVariable VantorVariable::fromJson(const Json& envelope) {
    const Json& source = unwrap(envelope);
    VantorVariable variable;
    variable.envVariable_ = text(source, "env_variable");
    variable.name_ = text(source, "name", variable.envVariable_);
    variable.description_ = text(source, "description");
    variable.value_ = text(source, "server_value", text(source, "default_value"));
    variable.editable_ = flagNotFalse(source, "is_editable");
    return variable;
}

VantorBackup VantorBackup::fromJson(const Json& envelope) {
    const Json& source = unwrap(envelope);
    VantorBackup backup;
    backup.uuid_ = text(source, "uuid");
    backup.name_ = text(source, "name", QStringLiteral("Backup"));
    backup.bytes_ = integer(source, "bytes");
    backup.completed_ = flagPresent(source, "completed_at");
    return backup;
}

VantorDatabase VantorDatabase::fromJson(const Json& envelope) {
    const Json& source = unwrap(envelope);
    const Json& host = nested(source, "host");
    VantorDatabase database;
    database.id_ = text(source, "id");
    database.name_ = text(source, "name");
    database.username_ = text(source, "username");
    database.host_ = text(host, "address");
    database.port_ = text(host, "port");
    // The list asks the panel to include the password relationship; a flat object may carry the
    // password itself.
    const Json* password = relationshipPassword(envelope);
    database.password_ = password ? textForm(*password) : text(source, "password");
    return database;
}

VantorAllocation VantorAllocation::fromJson(const Json& envelope) {
    const Json& source = unwrap(envelope);
    VantorAllocation allocation;
    allocation.id_ = integer(source, "id");
    allocation.ip_ = text(source, "ip");
    allocation.port_ = integer(source, "port");
    allocation.notes_ = text(source, "notes");
    allocation.isDefault_ = flagTrue(source, "is_default");
    return allocation;
}

VantorSftp::VantorSftp(QString ip, std::int64_t port) : ip_(std::move(ip)), port_(port) {}

VantorSftp VantorSftp::fromAnswer(const Json& answer) {
    const Json& details = nested(answerAttributes(answer), "sftp_details");
    return VantorSftp(text(details, "ip"), integer(details, "port", 2022));
}

VantorApiKey VantorApiKey::fromJson(const Json& envelope) {
    const Json& source = unwrap(envelope);
    VantorApiKey key;
    key.identifier_ = text(source, "identifier");
    key.description_ = text(source, "description");
    key.token_ = optionalText(source, "token");
    return key;
}

void EnvMap::set(const QString& key, const QString& value) {
    const auto it = index_.constFind(key);
    if (it != index_.constEnd()) {
        pairs_[*it].second = value;
        return;
    }
    index_.insert(key, pairs_.size());
    pairs_.append({key, value});
}

std::optional<QString> EnvMap::value(const QString& key) const {
    const auto it = index_.constFind(key);
    if (it == index_.constEnd())
        return std::nullopt;
    return pairs_[*it].second;
}

namespace {

bool isQuoted(QStringView value) {
    if (value.size() < 2)
        return false;
    const QChar first = value.front();
    return (first == u'"' || first == u'\'') && value.back() == first;
}

void readEnvLine(QStringView raw, EnvMap& map) {
    const QString line = trimWhite(raw);
    if (line.isEmpty() || line.startsWith(u'#'))
        return;
    const qsizetype equals = line.indexOf(u'=');
    if (equals <= 0)
        return;
    // The line is trimmed and does not start with "=", so the key is never empty, with or
    // without its export prefix.
    QString key = trimWhite(QStringView(line).first(equals));
    QString value = trimWhite(QStringView(line).sliced(equals + 1));
    if (key.startsWith(QLatin1String("export ")))
        key = trimWhite(QStringView(key).sliced(7));
    if (isQuoted(value))
        value = value.sliced(1, value.size() - 2);
    map.set(key, value);
}

} // namespace

EnvMap parseEnv(const QString& text) {
    EnvMap map;
    const QStringView all(text);
    qsizetype start = 0;
    while (start <= all.size()) {
        qsizetype end = all.indexOf(u'\n', start);
        const bool last = end < 0;
        if (last)
            end = all.size();
        qsizetype lineEnd = end;
        if (!last && lineEnd > start && all[lineEnd - 1] == u'\r')
            --lineEnd;
        readEnvLine(all.sliced(start, lineEnd - start), map);
        if (last)
            break;
        start = end + 1;
    }
    return map;
}
