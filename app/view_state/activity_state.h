#pragma once

// An activity log as a screen keeps it, without widgets: the pages read so far (newest first),
// the kind filtered by, which entries show their properties, and whether more can be read.
// Pages come back in any order and from an older filter: only the page asked for next, under the
// filter now chosen, is taken.

#include "core/activity.h"
#include "core/client.h"

#include <QSet>
#include <QString>

#include <optional>
#include <vector>

class ActivityState {
public:
    explicit ActivityState(std::vector<activity::Kind> kinds) : _kinds(std::move(kinds)) {}

    const std::vector<activity::Kind>& kinds() const { return _kinds; }
    int kind() const { return _kind; }
    const QString& filter() const;
    // Starts over under another kind; the serial moves on so that answers for the old one are
    // dropped.
    void setKind(int kind);
    quint64 serial() const { return _serial; }

    const std::vector<VantorActivity>& entries() const { return _entries; }
    // The page to ask for next, while there is one and no answer is awaited.
    std::optional<int> nextPage() const;
    // An answer is awaited for the page given.
    void asked(int page) { _asking = page; }
    bool loading() const { return _asking.has_value(); }
    // Takes `page` if it is the one asked for under `serial`; false when it was dropped.
    bool take(quint64 serial, ActivityPage page);
    // The ask failed: the same page can be asked again.
    void failed(quint64 serial);
    bool complete() const { return _read > 0 && _read >= _last; }

    bool expanded(int row) const {
        return !_expanded.isEmpty() && _expanded.contains(_entries[std::size_t(row)].id());
    }
    bool anyExpanded() const { return !_expanded.isEmpty(); }
    void toggle(int row);

    // "3 min ago · 203.0.113.9 · via API key"; the address left out when the panel hid it.
    static QString detailText(const VantorActivity& entry, const QDateTime& now);
    // The exact time in the user's zone ("18 Dec 2026 10:12:44").
    static QString exactTime(const VantorActivity& entry);

private:
    std::vector<activity::Kind> _kinds;
    int _kind = 0;
    quint64 _serial = 0;
    std::vector<VantorActivity> _entries;
    QSet<QString> _ids; // an entry a later page repeats (new ones pushed the pages on) shows once
    int _read = 0;      // pages taken
    int _last = 1;
    std::optional<int> _asking;
    QSet<QString> _expanded;
};
