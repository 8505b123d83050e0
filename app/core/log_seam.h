#pragma once

// Where a replayed log meets the live output. Each time a socket is accepted the daemon starts
// sending live output at once and replays its recent log ("send logs", up to 150 lines) when it
// reads our request, a round trip later. So what comes after an acceptance is: live lines from
// that round trip (the early lines), then the replay, which ends with copies of those same early
// lines, then live output again. And after a reconnection the replay mostly repeats lines shown
// before the drop.
//
// The seam keeps the last lines shown. From beginReplay() on it holds what comes until it can
// place it:
// - a line found in the tail starts the replay; the replayed lines are held while they can still
//   repeat the tail, and only what follows the longest repeat is shown. The early lines are not
//   shown themselves: their copies at the end of the replay are, in their place;
// - with no overlap (nothing shown yet, or more lines missed than the daemon replays) the replay
//   is found by the early lines coming round again; the lines between are the older part of the
//   replay and go first;
// - else the held lines go out in order when the session says the replay is over (finish(): a
//   moment after the acceptance, or once nothing has come for a moment) or once more lines have
//   come than a replay holds.
// Lines that cannot be told apart from a repeat (the tail's own end, repeated) count as repeats.

#include <QString>
#include <QStringList>

#include <deque>
#include <vector>

class LogSeam {
public:
    static constexpr int kReplayLines = 150; // the most the daemon replays

    explicit LogSeam(int keep = kReplayLines) : _keep(keep) {}

    // Forgets the tail and anything held: the next replay is shown whole.
    void clear();
    // A line shown (also in the tests' set-up).
    void shown(const QString& line);
    // A replay was asked for: lines are held from now until it is placed.
    void beginReplay();
    // Lines are being held; finish() releases them.
    bool holding() const { return _phase != Phase::Live; }
    // The replay has not been recognised yet.
    bool awaiting() const { return _phase == Phase::Awaiting; }
    // Nothing is held or owed: a line may be shown as it is (after shown()).
    bool passesStraight() const { return _phase == Phase::Live && _covering.empty(); }
    // The next line, whatever the phase: the lines to show now, in order.
    QStringList take(const QString& line);
    // Nothing more came for a while: what is still held, in order.
    QStringList finish();

private:
    enum class Phase {
        Live,         // lines pass
        Awaiting,     // the replay has not been recognised yet; lines go to _early
        SelfMatching, // the replay is repeating the early lines
        Matching,     // the replay is repeating the tail
    };

    void pass(const QString& line, QStringList& out);
    void match(const QString& line, qsizetype j, QStringList& out);
    void settle(QStringList& out);
    void resolveEarly(QStringList& out);
    void flushEarly(QStringList& out);

    int _keep;
    Phase _phase = Phase::Live;
    std::deque<QString> _tail;
    // Awaiting, SelfMatching: lines held before the replay could be placed.
    QStringList _early;
    qsizetype _copied = 0; // SelfMatching: how many of _early the replay has repeated
    // Matching: replayed lines held while they may repeat the tail.
    QStringList _held;
    std::vector<qsizetype> _candidates; // tail positions where the replay may have started
    qsizetype _repeated = 0;            // held lines known to repeat the tail
    // Early lines not shown whose copies the rest of the replay still owes.
    std::deque<QString> _covering;
};
