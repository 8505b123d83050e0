/*
 * Searches the kept console lines in two separate ways. searchNew() gathers a capped list of
 * matches and remembers in `_searchFrom` where to go on, so update() has to run after output is
 * appended to keep that list in step. step() ignores the list and scans the lines themselves from
 * a given position, so it also reaches matches beyond the cap. Both address lines by their number
 * in the whole output, which stays the same when older lines are dropped.
 */
#include "view_state/console_find.h"

#include <algorithm>

void ConsoleFind::setQuery(const QString& query) {
    // Resets `_searchFrom` as well; otherwise the new query would be looked for only in lines the
    // old one had not reached.
    clear();
    _query = query;
    if (!_query.isEmpty())
        searchNew();
}

void ConsoleFind::clear() {
    _query.clear();
    _matches.clear();
    _current.reset();
    _searchFrom = {};
}

void ConsoleFind::update() {
    // The current match goes once its line is dropped, since ConsoleState::line() must not be
    // asked for a number before begin().
    if (_current && _current->line < _state.begin())
        _current.reset();
    if (!_query.isEmpty())
        searchNew();
}

std::optional<ConsoleMatch> ConsoleFind::forward(ConsolePosition from) const {
    for (qint64 line = std::max(from.line, _state.begin()); line < _state.end(); ++line) {
        const QString& t = _state.line(line).text;
        const qsizetype i =
            t.indexOf(_query, line == from.line ? from.column : 0, Qt::CaseInsensitive);
        if (i >= 0)
            return ConsoleMatch{line, i, _query.size()};
    }
    return std::nullopt;
}

std::optional<ConsoleMatch> ConsoleFind::backward(ConsolePosition before) const {
    for (qint64 line = std::min(before.line, _state.end() - 1); line >= _state.begin(); --line) {
        const QString& t = _state.line(line).text;
        // The highest start at which a match still ends by `before`: with column 10 and a query of
        // 3 characters it is 7. Lines other than the starting one are searched from their end.
        const qsizetype limit = (line == before.line ? before.column : t.size()) - _query.size();
        // lastIndexOf() reads a negative start as counted from the end of the text, so without
        // this skip it could return a match past `before`.
        if (limit < 0)
            continue;
        const qsizetype i = t.lastIndexOf(_query, limit, Qt::CaseInsensitive);
        if (i >= 0)
            return ConsoleMatch{line, i, _query.size()};
    }
    return std::nullopt;
}

std::optional<ConsoleMatch> ConsoleFind::step(ConsolePosition from, bool backwards) {
    if (_query.isEmpty())
        return std::nullopt;
    std::optional<ConsoleMatch> match = backwards ? backward(from) : forward(from);
    // The second pass covers the whole output, starting line included, so a lone match is found
    // again. {end(), 0} lies one past the last line, which makes backward() search the last line
    // in full.
    if (!match) // round the end
        match = backwards ? backward({_state.end(), 0}) : forward({_state.begin(), 0});
    _current = match;
    return match;
}

// Only the output after the last search is searched: new lines as they come, or, once the
// matches are full and the first ones fall off the front, the lines after the last match.
void ConsoleFind::searchNew() {
    const qint64 begin = _state.begin(), end = _state.end();
    while (!_matches.empty() && _matches.front().line < begin)
        _matches.pop_front();
    if (_matches.size() >= kMaxMatches)
        return;
    // Lines can be dropped before they were ever searched, so the start is moved up to the first
    // one still kept.
    const ConsolePosition from = std::max(_searchFrom, ConsolePosition{begin, 0});
    for (qint64 line = from.line; line < end && _matches.size() < kMaxMatches; ++line) {
        const QString& t = _state.line(line).text;
        qsizetype i = t.indexOf(_query, line == from.line ? from.column : 0, Qt::CaseInsensitive);
        // Goes on after the whole match, so matches do not overlap: "aa" in "aaaa" is found at 0
        // and 2, not at 1.
        for (; i >= 0; i = t.indexOf(_query, i + _query.size(), Qt::CaseInsensitive)) {
            _matches.push_back({line, i, _query.size()});
            if (_matches.size() >= kMaxMatches)
                break;
        }
    }
    _searchFrom =
        _matches.size() < kMaxMatches
            ? ConsolePosition{end, 0}
            : ConsolePosition{_matches.back().line, _matches.back().start + _matches.back().length};
}
