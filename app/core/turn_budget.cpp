/*
 * Keeps a per-thread sum of the nanoseconds spent in the current turn and answers how much of
 * kPerTurnNs is left. Asking for the rest also hooks the sum to the thread's event dispatcher,
 * whose signals reset it.
 */
#include "core/turn_budget.h"

#include <QAbstractEventDispatcher>
#include <QElapsedTimer>
#include <QObject>

#include <algorithm>

namespace turn_budget {
namespace {

constexpr qint64 kStaleNs = 16'000'000;

struct State {
    qint64 spent = 0;
    QElapsedTimer since; // the first spending of this turn
    QAbstractEventDispatcher* watched = nullptr;
};

State& state() {
    thread_local State s;
    return s;
}

void watchLoop(State& s) {
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    // A thread may have no dispatcher yet, so each call tries again; the comparison keeps one
    // dispatcher from being connected twice.
    if (!dispatcher || dispatcher == s.watched)
        return;
    s.watched = dispatcher;
    QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, dispatcher, &renew);
    QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, dispatcher, &renew);
    QObject::connect(dispatcher, &QObject::destroyed, dispatcher,
                     [] { state().watched = nullptr; });
}

void renewIfStale(State& s) {
    if (s.since.isValid() && s.since.nsecsElapsed() > kStaleNs) {
        s.spent = 0;
        s.since.invalidate();
    }
}

} // namespace

qint64 remainingNs() {
    State& s = state();
    watchLoop(s);
    renewIfStale(s);
    // The last piece of work may overshoot: 7'000'000 spent gives 0, not -1'000'000.
    return std::max<qint64>(0, kPerTurnNs - s.spent);
}

void spend(qint64 ns) {
    State& s = state();
    renewIfStale(s);
    if (!s.since.isValid())
        s.since.start();
    s.spent += ns;
}

void renew() {
    State& s = state();
    s.spent = 0;
    s.since.invalidate();
}

} // namespace turn_budget
