#pragma once

// A way to the desktop that keeps what it is given, for tests: shows each notice (or refuses,
// like a desktop without a notification service), and can click one as the user would.

#include "ui/shell/notices.h"

#include <QList>

struct RecordedNotices : NoticeDelivery {
    explicit RecordedNotices(bool shows = true) : takes(shows) {}
    void show(const Notice& notice, std::function<void(bool)> done) override {
        offered << notice;
        done(takes);
    }
    void click(quint64 id) { Q_EMIT opened(id); }
    QStringList titles() const {
        QStringList out;
        for (const Notice& n : offered)
            out << n.title;
        return out;
    }
    bool takes;
    QList<Notice> offered;
};
