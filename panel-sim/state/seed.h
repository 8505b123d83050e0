#pragma once

// The demo data: a seed file (JSON) read into the state, and more servers made from the seeded
// ones for load tests.

#include "json_fields.h"

#include <QString>

namespace sim {

class PanelState;

// Throws std::runtime_error naming what is wrong when the file cannot be read.
Json readSeedFile(const QString& path);
// Replaces everything in `state` with the seed's contents; throws std::runtime_error on a seed
// that cannot be used.
void loadSeed(PanelState& state, const Json& seed);
// Adds `count` servers, modelled on the seeded ones in turn, to the owner of each model, or to
// the account `ownerId` when it is not 0.
void addServerCopies(PanelState& state, int count, qint64 ownerId = 0);

} // namespace sim
