#include "network_state.h"

#include "servers_state.h"

namespace sim {

Result setPrimary(Server& s, qint64 allocationId, Allocation** changed) {
    Allocation* target = nullptr;
    for (Allocation& a : s.allocations) {
        if (a.id == allocationId) {
            target = &a;
        }
    }
    if (!target) {
        return Failure::notFound();
    }
    for (Allocation& a : s.allocations) {
        a.primary = &a == target;
    }
    if (Variable* port = s.variable(QStringLiteral("SERVER_PORT"))) {
        port->serverValue = QString::number(target->port);
    }
    if (changed) {
        *changed = target;
    }
    return std::nullopt;
}

} // namespace sim
