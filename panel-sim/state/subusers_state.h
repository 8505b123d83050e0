#pragma once

// The people a server is shared with: added by e-mail (an unknown address gets a new account),
// permission lists cleaned and stored as the panel does, and the limits on subusers who manage
// other subusers.

#include "failure.h"

namespace sim {

class PanelState;
struct Account;
struct Server;
struct Subuser;

// The list as the panel keeps it: "permissions" a non-empty list of texts (else 422), unknown
// names dropped, websocket.connect added, the first of each duplicate kept where it stood.
Result readPermissions(const Json& body, QStringList* permissions, QList<int>* positions);
// An actor that is not the owner may grant only what it holds itself (403).
Result mayGrant(const Server& s, const Account& actor, const QStringList& permissions);
// The actor's way to another subuser of the server: its own entry is refused (403), an unknown
// one is 404.
Result findSubuser(PanelState& state, Server& s, const Account& actor, const QString& uuid,
                   Subuser** found);

Result addSubuser(PanelState& state, Server& s, const Account& actor, const Json& body,
                  Subuser** created);
Result updateSubuser(const Server& s, const Account& actor, Subuser& target, const Json& body);
void removeSubuser(Server& s, qint64 accountId);

Json subuserJson(const PanelState& state, const Subuser& u);
// A stored list: an array, or an object keyed by position when it has gaps.
Json permissionsJson(const QStringList& permissions, const QList<int>& positions);

} // namespace sim
