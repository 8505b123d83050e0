/*
 * Reads the panel's JSON into record objects, and the text of a .env file into an ordered map. A
 * fromJson first unwraps its envelope, then copies fields through the json_read helpers, passing a
 * fallback for some of them; the two fromAnswer readers start from answerAttributes instead.
 * Records are filled inside these factories and have no setters, so a change yields a copy. For
 * .env text, parseEnv cuts the lines, readEnvLine turns each usable one into a pair and EnvMap
 * keeps the order.
 */
#include "models.h"

#include "json_read.h"

using namespace json_read;

VantorAccount VantorAccount::fromJson(const Json& envelope) {
    const Json& source = unwrap(envelope);
    VantorAccount account;
    account._email = text(source, "email");
    account._username = text(source, "username");
    // Trimming the joined name removes the separator when one part is empty: "Ann" and "" give
    // "Ann ", then "Ann"; two empty parts give "".
    account._name =
        trimWhite(text(source, "first_name") + QLatin1Char(' ') + text(source, "last_name"));
    return account;
}

VantorServer VantorServer::fromJson(const Json& envelope) {
    const Json& source = unwrap(envelope);
    const Json& limits = nested(source, "limits");
    VantorServer server;
    server._identifier = text(source, "identifier");
    server._name = text(source, "name", QStringLiteral("Server"));
    server._node = text(source, "node");
    server._memory = integer(limits, "memory");
    server._disk = integer(limits, "disk");
    server._description = text(source, "description");
    server._status = text(source, "status");
    // Older panels say suspension only through the flag.
    if (server._status.isEmpty() && flagTrue(source, "is_suspended"))
        server._status = QStringLiteral("suspended");
    server._dockerImage = text(source, "docker_image");
    const Json& features = nested(source, "feature_limits");
    // Zero is kept as a real limit, while an absent, unreadable or negative value becomes nothing:
    // 0 stays 0, -1 gives nullopt. Callers can thus tell "none allowed" from "not stated".
    const auto limit = [&features](std::string_view key) -> std::optional<std::int64_t> {
        const Json* value = field(features, key);
        if (value == nullptr)
            return std::nullopt;
        const std::optional<std::int64_t> n = parseInteger(textForm(*value));
        if (!n || *n < 0)
            return std::nullopt;
        return n;
    };
    server._databaseLimit = limit("databases");
    server._allocationLimit = limit("allocations");
    server._backupLimit = limit("backups");
    return server;
}

VantorServer VantorServer::renamed(QString name, QString description) const {
    VantorServer copy = *this;
    copy._name = std::move(name);
    copy._description = std::move(description);
    return copy;
}

VantorServer VantorServer::withDockerImage(QString image) const {
    VantorServer copy = *this;
    copy._dockerImage = std::move(image);
    return copy;
}

VantorResources::VantorResources(QString state, std::int64_t memoryBytes, double cpu)
    : _state(std::move(state)), _memoryBytes(memoryBytes), _cpu(cpu) {}

VantorResources VantorResources::fromAnswer(const Json& answer) {
    const Json& source = answerAttributes(answer);
    const Json& resources = nested(source, "resources");
    return VantorResources(text(source, "current_state", QStringLiteral("offline")),
                           integer(resources, "memory_bytes"), real(resources, "cpu_absolute"));
}

VantorFile VantorFile::fromJson(const Json& envelope) {
    const Json& source = unwrap(envelope);
    VantorFile file;
    file._name = text(source, "name");
    file._size = integer(source, "size");
    file._isFile = flagTrue(source, "is_file");
    return file;
}

VantorVariable VantorVariable::fromJson(const Json& envelope) {
    const Json& source = unwrap(envelope);
    VantorVariable variable;
    variable._envVariable = text(source, "env_variable");
    // _envVariable has to be read before this line, because it is the fallback for the name.
    variable._name = text(source, "name", variable._envVariable);
    variable._description = text(source, "description");
    variable._value = text(source, "server_value", text(source, "default_value"));
    variable._editable = flagNotFalse(source, "is_editable");
    return variable;
}

VantorBackup VantorBackup::fromJson(const Json& envelope) {
    const Json& source = unwrap(envelope);
    VantorBackup backup;
    backup._uuid = text(source, "uuid");
    backup._name = text(source, "name", QStringLiteral("Backup"));
    backup._bytes = integer(source, "bytes");
    backup._completed = flagPresent(source, "completed_at");
    backup._successful = flagNotFalse(source, "is_successful");
    backup._locked = flagTrue(source, "is_locked");
    return backup;
}

VantorDatabase VantorDatabase::fromJson(const Json& envelope) {
    const Json& source = unwrap(envelope);
    const Json& host = nested(source, "host");
    VantorDatabase database;
    database._id = text(source, "id");
    database._name = text(source, "name");
    database._username = text(source, "username");
    database._host = text(host, "address");
    database._port = text(host, "port");
    // The list asks the panel to include the password relationship; a flat object may carry the
    // password itself.
    const Json* password = relationshipPassword(envelope);
    database._password = password ? textForm(*password) : text(source, "password");
    return database;
}

