/*
 * Shows a server's startup settings and changes its image and variables. The changes go through
 * state functions that work on the server in place, so each handler saves the old value first for
 * the activity entry. Command lines in the answers are computed after a change and reflect it.
 */
#include "resource_routes.h"

#include "router.h"
#include "state/panel_state.h"

namespace sim {

Json variableJson(const Variable& v) {
    // "server_value" is null when the server has no value of its own, which is distinct from an
    // empty string.
    return record("egg_variable",
                  {{"name", s8(v.def.name)},
                   {"description", s8(v.def.description)},
                   {"env_variable", s8(v.def.env)},
                   {"default_value", s8(v.def.defaultValue)},
                   {"server_value", v.serverValue ? Json(s8(*v.serverValue)) : Json(nullptr)},
                   {"is_editable", v.def.editable},
                   {"rules", s8(v.def.rules)}});
}

void addStartupRoutes(Router& router) {
    PanelState& state = router.state();
    router.add("GET", "api/client/servers/{server}/startup", [&router](RouteContext& c) {
        const auto& vars = c.server->variables;
        Json answer = router.whole(c, int(vars.size()),
                                   [&](int i) { return variableJson(vars[std::size_t(i)]); });
        // The list answer already carries pagination in "meta", so keys are added to it one by
        // one; assigning a whole object would drop the pagination.
        answer["meta"]["startup_command"] = s8(invocation(*c.server));
        Json images = Json::object();
        for (const auto& [label, image] : c.server->profile->dockerImages) {
            images[s8(label)] = s8(image);
        }
        answer["meta"]["docker_images"] = std::move(images);
        answer["meta"]["raw_startup_command"] = s8(c.server->profile->startup);
        return SimResponse::json(200, answer);
    });
    router.add("PUT", "api/client/servers/{server}/settings/docker-image",
               [&state](RouteContext& c) {
                   const QString before = c.server->image;
                   if (Result f = setDockerImage(*c.server, c.field("docker_image"))) {
                       return failureResponse(*f);
                   }
                   logActivity(state, c, "server:startup.image",
                               {{"old", s8(before)}, {"new", s8(c.server->image)}});
                   return SimResponse::empty(204);
               });
    router.add("PUT", "api/client/servers/{server}/startup/variable", [&state](RouteContext& c) {
        Variable* changed = nullptr;
        // Stays empty both for an unknown key and for a variable without a value. Reporting a bad
        // key is left to setVariable below.
        std::optional<QString> before;
        if (const Variable* v = c.server->variable(c.field("key"))) {
            before = v->serverValue;
        }
        if (auto f = setVariable(*c.server, c.field("key"), c.field("value"), &changed)) {
            return failureResponse(*f);
        }
        // Saving the value already held logs nothing. Unset and empty differ, so going from no
        // value to "" is logged, with "old" as null.
        if (before != changed->serverValue) {
            logActivity(
                state, c, "server:startup.edit",
                {{"variable", s8(changed->def.env)},
                 {"old", before ? Json(s8(*before)) : Json(nullptr)},
                 {"new", changed->serverValue ? Json(s8(*changed->serverValue)) : Json(nullptr)}});
        }
        Json answer = variableJson(*changed);
        answer["meta"] = {{"startup_command", s8(invocation(*c.server))},
                          {"raw_startup_command", s8(c.server->profile->startup)}};
        return SimResponse::json(200, answer);
    });
}

} // namespace sim
