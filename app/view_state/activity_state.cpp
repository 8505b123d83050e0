/*
 * Collects a paged log into one list and turns away answers that no longer belong to it. A caller
 * reads nextPage(), notes the request with asked(), then hands the answer to take() or failed()
 * with the serial it asked under. Those two act only on the current serial, which setKind() raises
 * as it empties the list.
 */
#include "view_state/activity_state.h"

#include "core/text.h"

#include <QLocale>

const QString& ActivityState::filter() const {
    static const QString none;
    if (_kind < 0 || std::size_t(_kind) >= _kinds.size())
        return none;
    return _kinds[std::size_t(_kind)].filter;
}

void ActivityState::setKind(int kind) {
    _kind = kind;
    ++_serial;
    _entries.clear();
    _ids.clear();
    _expanded.clear();
    _read = 0;
    _last = 1;
    _asking.reset();
}

std::optional<int> ActivityState::nextPage() const {
    if (_asking || complete())
        return std::nullopt;
    // After setKind() this gives page 1, because complete() also needs `_read` above 0.
    return _read + 1;
}

bool ActivityState::take(quint64 serial, ActivityPage page) {
    if (serial != _serial || !_asking || page.page != *_asking)
        return false;
    _asking.reset();
    _read = page.page;
    // A last page reported below the page just taken is raised to it: page 1 of 0 gives 1, so an
    // empty log still counts as complete.
    _last = std::max(page.lastPage, page.page);
    for (VantorActivity& entry : page.entries) {
        // Entries without an id cannot be told apart, so none is dropped as a repeat. The id is
        // stored before the entry is moved from.
        if (entry.id().isEmpty() || !_ids.contains(entry.id())) {
            _ids.insert(entry.id());
            _entries.push_back(std::move(entry));
        }
    }
    return true;
}

void ActivityState::failed(quint64 serial) {
    if (serial == _serial)
        _asking.reset();
}

void ActivityState::toggle(int row) {
    if (row < 0 || std::size_t(row) >= _entries.size())
        return;
    const QString& id = _entries[std::size_t(row)].id();
    // remove() tells whether the id was there, so one lookup decides between closing and opening
    // the row.
    if (!_expanded.remove(id))
        _expanded.insert(id);
}

QString ActivityState::detailText(const VantorActivity& entry, const QDateTime& now) {
    QStringList parts{activity::ageText(entry.timestamp(), now)};
    if (!entry.ip().isEmpty())
        parts << outsideLine(entry.ip());
    if (entry.viaApiKey())
        parts << QStringLiteral("via API key");
    return parts.join(QStringLiteral(" \u00B7 "));
}

QString ActivityState::exactTime(const VantorActivity& entry) {
    if (!entry.timestamp().isValid())
        return QStringLiteral("Time not known");
    // The C locale keeps the month names English whatever the system language.
    return QLocale::c().toString(entry.timestamp().toLocalTime(),
                                 QStringLiteral("d MMM yyyy HH:mm:ss"));
}
