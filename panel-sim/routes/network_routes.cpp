#include "resource_routes.h"

#include "router.h"
#include "state/panel_state.h"

namespace sim {

Json allocationJson(const Allocation& a) {
    return record("allocation", {{"id", a.id},
                                 {"ip", s8(a.ip)},
                                 {"ip_alias", nullable(a.alias)},
                                 {"port", a.port},
                                 {"notes", nullable(a.notes)},
                                 {"is_default", a.primary}});
}

void addNetworkRoutes(Router& router) {
    PanelState& state = router.state();
    router.add("GET", "api/client/servers/{server}/network/allocations",
               [&router](RouteContext& c) {
                   const auto& list = c.server->allocations;
                   return SimResponse::json(200, router.whole(c, int(list.size()), [&](int i) {
                       return allocationJson(list[std::size_t(i)]);
                   }));
               });
    router.add("POST", "api/client/servers/{server}/network/allocations/{allocation}/primary",
               [&state](RouteContext& c) {
                   bool ok = false;
                   const qint64 id = c.param("allocation").toLongLong(&ok);
                   if (!ok) {
                       return failureResponse(Failure::notFound());
                   }
                   Allocation* changed = nullptr;
                   if (auto f = setPrimary(*c.server, id, &changed)) {
                       return failureResponse(*f);
                   }
                   logActivity(state, c, "server:allocation.primary",
                               {{"allocation", s8(changed->ip + QLatin1Char(':') +
                                                  QString::number(changed->port))}});
                   return SimResponse::json(200, allocationJson(*changed));
               });
}

} // namespace sim
