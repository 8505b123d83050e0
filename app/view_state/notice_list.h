#pragma once

// The notices of this run, kept in the window: every notice the watch gives goes here first,
// whether or not the desktop shows it too, so that none is lost where the desktop has no
// notification service and no tray. Unread are those the user has not seen anywhere: one the
// desktop showed is marked read; one it could not show stays unread for the bell to count.
// And how a notice is worded, around the server's name escaped like any outside text.

#include "core/server_watch.h"
#include "core/text.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <deque>
#include <utility>

// Title and text of a notice; the name goes in through outsideLine.
std::pair<QString, QString> noticeWords(const WatchNotice& notice);

struct Notice {
    quint64 id = 0;
    WatchNotice::Event event = WatchNotice::Event::WentOffline;
    QString server; // identifier: opening the notice opens this server's console
    QString title, text;
    QDateTime at;
    bool read = false;
};

class NoticeList : public QObject {
    Q_OBJECT
public:
    // Older notices beyond this are let go.
    static constexpr int kKept = 50;

    explicit NoticeList(QObject* parent = nullptr);

    // Newest first.
    const std::deque<Notice>& notices() const { return _notices; }
    const Notice* find(quint64 id) const;
    int unread() const { return _unread; }

    const Notice& add(const WatchNotice& notice, const QDateTime& at);
    void markRead(quint64 id);
    void markAllRead();
    // Sign-out: another account's notices are not this one's.
    void clear();

Q_SIGNALS:
    void changed();

private:
    void recount();

    std::deque<Notice> _notices;
    quint64 _next = 1;
    int _unread = 0;
};
