/*
 * Serves the routes for listing, creating, reading, changing and removing a server's subusers,
 * plus the catalogue of permissions. The handlers leave the rules to the subuser state functions
 * and turn a failure they return into the response. The three changing routes log an activity
 * entry once the change has succeeded, so a refused request leaves none here. Handlers hold the
 * panel state by reference, so it must outlive them.
 */
#include "resource_routes.h"

#include "route_permissions.h"
#include "router.h"
#include "state/account_state.h"
#include "state/panel_state.h"
#include "state/subusers_state.h"

namespace sim {

namespace {

Json catalogueJson() {
    Json groups = Json::object();
    for (const PermissionGroup& g : permissionCatalogue()) {
        Json keys = Json::object();
        for (const auto& [key, description] : g.keys) {
            keys[key] = description;
        }
        groups[g.name] = {{"description", g.description}, {"keys", std::move(keys)}};
    }
    return {{"object", "system_permissions"}, {"attributes", {{"permissions", std::move(groups)}}}};
}

// An account that can't be found gives an empty address, so the activity entry is still written.
QString emailOf(PanelState& state, const Subuser& u) {
    const Account* a = state.accountById(u.accountId);
    return a ? a->email : QString();
}

} // namespace

void addSubuserRoutes(Router& router) {
    PanelState& state = router.state();
    router.add("GET", "api/client/permissions",
               [](RouteContext&) { return SimResponse::json(200, catalogueJson()); });
    router.add("GET", "api/client/servers/{server}/users", [&router, &state](RouteContext& c) {
        const auto& list = c.server->subusers;
        return SimResponse::json(200, router.whole(c, int(list.size()), [&](int i) {
            return subuserJson(state, list[std::size_t(i)]);
        }));
    });
    router.add("POST", "api/client/servers/{server}/users", [&state](RouteContext& c) {
        Subuser* made = nullptr;
        // A Result that holds a value is a failure; an empty one means success, and only then is
        // the pointer dereferenced.
        if (Result f = addSubuser(state, *c.server, *c.account, c.body, &made)) {
            return failureResponse(*f);
        }
        logActivity(
            state, c, "server:subuser.create",
            {{"email", s8(emailOf(state, *made))}, {"permissions", jsonList(made->permissions)}});
        return SimResponse::json(200, subuserJson(state, *made));
    });
    router.add("GET", "api/client/servers/{server}/users/{user}", [&state](RouteContext& c) {
        Subuser* found = nullptr;
        if (Result f = findSubuser(state, *c.server, *c.account, c.param("user"), &found)) {
            return failureResponse(*f);
        }
        return SimResponse::json(200, subuserJson(state, *found));
    });
    router.add("POST", "api/client/servers/{server}/users/{user}", [&state](RouteContext& c) {
        Subuser* found = nullptr;
        if (Result f = findSubuser(state, *c.server, *c.account, c.param("user"), &found)) {
            return failureResponse(*f);
        }
        // A real copy, taken before the update writes through the same pointer; a reference would
        // make old and new equal in the log.
        const QStringList before = found->permissions;
        if (Result f = updateSubuser(*c.server, *c.account, *found, c.body)) {
            return failureResponse(*f);
        }
        // True as soon as one earlier permission is gone: from {a, b} to {a, c} counts as revoked,
        // from {a} to {a, c} does not.
        const bool revoked = std::any_of(before.cbegin(), before.cend(), [&](const QString& p) {
            return !found->permissions.contains(p);
        });
        logActivity(state, c, "server:subuser.update",
                    {{"email", s8(emailOf(state, *found))},
                     {"old", jsonList(before)},
                     {"new", jsonList(found->permissions)},
                     {"revoked", revoked}});
        return SimResponse::json(200, subuserJson(state, *found));
    });
    router.add("DELETE", "api/client/servers/{server}/users/{user}", [&state](RouteContext& c) {
        Subuser* found = nullptr;
        if (Result f = findSubuser(state, *c.server, *c.account, c.param("user"), &found)) {
            return failureResponse(*f);
        }
        // Read before the removal, because the pointer refers to the entry that is about to go.
        const QString email = emailOf(state, *found);
        removeSubuser(*c.server, found->accountId);
        logActivity(state, c, "server:subuser.delete", {{"email", s8(email)}, {"revoked", true}});
        return SimResponse::empty(204);
    });
}

} // namespace sim
