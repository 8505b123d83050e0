/*
 * Renames a server, changes its description and starts a reinstall, writing activity entries for
 * what took effect. Failures from the state functions are answered before anything is logged.
 */
#include "resource_routes.h"

#include "router.h"
#include "state/panel_state.h"
#include "state/settings_state.h"

namespace sim {

void addSettingsRoutes(Router& router) {
    PanelState& state = router.state();

    router.add("POST", "api/client/servers/{server}/settings/rename", [&state](RouteContext& c) {
        // Copied first because rename works on the server in place. Each field is compared on its
        // own, so one request can write two entries, one, or none if it repeats the current
        // values.
        const QString oldName = c.server->name;
        const QString oldDescription = c.server->description;
        if (Result f = rename(*c.server, c.body)) {
            return failureResponse(*f);
        }
        if (c.server->name != oldName) {
            logActivity(state, c, "server:settings.rename",
                        {{"old", s8(oldName)}, {"new", s8(c.server->name)}});
        }
        if (c.server->description != oldDescription) {
            logActivity(state, c, "server:settings.description",
                        {{"old", s8(oldDescription)}, {"new", s8(c.server->description)}});
        }
        return SimResponse::empty(204);
    });
    router.add("POST", "api/client/servers/{server}/settings/reinstall", [&state](RouteContext& c) {
        if (auto f = reinstall(state, *c.server)) {
            return failureResponse(*f);
        }
        logActivity(state, c, "server:reinstall");
        return SimResponse::json(202, Json::array());
    });
}

} // namespace sim
