#pragma once

// The panel's HTTP API over PanelState: routing, the session and anti-forgery rules, the panel's
// envelopes and error bodies. One call per request, no sockets, so tests can drive it directly.

#include "http_layer.h"
#include "panel_state.h"
#include "session_store.h"

#include <QRegularExpression>
#include <QUrl>

#include <functional>
#include <vector>

namespace sim {

class ConsoleHub;

// A steered failure: requests that match answer this instead of the panel's own answer.
struct RouteFault {
    QByteArray method;       // empty: any method
    QRegularExpression path; // matched against the decoded path, e.g. "^/api/client$"
    int status = 500;
    // Sent as it is; empty gives the panel's error body for the status.
    std::optional<QByteArray> body;
    QByteArray contentType = "application/json";
    SimResponse::Fault fault = SimResponse::Fault::None;
    int times = -1; // how many requests it answers; -1 for ever
};

class ApiRouter {
public:
    ApiRouter(PanelState& state, SessionStore& sessions, ConsoleHub& hub);

    // Where the panel says it lives: the base of "next" links, the token's issuer and the
    // origin of the console sockets.
    void setUrls(QUrl base, QUrl socketBase);

    SimResponse handle(const SimRequest& request);

    // Page sizes of the two lists the panel pages: the server list and backups.
    void setServerPageSize(int n) { serverPageSize_ = std::max(1, n); }
    int serverPageSize() const { return serverPageSize_; }
    void setBackupPageSize(int n) { backupPageSize_ = std::max(1, n); }
    // Failed sign-ins per user name and minute before 429; 0 turns the limit off.
    void setLoginThrottle(int attempts) { loginThrottle_ = attempts; }

    void addFault(RouteFault fault) { faults_.push_back(std::move(fault)); }
    void clearFaults() { faults_.clear(); }

    struct Context;

private:
    using Handler = SimResponse (ApiRouter::*)(Context&);
    struct Route {
        QByteArray method;
        QStringList pattern; // segments; "{name}" captures one
        Handler handler;
        bool auth = true;
        bool server = false;
        bool whileInstalling = false;
    };
    void add(const char* method, const char* pattern, Handler h, bool auth = true,
             bool whileInstalling = false);

    SimResponse csrfCookie(Context&);
    SimResponse login(Context&);
    SimResponse registerAccount(Context&);
    SimResponse logout(Context&);
    SimResponse serverList(Context&);
    SimResponse account(Context&);
    SimResponse changePassword(Context&);
    SimResponse apiKeys(Context&);
    SimResponse createApiKey(Context&);
    SimResponse deleteApiKey(Context&);
    SimResponse serverView(Context&);
    SimResponse websocket(Context&);
    SimResponse resources(Context&);
    SimResponse power(Context&);
    SimResponse command(Context&);
    SimResponse fileList(Context&);
    SimResponse fileContents(Context&);
    SimResponse fileWrite(Context&);
    SimResponse fileDelete(Context&);
    SimResponse createFolder(Context&);
    SimResponse startup(Context&);
    SimResponse setVariable(Context&);
    SimResponse backups(Context&);
    SimResponse createBackup(Context&);
    SimResponse backup(Context&);
    SimResponse deleteBackup(Context&);
    SimResponse restoreBackup(Context&);
    SimResponse databases(Context&);
    SimResponse createDatabase(Context&);
    SimResponse deleteDatabase(Context&);
    SimResponse allocations(Context&);
    SimResponse setPrimary(Context&);
    SimResponse rename(Context&);
    SimResponse reinstall(Context&);

    Json serverJson(const Server& s) const;
    // One page of a list; only the records on it are built.
    Json paged(const Context& c, int total, int pageSize,
               const std::function<Json(int)>& item) const;
    std::optional<SimResponse> fault(const SimRequest& request);

    PanelState& state_;
    SessionStore& sessions_;
    ConsoleHub& hub_;
    QUrl base_, socketBase_;
    std::vector<Route> routes_;
    std::vector<RouteFault> faults_;
    int serverPageSize_ = 50;
    int backupPageSize_ = 20;
    int loginThrottle_ = 10;
    QHash<QString, QList<qint64>> failedLogins_;
};

// The panel's error body for a failure: the "errors" list, or for validation the "errors"
// object with a "message".
SimResponse failureResponse(const Failure& f);

} // namespace sim
