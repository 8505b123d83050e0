/*
 * Serves a server's network allocations: list, add, change notes, make primary and remove.
 * Router::handle runs these handlers only after it has matched the path, resolved `c.server` and
 * passed the permission check, so they dereference `c.server` without testing it. A handler that
 * changes something parses the id where the path has one, calls a state function that gives back a
 * failure or nothing, logs the activity and then answers. A failure returns before the log line,
 * so a refused change leaves no entry from here.
 */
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

namespace {

// toLongLong clears `ok` for text that is not a number or does not fit 64 bits: "12" gives 12,
// "abc" gives nothing, which callers answer with a 404. Zero and negative numbers pass and are
// left to the state functions.
std::optional<qint64> allocationId(const RouteContext& c) {
    bool ok = false;
    const qint64 id = c.param("allocation").toLongLong(&ok);
    return ok ? std::optional<qint64>(id) : std::nullopt;
}

std::string where(const Allocation& a) {
    return s8(a.ip + QLatin1Char(':') + QString::number(a.port));
}

} // namespace

void addNetworkRoutes(Router& router) {
    // The handlers hold this by reference and the router keeps them, so the panel state must
    // outlive the router's last request.
    PanelState& state = router.state();
    router.add(
        "POST", "api/client/servers/{server}/network/allocations", [&state](RouteContext& c) {
            Allocation* created = nullptr;
            if (auto f = createAllocation(state, *c.server, &created)) {
                return failureResponse(*f);
            }
            logActivity(state, c, "server:allocation.create", {{"allocation", where(*created)}});
            return SimResponse::json(200, allocationJson(*created));
        });
    router.add("POST", "api/client/servers/{server}/network/allocations/{allocation}",
               [&state](RouteContext& c) {
                   const std::optional<qint64> id = allocationId(c);
                   if (!id) {
                       return failureResponse(Failure::notFound());
                   }
                   Allocation* changed = nullptr;
                   QString before;
                   // The old notes are copied before setAllocationNotes replaces them, because the
                   // log entry needs both texts. An id that matches no allocation leaves `before`
                   // null.
                   for (const Allocation& a : c.server->allocations) {
                       if (a.id == *id) {
                           before = a.notes;
                       }
                   }
                   if (auto f = setAllocationNotes(*c.server, *id, c.field("notes"), &changed)) {
                       return failureResponse(*f);
                   }
                   logActivity(state, c, "server:allocation.notes",
                               {{"allocation", where(*changed)},
                                {"old", nullable(before)},
                                {"new", nullable(changed->notes)}});
                   return SimResponse::json(200, allocationJson(*changed));
               });
    router.add(
        "DELETE", "api/client/servers/{server}/network/allocations/{allocation}",
        [&state](RouteContext& c) {
            const std::optional<qint64> id = allocationId(c);
            if (!id) {
                return failureResponse(Failure::notFound());
            }
            // A value, not a pointer as in the other handlers: the log line still needs the ip and
            // port once the entry has left the server's list.
            Allocation removed;
            if (auto f = removeAllocation(*c.server, *id, &removed)) {
                return failureResponse(*f);
            }
            logActivity(state, c, "server:allocation.delete", {{"allocation", where(removed)}});
            return SimResponse::empty(204);
        });
    router.add("GET", "api/client/servers/{server}/network/allocations",
               [&router](RouteContext& c) {
                   const auto& list = c.server->allocations;
                   return SimResponse::json(200, router.whole(c, int(list.size()), [&](int i) {
                       return allocationJson(list[std::size_t(i)]);
                   }));
               });
    // This pattern has one segment more than the notes route, and the router compares segment
    // counts first, so neither can catch the other's requests.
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
