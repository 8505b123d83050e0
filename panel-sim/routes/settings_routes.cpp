#include "resource_routes.h"

#include "router.h"
#include "state/panel_state.h"
#include "state/settings_state.h"

namespace sim {

void addSettingsRoutes(Router& router) {
    PanelState& state = router.state();

    router.add("POST", "api/client/servers/{server}/settings/rename",
               [](RouteContext& c) { return noContent(rename(*c.server, c.body)); });
    router.add("POST", "api/client/servers/{server}/settings/reinstall", [&state](RouteContext& c) {
        if (auto f = reinstall(state, *c.server)) {
            return failureResponse(*f);
        }
        return SimResponse::json(202, Json::array());
    });
}

} // namespace sim
