/*
 * Takes a snapshot of the running process from /proc and the C allocator. Memory and thread
 * figures come from key lookups in text files. Sockets need a join: the TCP tables are first
 * loaded into a hash keyed by inode, then each descriptor's link target supplies the inode to look
 * up. An unreadable source leaves its figures at zero instead of reporting an error.
 */
#include "process_figures.h"

#include <QDir>
#include <QFile>
#include <QHash>

#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace bench {
namespace {

struct TcpEnds {
    quint16 local = 0, remote = 0;
};

// Socket inode -> ports, from the kernel's table of this process's network namespace.
void readTcpTable(const char* path, QHash<quint64, TcpEnds>& out) {
    QFile file(QString::fromLatin1(path));
    if (!file.open(QIODevice::ReadOnly))
        return;
    file.readLine(); // the header
    while (!file.atEnd()) {
        const QByteArray line = file.readLine();
        // "  sl  local_address rem_address   st tx_queue:rx_queue tr:tm->when retrnsmt uid
        //  timeout inode"
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() < 10)
            continue;
        // The port is the hexadecimal part after the last colon: "0100007F:1F90" gives 0x1F90,
        // which is 8080.
        const auto port = [](const QByteArray& address) {
            const qsizetype colon = address.lastIndexOf(':');
            return quint16(address.mid(colon + 1).toUInt(nullptr, 16));
        };
        out.insert(f.at(9).toULongLong(), TcpEnds{port(f.at(1)), port(f.at(2))});
    }
}

// Returns the number after the first line starting with key, or 0 if the file or key is missing.
// atof skips the padding and stops at the unit, so "VmRSS:  2048 kB" gives 2048; the unitless
// thread count works too.
double statusKiB(const char* path, const char* key) {
    double value = 0;
    if (FILE* f = std::fopen(path, "r")) {
        char line[256];
        const size_t keyLength = std::strlen(key);
        while (std::fgets(line, sizeof line, f)) {
            if (std::strncmp(line, key, keyLength) == 0) {
                value = std::atof(line + keyLength);
                break;
            }
        }
        std::fclose(f);
    }
    return value;
}

} // namespace

ProcessFigures processFigures(const QSet<quint16>& peerPorts) {
    ProcessFigures out;
    out.rssMiB = statusKiB("/proc/self/status", "VmRSS:") / 1024.0;
    out.threads = int(statusKiB("/proc/self/status", "Threads:"));
    out.pssMiB = statusKiB("/proc/self/smaps_rollup", "Pss:") / 1024.0;
    out.heapMiB = double(mallinfo2().uordblks) / (1024.0 * 1024.0);

    QHash<quint64, TcpEnds> tcp;
    readTcpTable("/proc/self/net/tcp", tcp);
    readTcpTable("/proc/self/net/tcp6", tcp);
    const QDir fdDir(QStringLiteral("/proc/self/fd"));
    const QStringList fds = fdDir.entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System);
    for (const QString& fd : fds) {
        char target[128] = {};
        const QByteArray link = QByteArray("/proc/self/fd/") + fd.toLatin1();
        // readlink adds no terminator; the zeroed buffer and the byte held back supply it.
        const ssize_t n = readlink(link.constData(), target, sizeof target - 1);
        if (n <= 0)
            continue; // the directory's own descriptor, closed by now
        ++out.fds;
        if (std::strncmp(target, "socket:[", 8) != 0)
            continue;
        ++out.sockets;
        // Parsing stops at the closing bracket. Sockets outside the TCP tables, such as Unix ones,
        // count only as sockets.
        const auto it = tcp.constFind(std::strtoull(target + 8, nullptr, 10));
        if (it == tcp.cend())
            continue;
        // The near end is tested first, so a socket with both ports in the set counts once, as the
        // peer's.
        if (peerPorts.contains(it->local))
            ++out.tcpFromPeer;
        else if (peerPorts.contains(it->remote))
            ++out.tcpToPeer;
    }
    return out;
}

} // namespace bench
