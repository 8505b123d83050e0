#pragma once

// Which permission of a server each route of it asks of a subuser, in one table as the panel's
// controllers declare them. Owners (and admins) hold "*" and pass every check.

#include "state/json_fields.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace sim {

struct RouteNeed {
    QString permission;
    // What the refusal says; the panel's usual text unless the route words its own.
    QString refusal;
};

struct PermissionGroup {
    const char* name;
    const char* description;
    std::vector<std::pair<const char*, const char*>> keys; // key, description
};
// The panel's permission catalogue, as GET /api/client/permissions lists it.
const std::vector<PermissionGroup>& permissionCatalogue();
// Every permission the panel knows, "<group>.<key>", in the catalogue's order.
QStringList knownPermissions();

// `pattern` as the route was added ("api/client/servers/{server}/files/list"); nothing for routes
// every subuser of the server may take. Power asks by the signal in the body.
std::optional<RouteNeed> routeNeed(const QByteArray& method, const QString& pattern,
                                   const Json& body);

} // namespace sim
