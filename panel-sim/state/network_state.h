#pragma once

// The network resource: a server's allocations (address and port), one of them primary.

#include "failure.h"

#include <QString>

namespace sim {

struct Server;

struct Allocation {
    qint64 id = 0;
    QString ip, alias, notes;
    int port = 0;
    bool primary = false;
};

// Makes the allocation primary; the SERVER_PORT variable follows it.
Result setPrimary(Server& s, qint64 allocationId, Allocation** changed);

} // namespace sim
