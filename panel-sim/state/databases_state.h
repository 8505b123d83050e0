#pragma once

// The databases resource: a server's databases on its node's database host.

#include "failure.h"

#include <QString>

namespace sim {

class PanelState;
struct Server;

struct Database {
    QString id, name, username, password, remote = QStringLiteral("%");
    int maxConnections = 0;
};

// `name` gets the server's prefix ("s<internal id>_"); the panel makes up the user and password.
Result createDatabase(PanelState& state, Server& s, const QString& name, const QString& remote,
                      Database** created);
Result deleteDatabase(Server& s, const QString& id);
// A new password of the panel's making (24 characters).
Result rotateDatabasePassword(PanelState& state, Server& s, const QString& id, Database** changed);

} // namespace sim
