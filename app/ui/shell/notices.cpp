/*
 * Passes each notice from the server watch into the window's list, then offers it to the desktop
 * ways one at a time until one reports it shown. The bus way reports from an asynchronous reply,
 * while the tray way reports before its show() returns, so delivery is a chain of callbacks and
 * not a loop. Between steps a notice is known by its list id and looked up afresh, since the entry
 * may have gone in the meantime. Clicks travel back through opened() to Notices::open().
 */
#include "ui/shell/notices.h"

#include "core/logging.h"
#include "core/server_watch.h"

#include <QSystemTrayIcon>

#ifdef VANTOR_HAVE_DBUS
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#endif

#ifdef VANTOR_HAVE_DBUS

namespace {

// Sent in show() and compared in onAction(), so both must use the same keys.
const QString kOpenAction = QStringLiteral("open-console");
const QString kDefaultAction = QStringLiteral("default");

} // namespace

FreedesktopNotices::FreedesktopNotices(QDBusConnection bus, QObject* parent)
    : NoticeDelivery(parent), _bus(std::move(bus)) {
    // These slots are matched by signature at run time: a changed parameter type in onAction() or
    // onClosed() would still compile, but the signal would no longer arrive.
    _bus.connect(kService, kPath, kService, QStringLiteral("ActionInvoked"), this,
                 SLOT(onAction(uint, QString)));
    _bus.connect(kService, kPath, kService, QStringLiteral("NotificationClosed"), this,
                 SLOT(onClosed(uint, uint)));
}

void FreedesktopNotices::show(const Notice& notice, std::function<void(bool shown)> done) {
    // Every outcome has to reach `done`, because deliver() moves on to the next way only from
    // there.
    if (!_bus.isConnected()) {
        done(false);
        return;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
    // A crash goes out as critical (2), other events as normal (1). The hint must travel as a
    // byte, hence uchar and not int.
    const bool urgent = notice.event == WatchNotice::Event::Crashed;
    QVariantMap hints;
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(urgent ? 2 : 1)));
    hints.insert(QStringLiteral("category"), QStringLiteral("device"));
    // The title is plain text to the service; the text may be read as markup, and holds none.
    call << QStringLiteral("Vantor Hosting") << uint(0) << QStringLiteral("dialog-warning")
         << notice.title << notice.text
         << QStringList{kDefaultAction, QStringLiteral("Open console"), kOpenAction,
                        QStringLiteral("Open console")}
         << hints << int(-1);
    auto* watcher = new QDBusPendingCallWatcher(_bus.asyncCall(call), this);
    // Copied because `notice` is a reference that need not outlive this call, while the reply
    // comes later.
    const quint64 id = notice.id;
    // `this` is both the watcher's parent and the connection's context, so a reply still pending
    // when this object dies is dropped without calling `done`.
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, id, done = std::move(done)](QDBusPendingCallWatcher* w) {
                w->deleteLater();
                const QDBusPendingReply<uint> reply = *w;
                if (reply.isError()) {
                    qCWarning(lcNotices) << "the notification service did not take a notice:"
                                         << reply.error().name();
                    done(false);
                    return;
                }
                // The service's id is known only from its reply, so a click can be matched to our
                // notice from here on.
                _shown.insert(reply.value(), id);
                done(true);
            });
}

void FreedesktopNotices::onAction(uint desktopId, const QString& action) {
    const auto it = _shown.constFind(desktopId);
    if (it == _shown.constEnd())
        return; // another program's notice
    if (action == kDefaultAction || action == kOpenAction)
        Q_EMIT opened(it.value());
}

// Forgetting closed notices keeps the map to those still on screen, and a service id used again
// cannot lead to an old notice.
void FreedesktopNotices::onClosed(uint desktopId, uint) {
    _shown.remove(desktopId);
}

#endif

TrayNotices::TrayNotices(QSystemTrayIcon* icon, QObject* parent)
    : NoticeDelivery(parent), _icon(icon) {
    if (_icon)
        connect(_icon, &QSystemTrayIcon::messageClicked, this, [this] {
            // messageClicked does not say which balloon was clicked, so the last id stands in; 0
            // means none was shown yet.
            if (_last != 0)
                Q_EMIT opened(_last);
        });
}

void TrayNotices::show(const Notice& notice, std::function<void(bool shown)> done) {
    if (!_icon || !_icon->isVisible() || !QSystemTrayIcon::supportsMessages()) {
        done(false);
        return;
    }
    // Set before the balloon appears, so that a click on it finds the new id.
    _last = notice.id;
    _icon->showMessage(notice.title, notice.text,
                       notice.event == WatchNotice::Event::Back ? QSystemTrayIcon::Information
                                                                : QSystemTrayIcon::Warning);
    // The tray gives no answer, so handing the balloon over counts as shown.
    done(true);
}

std::vector<std::unique_ptr<NoticeDelivery>> desktopDeliveries(QSystemTrayIcon* icon) {
    std::vector<std::unique_ptr<NoticeDelivery>> ways;
#ifdef VANTOR_HAVE_DBUS
    // Order matters, as deliver() starts at index 0. With a bus and an icon the service is 0 and
    // the tray 1; with neither the result is empty and notices stay in the window.
    if (QDBusConnection::sessionBus().isConnected())
        ways.push_back(std::make_unique<FreedesktopNotices>());
#endif
    if (icon)
        ways.push_back(std::make_unique<TrayNotices>(icon));
    return ways;
}

Notices::Notices(ServerWatch& watch, NoticeList& list,
                 std::vector<std::unique_ptr<NoticeDelivery>> ways, QObject* parent)
    : QObject(parent),
      _list(list),
      _ways(std::move(ways)),
      _now([] { return QDateTime::currentDateTime(); }) {
    for (const std::unique_ptr<NoticeDelivery>& way : _ways)
        connect(way.get(), &NoticeDelivery::opened, this, &Notices::open);
    connect(&watch, &ServerWatch::noticed, this, [this](const WatchNotice& notice) {
        // Added to the list first, because deliver() finds the notice there by its id.
        const Notice& kept = _list.add(notice, _now());
        deliver(kept.id, 0);
    });
}

Notices::~Notices() = default;

void Notices::deliver(quint64 id, size_t way) {
    const Notice* notice = _list.find(id);
    if (!notice)
        return;
    // Past the last way the notice stays unread. With two ways that both refuse, the calls run 0,
    // 1, 2 and end here. The log line is skipped where there was no way to try.
    if (way >= _ways.size()) {
        if (!_ways.empty())
            qCInfo(lcNotices) << "no desktop way took a notice; it waits in the window's list";
        return;
    }
    // A way may hold the callback and answer after this object is gone; the guarded pointer turns
    // that into a no-op.
    QPointer<Notices> self(this);
    _ways[way]->show(*notice, [self, id, way](bool shown) {
        if (!self)
            return;
        if (shown)
            self->_list.markRead(id);
        else
            self->deliver(id, way + 1);
    });
}

void Notices::open(quint64 id) {
    const Notice* notice = _list.find(id);
    if (!notice)
        return;
    // Copied first, so that the signal does not depend on `notice` staying valid through
    // markRead().
    const QString server = notice->server;
    _list.markRead(id);
    Q_EMIT openRequested(server);
}
