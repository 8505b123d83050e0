/*
 * Words the watch's notices and keeps them in a bounded list, newest first. A notice is worded
 * once, when added, and its title and text are stored. Changes that can move the unread count run
 * recount before changed(), so a slot reads a count that matches the list. Pointers and references
 * handed out point into the deque and end with their entry, when it is trimmed or the list is
 * cleared.
 */
#include "notice_list.h"

namespace {

// What the daemon said beyond "it crashed", in one sentence each.
QString exitDetails(const ServerExit& exit) {
    QStringList parts;
    // The flag is tested for presence, then for its value, so an absent one and a false one read
    // alike. Exit code 137 with the flag set gives "Exit code 137, out of memory."
    if (exit.exitCode && exit.outOfMemory && *exit.outOfMemory)
        parts << QStringLiteral("Exit code %1, out of memory.").arg(*exit.exitCode);
    else if (exit.exitCode)
        parts << QStringLiteral("Exit code %1.").arg(*exit.exitCode);
    else if (exit.outOfMemory && *exit.outOfMemory)
        parts << QStringLiteral("It ran out of memory.");
    switch (exit.restart) {
    case ServerExit::Restart::Restarting:
        parts << QStringLiteral("The node is starting it again.");
        break;
    case ServerExit::Restart::TooSoon:
        parts << QStringLiteral("The node left it offline: it crashed less than a minute "
                                "before.");
        break;
    case ServerExit::Restart::Disabled:
        parts << QStringLiteral("The node left it offline: crash detection is off for it.");
        break;
    // Adds nothing, so without a code or a memory flag the result is empty and noticeWords falls
    // back to its own sentence.
    case ServerExit::Restart::Unknown:
        break;
    }
    return parts.join(QLatin1Char(' '));
}

} // namespace

std::pair<QString, QString> noticeWords(const WatchNotice& notice) {
    const OutsideText name = outside(notice.name);
    using Event = WatchNotice::Event;
    switch (notice.event) {
    case Event::Crashed: {
        const QString details = exitDetails(notice.exit);
        return {name.in(QStringLiteral("%1 crashed")),
                details.isEmpty() ? QStringLiteral("Its node reported a crash.") : details};
    }
    case Event::WentOffline:
        return {name.in(QStringLiteral("%1 went offline")),
                QStringLiteral("It stopped without a stop from this app.")};
    case Event::Back:
        return {name.in(QStringLiteral("%1 is running again")),
                QStringLiteral("It is back after going offline.")};
    case Event::MemoryHigh:
        return {name.in(QStringLiteral("%1 is short of memory")),
                QStringLiteral("It has used over 95 % of its memory limit for a minute.")};
    }
    return {name.shown(), {}};
}

NoticeList::NoticeList(QObject* parent) : QObject(parent) {}

const Notice* NoticeList::find(quint64 id) const {
    for (const Notice& n : _notices)
        if (n.id == id)
            return &n;
    return nullptr;
}

const Notice& NoticeList::add(const WatchNotice& notice, const QDateTime& at) {
    Notice n;
    // Ids start at 1 and clear does not reset them, so an id kept from before a clear finds
    // nothing rather than a newer notice.
    n.id = _next++;
    n.event = notice.event;
    n.server = notice.server;
    std::tie(n.title, n.text) = noticeWords(notice);
    n.at = at;
    _notices.push_front(std::move(n));
    // Trims from the old end, read or not: the 51st notice pushes out the first. The count comes
    // after this, as the dropped one may have been unread.
    while (int(_notices.size()) > kKept)
        _notices.pop_back();
    recount();
    Q_EMIT changed();
    return _notices.front();
}

void NoticeList::markRead(quint64 id) {
    for (Notice& n : _notices)
        if (n.id == id && !n.read) {
            // An unknown id or a notice already read does not get here, so changed() is not sent
            // for nothing.
            n.read = true;
            recount();
            Q_EMIT changed();
            return;
        }
}

void NoticeList::markAllRead() {
    if (_unread == 0)
        return;
    for (Notice& n : _notices)
        n.read = true;
    recount();
    Q_EMIT changed();
}

void NoticeList::clear() {
    if (_notices.empty())
        return;
    _notices.clear();
    recount();
    Q_EMIT changed();
}

void NoticeList::recount() {
    // Counted afresh rather than adjusted, so adding, trimming and marking need no arithmetic of
    // their own; the list is at most kKept long.
    _unread = 0;
    for (const Notice& n : _notices)
        _unread += n.read ? 0 : 1;
}