VantorAllocation VantorAllocation::fromJson(const Json& envelope) {
    const Json& source = unwrap(envelope);
    VantorAllocation allocation;
    allocation._id = integer(source, "id");
    allocation._ip = text(source, "ip");
    allocation._port = integer(source, "port");
    allocation._notes = text(source, "notes");
    allocation._alias = text(source, "ip_alias");
    allocation._isDefault = flagTrue(source, "is_default");
    return allocation;
}

VantorSftp::VantorSftp(QString ip, std::int64_t port) : _ip(std::move(ip)), _port(port) {}

VantorSftp VantorSftp::fromAnswer(const Json& answer) {
    const Json& details = nested(answerAttributes(answer), "sftp_details");
    return VantorSftp(text(details, "ip"), integer(details, "port", 2022));
}

// Both parts are required: with either missing the result is empty, and address() turns an empty
// user into an invalid URL.
QString VantorSftp::userName(const QString& panelUser, const QString& identifier) {
    if (panelUser.isEmpty() || identifier.isEmpty())
        return {};
    return panelUser + QLatin1Char('.') + identifier;
}

QUrl VantorSftp::address(const QString& user) const {
    QUrl url;
    url.setScheme(QStringLiteral("sftp"));
    url.setUserName(user);
    // setHost puts an IPv6 address in brackets when the URL is written out.
    url.setHost(_ip);
    // The range is tested on the 64-bit value before narrowing: 4294967318 would otherwise become
    // port 22. Outside 1 to 65535 the URL can still be returned, just without a port.
    if (_port > 0 && _port <= 65535)
        url.setPort(int(_port));
    if (user.isEmpty() || _ip.isEmpty() || !url.isValid() || url.host().isEmpty())
        return {};
    return url;
}

VantorApiKey VantorApiKey::fromJson(const Json& envelope) {
    const Json& source = unwrap(envelope);
    VantorApiKey key;
    key._identifier = text(source, "identifier");
    key._description = text(source, "description");
    key._token = optionalText(source, "token");
    // Only the answer to a creation carries "meta"; anything there but an object is ignored.
    const Json* meta = field(envelope, "meta");
    // An explicit token wins, so meta is consulted only without one. Identifier "abc" and secret
    // "123" give "abc123"; with neither source the token stays nullopt.
    if (!key._token && meta && meta->is_object()) {
        if (const auto secret = optionalText(*meta, "secret_token")) {
            key._token = key._identifier + *secret;
        }
    }
    return key;
}

void EnvMap::set(const QString& key, const QString& value) {
    const auto it = _index.constFind(key);
    if (it != _index.constEnd()) {
        _pairs[*it].second = value;
        return;
    }
    // The index is written before the append, while size() is still the position the new pair will
    // take: the third distinct key gets 2. Swapping the two lines would store positions one too
    // high.
    _index.insert(key, _pairs.size());
    _pairs.append({key, value});
}

// nullopt means the key was never set; a line such as KEY= yields an empty string instead.
std::optional<QString> EnvMap::value(const QString& key) const {
    const auto it = _index.constFind(key);
    if (it == _index.constEnd())
        return std::nullopt;
    return _pairs[*it].second;
}

namespace {

bool isQuoted(QStringView value) {
    // Without the length check a lone quote would count as both opening and closing mark, and the
    // caller would ask for a slice of length -1.
    if (value.size() < 2)
        return false;
    const QChar first = value.front();
    return (first == u'"' || first == u'\'') && value.back() == first;
}

void readEnvLine(QStringView raw, EnvMap& map) {
    const QString line = trimWhite(raw);
    if (line.isEmpty() || line.startsWith(u'#'))
        return;
    // Splits at the first equals sign, so later ones belong to the value: A=b=c gives "A" and
    // "b=c". An index of 0 means no key and -1 no sign at all; both skip the line.
    const qsizetype equals = line.indexOf(u'=');
    if (equals <= 0)
        return;
    // The line is trimmed and does not start with "=", so the key is never empty, with or
    // without its export prefix.
    QString key = trimWhite(QStringView(line).first(equals));
    QString value = trimWhite(QStringView(line).sliced(equals + 1));
    if (key.startsWith(QLatin1String("export ")))
        key = trimWhite(QStringView(key).sliced(7));
    // Quotes come off after trimming, so spaces inside them survive: export K = " a " stores " a "
    // under K. One pair is removed, backslashes are left as they are, and text after # stays part
    // of the value.
    if (isQuoted(value))
        value = value.sliced(1, value.size() - 2);
    map.set(key, value);
}

} // namespace

EnvMap parseEnv(const QString& text) {
    EnvMap map;
    const QStringView all(text);
    qsizetype start = 0;
    // start may equal the size: text that is empty or ends in a newline gives one last empty line,
    // which readEnvLine skips. For "A=1\r\nB=2" the first pass has end 4 and lineEnd 3; the second
    // starts at 5 and runs to the end.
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
