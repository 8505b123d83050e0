#pragma once

// The application controller's state and actions, without widgets: which page fills the window,
// the one panel client, the server list, the open server, the search text and the sign-in state.

#include "app_export.h"
#include "core/client.h"

#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <vector>

class LiveServers;
class ServerWatch;

// The servers that pass a search: all for "", else those whose name, identifier or node holds
// the query as a contiguous piece, ignoring case (nothing trimmed). Order kept.
VANTOR_APP_EXPORT std::vector<VantorServer> filterServers(const std::vector<VantorServer>& servers,
                                                          const QString& query);

// The controller's state and its actions, without widgets. Every change emits changed(); a new
// page to build is told by pageSerial() moving on.
class VANTOR_APP_EXPORT VantorNativeAppState : public QObject {
    Q_OBJECT
public:
    enum class Page { splash, login, register_, home, server, account };
    // What the sign-in page asks for.
    enum class SignInForm { password, key, code };

    static inline const QString kSessionEnded =
        QStringLiteral("Your session has ended. Sign in again.");
    static inline const QString kKeyRefused =
        QStringLiteral("The panel no longer accepts your API key. Sign in again with a new key.");
    static inline const QString kCaptcha =
        QStringLiteral("This panel requires a captcha for password sign-in, which the app cannot "
                       "show. Sign in with an API key instead.");

    explicit VantorNativeAppState(std::unique_ptr<VantorApi> api, QObject* parent = nullptr);
    ~VantorNativeAppState() override;

    VantorApi& api() { return *_api; }
    // The watched servers, for the tray's notifications; follows the list and the account.
    ServerWatch& watch() { return *_watch; }
    LiveServers& live() { return *_live; }
    // The servers the user marked to watch.
    void setWatched(const QSet<QString>& identifiers);
    Page page() const { return _page; }
    // Moves on each time a page is to be built anew (every change of page, every open server).
    quint64 pageSerial() const { return _pageSerial; }
    const std::vector<VantorServer>& servers() const { return _servers; }
    const std::optional<VantorServer>& selected() const { return _selected; }
    const QString& query() const { return _query; }
    const QString& error() const { return _error; }
    bool busy() const { return _busy; }
    SignInForm signInForm() const { return _form; }
    // The form a signed-out page opens on: the key's on a panel that asked for a captcha.
    SignInForm firstForm() const;
    // The last password sign-in failed on the panel's captcha.
    bool captchaRefused() const { return _captcha; }
    // Whole seconds until the panel takes sign-ins again (0: now).
    int retryCountdown() const;
    // A one-time remark for the sign-in page ("" for none): the session will not be remembered.
    const QString& notice() const { return _notice; }
    bool signingOut() const { return _signingOut; }
    // Set when a later page of the server list failed: what is shown is not all.
    const QString& listProblem() const { return _listProblem; }
    // The watch settings file was damaged and set aside ("" when it was fine).
    const QString& settingsProblem() const { return _settingsProblem; }
    // The list page's servers: _servers filtered by _query.
    std::vector<VantorServer> shownServers() const { return filterServers(_servers, _query); }

    // Start-up: init, restore, then the list or the sign-in page. Never leaves the splash shown:
    // a failed init or list load shows the sign-in page with the reason.
    QCoro::Task<> _boot();
    // Replaces _servers with the panel's list; a failure goes to the caller.
    QCoro::Task<> _reload();
    QCoro::Task<> _login(QString user, QString password);
    QCoro::Task<> _loginWithKey(QString key);
    QCoro::Task<> _submitCode(QString code, bool recovery);
    // Loads the list again after a failed later page; the servers shown stay until replaced.
    QCoro::Task<> retryList();
    QCoro::Task<> _register(QString email, QString first, QString last, QString password,
                            QString username);
    QCoro::Task<> signOut();
    // A power signal, then a reload. Failures go to the caller (the server list drops them).
    QCoro::Task<> power(QString identifier, QString signal);

    void showSignInForm(SignInForm form);
    void toRegister();
    void toLogin();
    void search(QString query);
    void openServer(VantorServer server);
    // A change to one server's record made in its workspace (a rename): the list, the open
    // server and the watch take it without asking the panel again.
    void serverChanged(const VantorServer& server);
    void backToList();
    void toAccount();

Q_SIGNALS:
    void changed();

private:
    // The road that sign-in and registration share: busy while `attempt` (already started)
    // runs, then the list and the list page, or the failure's text. `attempt` gives false when
    // the panel wants a two-factor code first.
    QCoro::Task<> _signIn(QCoro::Task<bool> attempt);
    // The list, page by page, into _servers; with `enter`, the list page shows from the first
    // page on. Work of an account signed out meanwhile is dropped.
    QCoro::Task<> _loadList(bool enter);
    void fail(const std::exception_ptr& error);
    void onSessionEnded(bool keyRefused);
    void tick();
    void setPage(Page page);

    std::unique_ptr<VantorApi> _api;
    // Before the client goes: their connections use it.
    std::unique_ptr<LiveServers> _live;
    std::unique_ptr<ServerWatch> _watch;
    Page _page = Page::splash;
    quint64 _pageSerial = 0;
    std::vector<VantorServer> _servers;
    std::optional<VantorServer> _selected;
    QString _query;
    QString _error;
    bool _busy = false;
    SignInForm _form = SignInForm::password;
    bool _captcha = false;
    QDateTime _retryUntil;
    QString _notice;
    bool _signingOut = false;
    QString _listProblem;
    QString _settingsProblem;
    // Moves on at every sign-in and sign-out: results of older work are dropped.
    quint64 _session = 0;
    QTimer _tick;
};
