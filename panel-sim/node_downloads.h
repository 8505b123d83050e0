#pragma once

// The node daemon's HTTP side as far as downloads go: "GET /download/backup?token=…" serves a
// completed backup's archive to whoever holds a link the panel signed, without any session.

#include "http_message.h"

namespace sim {

class PanelState;

SimResponse serveNodeRequest(PanelState& state, const SimRequest& request);

} // namespace sim
