#pragma once

// The core every resource's routes share: one table of routes, and around each route the checks
// every request meets in the same order (steered faults, matching, the session and anti-forgery
// token, sign-in, the server's owner or subuser, its install state, the subuser's permission), the
// panel's envelopes and its error forms. One call per request, no sockets, so tests can drive it
// directly.

#include "http_message.h"
#include "state/failure.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>
#include <vector>

namespace sim {

class ConsoleHub;
class PanelState;
class SessionStore;
struct Account;
struct Server;

// A steered failure: requests that match answer this instead of the panel's own answer.
struct RouteFault {
    QByteArray method;       // empty: any method
    QRegularExpression path; // matched against the decoded path, e.g. "^/api/client$"
    // Matched against the raw query when set, e.g. "(^|&)page=2(&|$)".
    std::optional<QRegularExpression> query;
    int status = 500;
    // Sent as it is; empty gives the panel's error body for the status.
    std::optional<QByteArray> body;
    QByteArray contentType = "application/json";
    SimResponse::Fault fault = SimResponse::Fault::None;
    int times = -1; // how many requests it answers; -1 for ever
};

struct RouteSettings {
    // Where the panel says it lives: the base of "next" links, the token's issuer and the
    // origin of the console sockets.
    QUrl base, socketBase;
    // The node's HTTP address, where signed uploads and downloads go.
    QUrl nodeBase;
    // Page sizes of the two lists the panel pages.
    int serverPageSize = 50;
    int backupPageSize = 20;
    // Password sign-in needs a captcha answer (the panel's default); no client can give one.
    bool captcha = false;
    // Off: the panel has no registration, like the deployed ones.
    bool registration = true;
};

// Which of the router's checks a route waives.
struct RouteRules {
    bool signedIn = true;         // 401 without a signed-in session
    bool whileInstalling = false; // else 409 while the server installs
};

// One request on its way through its route: what the checks found out about it.
struct RouteContext {
    const SimRequest& req;
    QHash<QString, QString> params; // the pattern's "{name}" segments
    QByteArray sessionId;           // a handler that signs in or out moves it
    Account* account = nullptr;     // signed in
    bool viaKey = false;            // by an API key, without a session
    Server* server = nullptr;       // routes with "{server}": the account's server
    Json body = Json::object();     // a JSON object body; empty otherwise

    QString param(const char* name) const { return params.value(QLatin1String(name)); }
    QString field(const char* key) const { return text(body, key); }
    bool fieldFlag(const char* key) const { return flag(body, key); }
    QString query(const char* name, const QString& fallback = {}) const {
        return req.queryValue(QLatin1String(name)).value_or(fallback);
    }
};

class Router {
public:
    using Handler = std::function<SimResponse(RouteContext&)>;

    Router(PanelState& state, SessionStore& sessions, ConsoleHub& hub);

    PanelState& state() { return _state; }
    SessionStore& sessions() { return _sessions; }
    ConsoleHub& hub() { return _hub; }
    RouteSettings& settings() { return _settings; }

    // `pattern` is the path without its leading "/"; "{name}" captures one segment, and a
    // "{server}" makes the route one of the signed-in account's servers.
    void add(const char* method, const char* pattern, Handler handler, RouteRules rules = {});
    SimResponse handle(const SimRequest& request);

    void addFault(RouteFault fault) { _faults.push_back(std::move(fault)); }
    void clearFaults() { _faults.clear(); }

    // One page of a list with the panel's pagination meta; only the records on it are built.
    // A per_page asked for is held to `maxPageSize`, as the panel does.
    Json paged(const RouteContext& c, int total, int pageSize, const std::function<Json(int)>& item,
               int maxPageSize = 100) const;
    // A list the panel does not page: everything on one page.
    Json whole(const RouteContext& c, int total, const std::function<Json(int)>& item) const {
        return paged(c, total, std::max(1, total), item);
    }

private:
    struct Route {
        QByteArray method;
        QStringList pattern;
        Handler handler;
        RouteRules rules;
        bool server = false;
    };
    std::optional<SimResponse> fault(const SimRequest& request);
    // The route for the request, or the framework's 404 or 405 answer.
    const Route* match(const SimRequest& request, QStringList segments,
                       QHash<QString, QString>& params, SimResponse& refusal) const;
    std::optional<SimResponse> check(const Route& route, RouteContext& c);
    // The server of a "{server}" route: the account's own, and not installing.
    std::optional<SimResponse> checkServer(const Route& route, RouteContext& c);
    // A subuser's permission for the route (after the server's 404, as the panel orders them).
    std::optional<SimResponse> permitted(const Route& route, RouteContext& c) const;

    PanelState& _state;
    SessionStore& _sessions;
    ConsoleHub& _hub;
    RouteSettings _settings;
    std::vector<Route> _routes;
    std::vector<RouteFault> _faults;
};

// Writes an activity entry for the request: about its server, or without one its account.
void logActivity(PanelState& state, const RouteContext& c, const char* event,
                 Json properties = Json::object());

// {"object": …, "attributes": …}
Json record(const char* object, Json attributes);
// The panel's error body for a failure: the "errors" list, or for validation the "errors"
// object with a "message".
SimResponse failureResponse(const Failure& f);
// The answer to a change the panel confirms without a body.
SimResponse noContent(const Result& result);

} // namespace sim
