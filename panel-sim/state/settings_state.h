#pragma once

// The settings resource: a server's name and description, and reinstalling it (the installer's
// output over time, then the installed files back and the server free again).

#include "failure.h"

namespace sim {

class PanelState;
struct Server;

Result rename(Server& s, const Json& body);
Result reinstall(PanelState& state, Server& s);

} // namespace sim
