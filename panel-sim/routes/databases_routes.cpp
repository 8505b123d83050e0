/*
 * Serves the databases of one server: listing them, creating and deleting them, and giving one a
 * new password. State functions make the changes on c.server, and a handler logs the database's
 * name once the change has succeeded. All answers that describe a database go through
 * databaseJson, which joins the record with its node's host address and decides how the password
 * appears. Listing depends on the request and the user's permission for that, while creating and
 * rotating always include the password.
 */
#include "resource_routes.h"

#include "router.h"
#include "state/panel_state.h"

namespace sim {

namespace {

// `withPassword`: asked for. `mayView`: the user holds database.view_password; without it the
// panel answers the relation as a null resource.
Json databaseJson(const Database& d, const NodeInfo& node, bool withPassword, bool mayView = true) {
    // The host address comes from the server's node, not from the database record, so all
    // databases of a server report the same one.
    Json attributes{{"id", s8(d.id)},
                    {"host", {{"address", s8(node.dbHost)}, {"port", 3306}}},
                    {"name", s8(d.name)},
                    {"username", s8(d.username)},
                    {"connections_from", s8(d.remote)},
                    {"max_connections", d.maxConnections}};
    // There are three outcomes: not asked for leaves the relation out, asked for without the
    // permission gives the null resource, and asked for with it gives the password. The refusal
    // must be tested first, as the second branch checks only the request.
    if (withPassword && !mayView) {
        attributes["relationships"] = {
            {"password", {{"object", "null_resource"}, {"attributes", nullptr}}}};
    } else if (withPassword) {
        attributes["relationships"] = {
            {"password",
             {{"object", "database_password"}, {"attributes", {{"password", s8(d.password)}}}}}};
    }
    return record("server_database", std::move(attributes));
}

} // namespace

void addDatabaseRoutes(Router& router) {
    PanelState& state = router.state();

    router.add("GET", "api/client/servers/{server}/databases", [&router, &state](RouteContext& c) {
        // include is a comma-separated list and the name must match a whole item, so "password"
        // and "host,password" both ask for it, while "passwords" doesn't.
        const bool withPassword = c.query("include")
                                      .split(QLatin1Char(','), Qt::SkipEmptyParts)
                                      .contains(QStringLiteral("password"));
        const auto& list = c.server->databases;
        const NodeInfo& node = state.node(c.server->node);
        // Looked up once for the whole list, because the permission is held on the server and not
        // on single databases. Lacking it doesn't fail the request; only the password is withheld.
        const bool mayView =
            c.server->allows(c.account->id, QStringLiteral("database.view_password"));
        return SimResponse::json(200, router.whole(c, int(list.size()), [&](int i) {
            return databaseJson(list[std::size_t(i)], node, withPassword, mayView);
        }));
    });
    router.add("POST", "api/client/servers/{server}/databases", [&state](RouteContext& c) {
        Database* created = nullptr;
        if (auto f = createDatabase(state, *c.server, c.field("database"), c.field("remote"),
                                    &created)) {
            return failureResponse(*f);
        }
        logActivity(state, c, "server:database.create", {{"name", s8(created->name)}});
        // Leaves mayView at its default of true, so whoever creates a database sees its password
        // without the view permission being consulted.
        return SimResponse::json(200, databaseJson(*created, state.node(c.server->node), true));
    });
    router.add(
        "POST", "api/client/servers/{server}/databases/{database}/rotate-password",
        [&state](RouteContext& c) {
            Database* changed = nullptr;
            if (Result f =
                    rotateDatabasePassword(state, *c.server, c.param("database"), &changed)) {
                return failureResponse(*f);
            }
            logActivity(state, c, "server:database.rotate-password", {{"name", s8(changed->name)}});
            // The answer always carries the new password.
            return SimResponse::json(200, databaseJson(*changed, state.node(c.server->node), true));
        });
    router.add("DELETE", "api/client/servers/{server}/databases/{database}",
               [&state](RouteContext& c) {
                   QString name;
                   // The entry needs the name, but the path gives only the identifier and the
                   // record is gone after deleteDatabase, so the name is copied out first.
                   for (const Database& d : c.server->databases) {
                       if (d.id == c.param("database")) {
                           name = d.name;
                       }
                   }
                   if (Result f = deleteDatabase(*c.server, c.param("database"))) {
                       return failureResponse(*f);
                   }
                   logActivity(state, c, "server:database.delete", {{"name", s8(name)}});
                   return SimResponse::empty(204);
               });
}

} // namespace sim
