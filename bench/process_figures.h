#pragma once

// What the process holds, read from /proc: memory, file descriptors, sockets and threads. For
// benchmarks that run long and must show that nothing grows.

#include <QSet>

#include <cstdint>

namespace bench {

struct ProcessFigures {
    double rssMiB = 0;
    double pssMiB = 0;
    double heapMiB = 0; // allocated from the heap, without the allocator's retained free pages
    int fds = 0;
    int sockets = 0;     // descriptors that are sockets, of any kind
    int tcpToPeer = 0;   // TCP sockets whose far end is one of the given ports (the client's)
    int tcpFromPeer = 0; // TCP sockets whose near end is one of the given ports (the peer's)
    int threads = 0;
};

// `peerPorts`: the ports the peer in this process listens on, to tell its sockets from ours.
ProcessFigures processFigures(const QSet<quint16>& peerPorts = {});

} // namespace bench
