#pragma once

// Where a replayed log meets what was already shown. After a reconnection the daemon replays
// its recent log ("send logs"), which mostly repeats lines that were shown before the drop. The
// seam keeps the last lines shown; while a replay comes in it holds the replayed lines back as
// long as they can still be a repeat of that tail, and lets through only what follows the
// longest repeat. Lines that cannot be told apart from a repeat (the tail's own end, repeated)
// count as repeats.

#include <QString>
#include <QStringList>

#include <deque>
#include <vector>

class LogSeam {
public:
    explicit LogSeam(int keep = 150) : _keep(keep) {}

    // Forgets the tail: the next replay is shown whole.
    void clear() {
        _tail.clear();
        _matching = false;
        _held.clear();
        _candidates.clear();
        _repeated = 0;
    }
    // A line shown outside a replay.
    void shown(const QString& line);
    // A replay starts: the lines given to take() are matched against the tail.
    void beginReplay();
    bool matching() const { return _matching; }
    // A line while matching: the lines to show now (none while they may still be repeats).
    QStringList take(const QString& line);
    // The replay is over (nothing more came for a while): what is still held and new.
    QStringList finish();

private:
    QStringList settle();

    int _keep;
    std::deque<QString> _tail;
    bool _matching = false;
    QStringList _held;
    std::vector<qsizetype> _candidates; // tail positions where the replay may have started
    qsizetype _repeated = 0;            // held lines known to repeat the tail
};
