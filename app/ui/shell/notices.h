#pragma once

// The watch's notices on their way to the user. Each goes into the window's notice list (the
// bell) and then to the desktop through the first way that takes it: the desktop's notification
// service (org.freedesktop.Notifications on Linux), else the tray's balloon (Windows, or a Linux
// desktop with a tray and no service). A notice the desktop showed is marked read in the list;
// one no way could show stays unread there, so nothing is dropped unseen. Opening a notice, on
// the desktop or in the list, asks for its server's console.
//
// The ways are handed in, so that tests choose them (none, a recording one, the service on a bus
// of the test's own).

#include "app_export.h"
#include "view_state/notice_list.h"

#include <QHash>
#include <QObject>
#ifdef VANTOR_HAVE_DBUS
#include <QDBusConnection>
#endif
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QSystemTrayIcon;
class ServerWatch;

// One way to the desktop. show() answers through `done` (true: shown), now or later; a click on
// a shown notice comes as opened().
class VANTOR_APP_EXPORT NoticeDelivery : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void show(const Notice& notice, std::function<void(bool shown)> done) = 0;

Q_SIGNALS:
    void opened(quint64 id);
};

#ifdef VANTOR_HAVE_DBUS
// The freedesktop notification service on the session bus, with an "Open console" action (and
// the default action, a click on the notice itself).
class VANTOR_APP_EXPORT FreedesktopNotices : public NoticeDelivery {
    Q_OBJECT
public:
    static inline const QString kService = QStringLiteral("org.freedesktop.Notifications");
    static inline const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

    explicit FreedesktopNotices(QDBusConnection bus = QDBusConnection::sessionBus(),
                                QObject* parent = nullptr);
    void show(const Notice& notice, std::function<void(bool shown)> done) override;

private Q_SLOTS:
    void onAction(uint desktopId, const QString& action);
    void onClosed(uint desktopId, uint reason);

private:
    QDBusConnection _bus;
    QHash<uint, quint64> _shown; // the service's id → ours
};
#endif

// The tray icon's balloon; one at a time, so a click opens the last one shown.
class VANTOR_APP_EXPORT TrayNotices : public NoticeDelivery {
    Q_OBJECT
public:
    explicit TrayNotices(QSystemTrayIcon* icon, QObject* parent = nullptr);
    void show(const Notice& notice, std::function<void(bool shown)> done) override;

private:
    QPointer<QSystemTrayIcon> _icon;
    quint64 _last = 0;
};

// The ways this system offers, best first: the service where a session bus exists (not on
// Windows), then the tray's balloon where `icon` is given.
VANTOR_APP_EXPORT std::vector<std::unique_ptr<NoticeDelivery>>
desktopDeliveries(QSystemTrayIcon* icon);

class VANTOR_APP_EXPORT Notices : public QObject {
    Q_OBJECT
public:
    Notices(ServerWatch& watch, NoticeList& list, std::vector<std::unique_ptr<NoticeDelivery>> ways,
            QObject* parent = nullptr);
    ~Notices() override;

    NoticeList& list() const { return _list; }
    // A notice opened in the list or on the desktop: read, and its server asked for.
    void open(quint64 id);
    // The clock the notices' times come from (tests).
    void setNow(std::function<QDateTime()> now) { _now = std::move(now); }

Q_SIGNALS:
    void openRequested(const QString& server);

private:
    void deliver(quint64 id, size_t way);

    NoticeList& _list;
    std::vector<std::unique_ptr<NoticeDelivery>> _ways;
    std::function<QDateTime()> _now;
};
