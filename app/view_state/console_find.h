#pragma once

#include "view_state/console_state.h"

#include <QString>

#include <deque>
#include <optional>

// A stretch of one line: a find match.
struct ConsoleMatch {
    qint64 line = 0;
    qsizetype start = 0;
    qsizetype length = 0;
    friend bool operator==(const ConsoleMatch&, const ConsoleMatch&) = default;
};

// Find in the console's output: the query, its matches in the kept output and the match last
// stepped to. Matching ignores case, within a line. The matches are the first 2,000 of the kept
// output, in output order; new output is searched as it comes and matches that fall off the
// front go, so a find left open costs only what is new.
class ConsoleFind {
public:
    static constexpr size_t kMaxMatches = 2000;

    explicit ConsoleFind(const ConsoleState& state) : _state(state) {}

    const QString& query() const { return _query; }
    // Searches the kept output afresh; an empty query clears.
    void setQuery(const QString& query);
    void clear();
    // After the state changed.
    void update();
    // The first match after `from` (backwards: the last one ending before it), round the end
    // when there is none; it becomes the current match. The whole kept output is searched, not
    // only the first 2,000 matches.
    std::optional<ConsoleMatch> step(ConsolePosition from, bool backwards);
    const std::optional<ConsoleMatch>& current() const { return _current; }
    const std::deque<ConsoleMatch>& matches() const { return _matches; }

private:
    std::optional<ConsoleMatch> forward(ConsolePosition from) const;
    std::optional<ConsoleMatch> backward(ConsolePosition before) const;
    void searchNew();

    const ConsoleState& _state;
    QString _query;
    std::deque<ConsoleMatch> _matches;
    std::optional<ConsoleMatch> _current;
    ConsolePosition _searchFrom; // where the search for more matches goes on
};
