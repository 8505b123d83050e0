#pragma once

// The network resource: a server's allocations (address and port), one of them primary.

#include "failure.h"

#include <QString>

namespace sim {

class PanelState;
struct Server;

struct Allocation {
    qint64 id = 0;
    QString ip, alias, notes;
    int port = 0;
    bool primary = false;
};

// Makes the allocation primary; the SERVER_PORT variable follows it.
Result setPrimary(Server& s, qint64 allocationId, Allocation** changed);

// Where the panel may pick ports for servers that ask for one more: its host's setting, off on
// a fresh panel.
struct AutoAllocation {
    bool enabled = true;
    int rangeStart = 25500, rangeEnd = 25700;
};

// One more allocation on the primary's address: up to the server's allocation limit, the lowest
// port of the range that no server of the node holds.
Result createAllocation(PanelState& state, Server& s, Allocation** created);
// Notes of at most 255 characters; empty notes are kept as none.
Result setAllocationNotes(Server& s, qint64 allocationId, const QString& notes,
                          Allocation** changed);
// Gives the allocation back to the node (its notes go with it). Refused for the primary one, and
// for every one while the server has no allocation limit.
Result removeAllocation(Server& s, qint64 allocationId, Allocation* removed);

} // namespace sim
