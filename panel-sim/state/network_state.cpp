/*
 * Changes a server's list of allocations: which one is primary, adding one, its notes and its
 * removal. The checks come before the first change, so a refusal leaves the server untouched. The
 * optional out pointers of the first three operations point into the server's own list, while
 * removal hands back a copy.
 */
#include "network_state.h"

#include "panel_state.h"
#include "servers_state.h"
#include "validation.h"

#include <algorithm>

namespace sim {

Result setPrimary(Server& s, qint64 allocationId, Allocation** changed) {
    Allocation* target = nullptr;
    for (Allocation& a : s.allocations) {
        if (a.id == allocationId) {
            target = &a;
        }
    }
    // The target is looked up before any flag changes, so an unknown id does not leave the server
    // without a primary.
    if (!target) {
        return Failure::notFound();
    }
    for (Allocation& a : s.allocations) {
        // Setting the flag on every entry, not just the target, clears the old primary and leaves
        // exactly one.
        a.primary = &a == target;
    }
    // A server without this variable is fine; it just has nothing to update.
    if (Variable* port = s.variable(QStringLiteral("SERVER_PORT"))) {
        port->serverValue = QString::number(target->port);
    }
    if (changed) {
        *changed = target;
    }
    return std::nullopt;
}

} // namespace sim

namespace sim {

namespace {

Allocation* findAllocation(Server& s, qint64 id) {
    const auto it = std::find_if(s.allocations.begin(), s.allocations.end(),
                                 [id](const Allocation& a) { return a.id == id; });
    return it == s.allocations.end() ? nullptr : &*it;
}

} // namespace

Result createAllocation(PanelState& state, Server& s, Allocation** created) {
    if (int(s.allocations.size()) >= s.allocationLimit) {
        return Failure::display(QStringLiteral(
            "Cannot assign additional allocations to this server: limit has been reached."));
    }
    const AutoAllocation& range = state.autoAllocation();
    if (!range.enabled) {
        return Failure::display(
            QStringLiteral("Server auto-allocation is not enabled for this instance."));
    }
    const Allocation* primary = s.primary();
    // Without a primary, the address of the server's node is used.
    const QString ip = primary ? primary->ip : state.node(s.node).ip;
    // Both ends of the range count. With 25500 and 25501 held on this address, the first free port
    // is 25502.
    for (int port = range.rangeStart; port <= range.rangeEnd; ++port) {
        bool taken = false;
        for (const auto& other : state.servers()) {
            // Servers on other nodes are skipped, since they may use the same address and port
            // without a clash.
            if (other->node != s.node) {
                continue;
            }
            for (const Allocation& a : other->allocations) {
                taken = taken || (a.ip == ip && a.port == port);
            }
        }
        if (taken) {
            continue;
        }
        Allocation a;
        // The id is taken only once a port is found, so a refused request uses none up. The new
        // entry is not primary, even when it is the server's first.
        a.id = state.ids().allocations.take();
        a.ip = ip;
        a.port = port;
        s.allocations.push_back(a);
        // The pointer must be to the stored element, as the local `a` ends with this block.
        if (created) {
            *created = &s.allocations.back();
        }
        return std::nullopt;
    }
    return Failure::display(
        QStringLiteral("Cannot assign additional allocation: no more space available on node."));
}

Result setAllocationNotes(Server& s, qint64 allocationId, const QString& notes,
                          Allocation** changed) {
    Allocation* a = findAllocation(s, allocationId);
    if (!a) {
        return Failure::notFound();
    }
    // A returned message means that a rule is broken; the old notes then stay.
    if (auto msg = checkRules(QStringLiteral("notes"), notes, QStringLiteral("nullable|max:255"))) {
        return Failure::listedInvalid(QStringLiteral("notes"), QStringLiteral("max"), *msg);
    }
    a->notes = notes;
    if (changed) {
        *changed = a;
    }
    return std::nullopt;
}

Result removeAllocation(Server& s, qint64 allocationId, Allocation* removed) {
    Allocation* a = findAllocation(s, allocationId);
    if (!a) {
        return Failure::notFound();
    }
    // Tested before the primary check, so without a limit this is the answer for the primary too.
    if (s.allocationLimit <= 0) {
        return Failure::display(QStringLiteral(
            "You cannot delete allocations for this server: no allocation limit is set."));
    }
    if (a->primary) {
        return Failure::display(
            QStringLiteral("You cannot delete the primary allocation for this server."));
    }
    // Copied before the removal, because `a` points at the entry that is about to go.
    if (removed) {
        *removed = *a;
    }
    return removeOne(s.allocations,
                     [allocationId](const Allocation& x) { return x.id == allocationId; });
}

} // namespace sim
