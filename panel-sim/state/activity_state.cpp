/*
 * Numbers and stores entries; clearing doesn't restart the numbering, and a returned reference
 * holds only until the next add or clear.
 */
#include "activity_state.h"

#include <QCryptographicHash>

namespace sim {

ActivityEntry& ActivityLog::add(ActivityEntry entry) {
    entry.seq = _next++;
    entry.id = QString::fromLatin1(
        QCryptographicHash::hash(QByteArray::number(entry.seq) + entry.event.toUtf8(),
                                 QCryptographicHash::Sha1)
            .toHex());
    _entries.push_back(std::move(entry));
    return _entries.back();
}

} // namespace sim
