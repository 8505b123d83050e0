#pragma once

// The activity log: one entry per thing done on a server or an account, with who did it, from
// where, and through which door (a session or an API key). The routes page and filter it.

#include "json_fields.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

namespace sim {

struct Account;
struct Server;

struct ActivityEntry {
    qint64 seq = 0; // the database's own order, oldest first
    QString id;     // 40 hex, opaque
    QString event;
    std::optional<qint64> actorId;   // none: the node or the panel itself
    QString serverUuid;              // the server it is about; empty for the account's log
    std::optional<qint64> accountId; // the account it is about (sign-ins, keys, password)
    bool viaKey = false;
    QString ip;
    Json properties = Json::object();
    QDateTime at;
};

class ActivityLog {
public:
    ActivityEntry& add(ActivityEntry entry);
    const std::vector<ActivityEntry>& entries() const { return _entries; }
    void clear() { _entries.clear(); }

private:
    std::vector<ActivityEntry> _entries;
    qint64 _next = 1;
};

// The address every request here comes from.
inline QString localAddress() {
    return QStringLiteral("127.0.0.1");
}

} // namespace sim
