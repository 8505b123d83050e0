#include "log_seam.h"

void LogSeam::shown(const QString& line) {
    _tail.push_back(line);
    while (qsizetype(_tail.size()) > _keep)
        _tail.pop_front();
}

void LogSeam::beginReplay() {
    // Lines held from an earlier replay that never ended are settled first.
    if (_matching)
        finish();
    _matching = !_tail.empty();
    _held.clear();
    _candidates.clear();
    _repeated = 0;
}

QStringList LogSeam::take(const QString& line) {
    if (!_matching) {
        shown(line);
        return {line};
    }
    const qsizetype j = _held.size(); // the line's place in the replay
    const qsizetype m = qsizetype(_tail.size());
    std::vector<qsizetype> alive;
    if (j == 0) {
        for (qsizetype p = 0; p < m; ++p)
            if (_tail[size_t(p)] == line)
                alive.push_back(p);
    } else {
        for (qsizetype p : _candidates)
            if (p + j < m && _tail[size_t(p + j)] == line)
                alive.push_back(p);
    }
    _held.append(line);
    _candidates.clear();
    // A start whose match reaches the tail's end is a complete repeat; the earliest such start
    // repeats the most. Starts still short of the end may yet repeat more.
    for (qsizetype p : alive) {
        if (p + j + 1 == m)
            _repeated = std::max(_repeated, j + 1);
        else
            _candidates.push_back(p);
    }
    if (_candidates.empty())
        return settle();
    return {};
}

QStringList LogSeam::finish() {
    if (!_matching)
        return {};
    return settle();
}

QStringList LogSeam::settle() {
    _matching = false;
    _candidates.clear();
    QStringList fresh = _held.mid(_repeated);
    _held.clear();
    _repeated = 0;
    for (const QString& line : fresh)
        shown(line);
    return fresh;
}
