#pragma once

#include <QtGlobal>

// Work that can wait for the next turn of the event loop (reading queued console messages, the
// console pane's catch-up) draws on one budget per turn, so that however much arrives at
// once, the turn together with a socket read and a paint stays inside one frame.
//
// The budget is for the thread's own event loop and renews when the loop turns (its dispatcher
// wakes or is about to wait). Should a loop never say so, it also renews once a turn has been
// running for longer than a frame, so that nothing waits for ever.
namespace turn_budget {

constexpr qint64 kPerTurnNs = 6'000'000;

// What this turn has left, in nanoseconds; 0 when it is spent.
qint64 remainingNs();
// Counts work done in this turn.
void spend(qint64 ns);
// Starts a new turn at once (tests).
void renew();

} // namespace turn_budget
