#pragma once

// Which permission of a server each route of it asks of a subuser, in one table as the panel's
// controllers declare them. Owners (and admins) hold "*" and pass every check.

#include "state/json_fields.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace sim {

struct RouteNeed {
    QString permission;
    // What the refusal says; the panel's usual text unless the route words its own.
    QString refusal;
};

// Every permission the panel knows, "<group>.<key>", in its catalogue's order.
QStringList knownPermissions();

// `pattern` as the route was added ("api/client/servers/{server}/files/list"); nothing for routes
// every subuser of the server may take. Power asks by the signal in the body.
std::optional<RouteNeed> routeNeed(const QByteArray& method, const QString& pattern,
                                   const Json& body);

} // namespace sim
