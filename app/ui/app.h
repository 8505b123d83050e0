#pragma once

// The root of the window: the page of the controller's state, the frame around signed-in pages,
// the tray, the watch's notices (the bell's list and the desktop), and the arrangement of the
// server list per account.

#include "app_export.h"
#include "ui/app_state.h"
#include "view_state/home_store.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class AppTray;
class LoginPage;
class NoticeDelivery;
class NoticeList;
class Notices;
class PanelShell;
class QSystemTrayIcon;

// The root of the window: shows the page of its state and starts _boot when first shown.
class VANTOR_APP_EXPORT VantorNativeApp : public QWidget {
    Q_OBJECT
public:
    explicit VantorNativeApp(std::unique_ptr<VantorApi> api, QWidget* parent = nullptr);
    ~VantorNativeApp() override;

    VantorNativeAppState& state() { return *_state; }
    // The page shown (the splash, a sign-in page, or the frame around a signed-in page).
    QWidget* currentPage() const { return _current; }
    // Made at the first signed-in page; nullptr before.
    AppTray* tray() const { return _tray; }
    // The watch's notices, kept for the bell; made with the tray.
    Notices* notices() const { return _notices; }
    NoticeList& noticeList() const { return *_noticeList; }
    // The ways notices reach the desktop, chosen when the notices are made (before the first
    // signed-in page); by default desktopDeliveries(). Tests hand in their own.
    using NoticeWays =
        std::function<std::vector<std::unique_ptr<NoticeDelivery>>(QSystemTrayIcon* icon)>;
    void setNoticeWays(NoticeWays ways) { _noticeWays = std::move(ways); }
    // The signed-in account's arrangement of the server list (favourites, groups, watched
    // servers), made when its list is first shown; null before that.
    HomeStore* homeStore() const { return _store; }

Q_SIGNALS:
    // Another account (or panel) has its arrangement now.
    void homeStoreChanged(HomeStore* store);

protected:
    void showEvent(QShowEvent* event) override;
    // Closing the window (or this widget, when it is the window) with unsaved edits or transfers
    // under way asks first, as leaving the server page does.
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void sync();
    QWidget* buildPage();
    QWidget* buildSignedIn(VantorNativeAppState::Page page);
    void updatePage();
    void syncLogin(LoginPage* login);
    HomeStore* storeFor(const QString& account);
    // The rail shows the list page's groups while that page is shown.
    void syncRail();
    void takeShowUpdates();
    // The panel's host name, as the pages and the frame show it.
    QString host();

    VantorNativeAppState* _state;
    QPointer<QWidget> _current;
    QPointer<PanelShell> _shell;
    AppTray* _tray = nullptr;
    NoticeList* _noticeList;
    Notices* _notices = nullptr;
    NoticeWays _noticeWays;
    // Opens a notice's server on its console, the window brought forward.
    void openNotice(const QString& server);
    quint64 _shownSerial = ~quint64(0);
    bool _booted = false;
    // True when the window may close now; else the question is under way or has just started.
    bool allowClose();
    bool sessionKeptForClose();
    QPointer<QWidget> _watchedWindow;
    QPointer<QObject> _closeQuestion; // the page asking whether the window may close
    bool _closeAgreed = false;
    bool _keepingSession = false; // the close waits for the credential store to take the session
    QPointer<HomeStore> _store;
    QString _storeAccount;
};
