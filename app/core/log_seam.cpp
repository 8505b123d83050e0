#include "log_seam.h"

#include <algorithm>
#include <utility>

void LogSeam::clear() {
    _tail.clear();
    _phase = Phase::Live;
    _early.clear();
    _copied = 0;
    _held.clear();
    _candidates.clear();
    _repeated = 0;
    _covering.clear();
}

void LogSeam::shown(const QString& line) {
    _tail.push_back(line);
    while (qsizetype(_tail.size()) > _keep)
        _tail.pop_front();
}

void LogSeam::beginReplay() {
    // The session ends an earlier replay (finish()) before it asks for another.
    _phase = Phase::Awaiting;
    _early.clear();
    _copied = 0;
    _held.clear();
    _candidates.clear();
    _repeated = 0;
}

void LogSeam::pass(const QString& line, QStringList& out) {
    if (!_covering.empty() && _covering.front() == line)
        _covering.pop_front();
    shown(line);
    out.append(line);
}

QStringList LogSeam::take(const QString& line) {
    QStringList out;
    switch (_phase) {
    case Phase::Live:
        pass(line, out);
        break;
    case Phase::Matching:
        match(line, _held.size(), out);
        break;
    case Phase::SelfMatching:
        if (_early.at(_copied) == line) {
            if (++_copied == _early.size())
                resolveEarly(out);
            break;
        }
        // The replay has ended: this line is live.
        resolveEarly(out);
        pass(line, out);
        break;
    case Phase::Awaiting: {
        bool inTail = false;
        for (const QString& t : _tail)
            if ((inTail = t == line))
                break;
        if (inTail) {
            _phase = Phase::Matching;
            _covering.assign(_early.cbegin(), _early.cend());
            _early.clear();
            match(line, 0, out);
        } else if (!_early.isEmpty() && _early.front() == line) {
            _phase = Phase::SelfMatching;
            _copied = 1;
            if (_copied == _early.size())
                resolveEarly(out);
        } else {
            _early.append(line);
            // A replay that had started among these would have come round to the first of them
            // by now: there were no early lines, and no overlap.
            if (_early.size() > kReplayLines)
                flushEarly(out);
        }
        break;
    }
    }
    return out;
}

void LogSeam::match(const QString& line, qsizetype j, QStringList& out) {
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
        settle(out);
}

void LogSeam::settle(QStringList& out) {
    _phase = Phase::Live;
    _candidates.clear();
    const QStringList fresh = _held.mid(_repeated);
    _held.clear();
    _repeated = 0;
    for (const QString& line : fresh)
        pass(line, out);
}

void LogSeam::resolveEarly(QStringList& out) {
    // _early holds the early lines, then the replay's older lines; the replay ended with copies
    // of the first _copied of them. In the daemon's order: the older lines, then those.
    _phase = Phase::Live;
    const QStringList early = std::exchange(_early, {});
    const qsizetype copied = std::exchange(_copied, 0);
    for (qsizetype i = copied; i < early.size(); ++i)
        pass(early.at(i), out);
    for (qsizetype i = 0; i < copied; ++i)
        pass(early.at(i), out);
}

void LogSeam::flushEarly(QStringList& out) {
    _phase = Phase::Live;
    const QStringList early = std::exchange(_early, {});
    for (const QString& line : early)
        pass(line, out);
}

QStringList LogSeam::finish() {
    QStringList out;
    switch (_phase) {
    case Phase::Awaiting:
        flushEarly(out);
        break;
    case Phase::SelfMatching:
        resolveEarly(out);
        break;
    case Phase::Matching:
        settle(out);
        break;
    case Phase::Live:
        break;
    }
    // Early lines whose copies never came (the replay was cut off): shown late rather than lost.
    while (!_covering.empty()) {
        const QString line = _covering.front();
        _covering.pop_front();
        pass(line, out);
    }
    return out;
}
