/*
 * Turns the panel's JSON about shared access into plain values, and prepares a chosen permission
 * list for the way back. Reading is tolerant: entries of an unexpected shape are passed over, not
 * reported.
 */
#include "subusers.h"

#include "json_read.h"

using namespace json_read;

VantorSubuser VantorSubuser::fromJson(const Json& envelope) {
    const Json& source = unwrap(envelope);
    VantorSubuser u;
    u._uuid = text(source, "uuid");
    u._username = text(source, "username");
    u._email = text(source, "email");
    u._twoFactor = flagTrue(source, "2fa_enabled");
    if (const auto created = optionalText(source, "created_at"))
        u._created = QDateTime::fromString(*created, Qt::ISODateWithMs);
    // Iterating a JSON object yields its values, so ["a","b"] and {"0":"a","2":"b"} both give a,
    // b. Entries that are not strings are ignored.
    if (const Json* list = field(source, "permissions");
        list != nullptr && (list->is_array() || list->is_object()))
        for (const Json& name : *list)
            if (name.is_string())
                u._permissions << QString::fromStdString(name.get<std::string>());
    u._permissions.removeDuplicates();
    return u;
}

namespace subusers {

// Walks attributes, then permissions, then each group's keys. If a level above the groups is
// absent or not an object, the result is an empty catalogue.
std::vector<PermissionGroup> catalogueFrom(const nlohmann::ordered_json& answer) {
    std::vector<PermissionGroup> out;
    const Json* groups = nullptr;
    if (answer.is_object())
        if (const Json* attributes = field(answer, "attributes");
            attributes != nullptr && attributes->is_object())
            groups = field(*attributes, "permissions");
    if (groups == nullptr || !groups->is_object())
        return out;
    for (const auto& [name, group] : groups->items()) {
        if (!group.is_object())
            continue;
        PermissionGroup g;
        g.name = QString::fromStdString(name);
        g.description = text(group, "description");
        // Keys are stored with their group in front: "console" under "control" becomes
        // "control.console".
        if (const Json* keys = field(group, "keys"); keys != nullptr && keys->is_object())
            for (const auto& [key, description] : keys->items())
                g.keys.push_back({g.name + QLatin1Char('.') + QString::fromStdString(key),
                                  json_read::textForm(description)});
        // A group left without keys offers nothing to choose, so it is dropped.
        if (!g.keys.empty())
            out.push_back(std::move(g));
    }
    return out;
}

QStringList forSending(const QStringList& chosen) {
    QStringList out = chosen;
    out.removeDuplicates();
    out.removeAll(QString());
    return out;
}

} // namespace subusers
