/*
 * Turns the meta of a server record into a set of permission names and an all flag, which allows()
 * checks first. fromRecord starts from the grant-everything default and narrows it only once a
 * meta object is there.
 */
#include "permissions.h"

#include "json_read.h"

VantorPermissions VantorPermissions::fromRecord(const Json& answer) {
    VantorPermissions out;
    if (!answer.is_object())
        return out;
    const auto meta = answer.find("meta");
    if (meta == answer.end() || !meta->is_object())
        return out;
    out._owner = json_read::flagTrue(*meta, "is_server_owner");
    const auto list = meta->find("user_permissions");
    // Without a usable list, ownership alone decides; with one, only a "*" in it grants
    // everything.
    if (list == meta->end() || !(list->is_array() || list->is_object())) {
        out._all = out._owner;
        return out;
    }
    out._all = false;
    for (const Json& name : *list) { // an object's values, or a list's items
        if (!name.is_string())
            continue;
        const QString permission = QString::fromStdString(name.get<std::string>());
        if (permission == QLatin1String("*"))
            out._all = true;
        out._held.insert(permission);
    }
    return out;
}

bool VantorPermissions::allows(const QString& permission) const {
    return _all || _held.contains(permission);
}
