/*
 * Takes a simulated request from arrival to answer. Router::handle first tries the steered faults,
 * then matches a route, checks identity and server state, parses the body, checks the subuser's
 * permission and only then runs the handler. Each of these steps either gives an answer, which
 * ends the chain, or nothing, which lets the next one run; what they learn is gathered in the
 * RouteContext that the handler receives. The order matters, because later steps dereference the
 * account and server that earlier ones set. The other functions build the JSON shapes of records,
 * failures and pages.
 */
#include "router.h"

#include "route_permissions.h"

#include "state/account_state.h"
#include "state/panel_state.h"
#include "state/session_state.h"

namespace sim {

namespace {

SimResponse panelError(int status, const char* code, const QString& detail) {
    return failureResponse(Failure{status, QString::fromLatin1(code), detail, {}});
}

} // namespace

// An event on a server is logged with the server's uuid and no separate account id; one without a
// server gets an empty uuid and the account's id as its last argument. With neither, both stay
// empty, so this can be called before anyone has signed in.
void logActivity(PanelState& state, const RouteContext& c, const char* event, Json properties) {
    state.logActivity(QString::fromLatin1(event), std::move(properties), c.account, c.viaKey,
                      c.server ? c.server->uuid : QString(),
                      c.server || !c.account ? std::nullopt : std::optional<qint64>(c.account->id));
}

Json record(const char* object, Json attributes) {
    return Json{{"object", object}, {"attributes", std::move(attributes)}};
}

// Picks one of three shapes: a 422 marked `listed` gives one error entry per message, another 422
// with fields gives a message plus the fields, and the rest give a single error entry.
SimResponse failureResponse(const Failure& f) {
    if (f.status == 422 && f.listed) {
        Json errors = Json::array();
        for (const auto& [field, messages] : f.fields.items()) {
            // `rules` must run parallel to `fields`, with the same field names and an entry for
            // each message, because both are read with the same index.
            for (std::size_t i = 0; i < messages.size(); ++i) {
                errors.push_back(
                    {{"code", s8(f.code)},
                     {"status", "422"},
                     {"detail", messages[i]},
                     {"meta", {{"source_field", field}, {"rule", f.rules[field][i]}}}});
            }
        }
        return SimResponse::json(422, Json{{"errors", std::move(errors)}});
    }
    if (f.status == 422 && f.fields.is_object() && !f.fields.empty()) {
        QString message = f.detail;
        if (message.isEmpty()) {
            // Without a detail, the first message of the first field becomes the headline, so a
            // field must not come with an empty list.
            message = QString::fromStdString(f.fields.begin().value()[0].get<std::string>());
        }
        // Counts messages, not fields: one field with two messages and another with one make 3,
        // which adds " (and 2 more errors)". A total of 2 adds " (and 1 more error)", and a single
        // message adds nothing.
        std::size_t count = 0;
        for (const auto& [field, messages] : f.fields.items()) {
            count += messages.size();
        }
        if (count > 1) {
            message += QStringLiteral(" (and %1 more error%2)")
                           .arg(count - 1)
                           .arg(count > 2 ? QStringLiteral("s") : QString());
        }
        return SimResponse::json(422, Json{{"message", s8(message)}, {"errors", f.fields}});
    }
    return SimResponse::json(f.status,
                             Json{{"errors", Json::array({Json{{"code", s8(f.code)},
                                                               {"status", std::to_string(f.status)},
                                                               {"detail", s8(f.detail)}}})}});
}

// A Result that holds something is a failure; an empty one means success.
SimResponse noContent(const Result& result) {
    return result ? failureResponse(*result) : SimResponse::empty(204);
}

Router::Router(PanelState& state, SessionStore& sessions, ConsoleHub& hub)
    : _state(state), _sessions(sessions), _hub(hub) {}

// Routes are tried in the order they were added and the first fit wins, so where two patterns fit
// the same path and method, the earlier one answers.
void Router::add(const char* method, const char* pattern, Handler handler, RouteRules rules) {
    Route r;
    r.method = method;
    r.pattern = QString::fromLatin1(pattern).split(QLatin1Char('/'));
    r.handler = std::move(handler);
    r.rules = rules;
    r.server = r.pattern.contains(QStringLiteral("{server}"));
    _routes.push_back(std::move(r));
}

// Gives the answer of the first fault that fits. An empty method fits any method, and a fault
// without a query pattern fits any query.
std::optional<SimResponse> Router::fault(const SimRequest& request) {
    for (auto it = _faults.begin(); it != _faults.end(); ++it) {
        if (!it->method.isEmpty() && it->method != request.method) {
            continue;
        }
        if (!it->path.match(request.path).hasMatch()) {
            continue;
        }
        if (it->query && !it->query->match(QString::fromLatin1(request.rawQuery)).hasMatch()) {
            continue;
        }
        SimResponse r;
        if (it->fault == SimResponse::Fault::Drop) {
            r = SimResponse::drop();
        } else if (it->fault == SimResponse::Fault::Hang) {
            r = SimResponse::hang();
        } else if (it->body) {
            r = SimResponse::text(it->status, *it->body, it->contentType);
        } else {
            r = panelError(it->status, "HttpException",
                           QStringLiteral("A steered failure of the simulator."));
        }
        // A positive `times` counts down and the fault goes once it reaches zero, so 2 serves two
        // requests; zero or less keeps it for good. The answer is built before the erase, which
        // destroys the entry, and the loop must not go on with the erased iterator.
        if (it->times > 0 && --it->times == 0) {
            _faults.erase(it);
        }
        return r;
    }
    return std::nullopt;
}

// `params` is filled only when a route is returned, and `refusal` only when the result is null.
const Router::Route* Router::match(const SimRequest& request, QStringList segments,
                                   QHash<QString, QString>& params, SimResponse& refusal) const {
    // Trailing slashes are ignored: their empty segments are dropped before the counts are
    // compared.
    while (!segments.isEmpty() && segments.last().isEmpty()) {
        segments.removeLast();
    }
    QStringList allowed;
    for (const Route& r : _routes) {
        if (r.pattern.size() != segments.size()) {
            continue;
        }
        // Collected per route and handed over only on a full match, so a pattern that fails
        // halfway leaves no values behind.
        QHash<QString, QString> p;
        bool ok = true;
        for (qsizetype i = 0; i < segments.size() && ok; ++i) {
            const QString& part = r.pattern.at(i);
            if (part.startsWith(QLatin1Char('{'))) {
                ok = !segments.at(i).isEmpty();
                // Cuts the braces off: "{server}" has 8 characters, and the 6 from index 1 are
                // "server".
                p.insert(part.mid(1, part.size() - 2), segments.at(i));
            } else {
                ok = part == segments.at(i);
            }
        }
        if (!ok) {
            continue;
        }
        if (r.method == request.method || (r.method == "GET" && request.method == "HEAD")) {
            params = std::move(p);
            return &r;
        }
        // The path fits but the method does not. The search goes on, since a later route may take
        // the method; if none does, the collected ones turn the 404 into a 405.
        allowed << QString::fromLatin1(r.method);
    }
    if (!allowed.isEmpty()) {
        // The framework's own answer, in its bare "message" form.
        refusal = SimResponse::json(
            405, Json{{"message", s8(QStringLiteral("The %1 method is not supported for route "
                                                    "%2. Supported methods: %3.")
                                         .arg(QString::fromLatin1(request.method),
                                              segments.join(QLatin1Char('/')),
                                              allowed.join(QStringLiteral(", "))))}});
    } else {
        refusal = failureResponse(Failure::notFound());
    }
    return nullptr;
}

// Finds out who is asking and fills `c.account`, `c.viaKey` and `c.sessionId`; an empty result
// means the request may go on. Both ways in, by key and by session, end in checkServer.
std::optional<SimResponse> Router::check(const Route& route, RouteContext& c) {
    const SimRequest& request = c.req;
    const QByteArray authorization = request.header("Authorization");
    const bool keyed = request.path.startsWith(QLatin1String("/api/client")) &&
                       authorization.startsWith("Bearer ");
    // A client API key on the client API. With the session cookie the request is a session
    // request first (anti-forgery check included); the key counts where the session has no one.
    const auto byKey = [&]() -> std::optional<SimResponse> {
        const KeyMatch match = findApiKey(_state, authorization.mid(7).trimmed());
        // The key is read further down, so a token without an account must return here first.
        if (!match.account) {
            return panelError(401, "AuthenticationException", QStringLiteral("Unauthenticated."));
        }
        // Every request here comes from this computer.
        const QString address = QStringLiteral("127.0.0.1");
        // An empty list of allowed addresses places no limit on the key.
        if (!match.key->allowedIps.isEmpty() && !match.key->allowedIps.contains(address)) {
            return panelError(403, "AccessDeniedHttpException",
                              QStringLiteral("This IP address (%1) does not have permission to "
                                             "access the API using these credentials.")
                                  .arg(address));
        }
        c.account = match.account;
        c.viaKey = true;
        return std::nullopt;
    };
    // A request with a key and no session cookie creates no session and skips the anti-forgery
    // check. The `signedIn` rule needs no test here, as byKey has set the account.
    if (keyed && !request.cookies.contains(SessionStore::kSessionCookie)) {
        if (auto refusal = byKey()) {
            return refusal;
        }
        return checkServer(route, c);
    }
    Session* session = _sessions.find(request.cookies.value(SessionStore::kSessionCookie));
    if (!session) {
        session = &_sessions.create();
    }
    // Set before the refusals below, so that handle can find the session and send its cookies even
    // with a 419 or 401.
    c.sessionId = session->id;
    const bool reads =
        request.method == "GET" || request.method == "HEAD" || request.method == "OPTIONS";
    if (!reads) {
        // The header must hold the token itself: the cookie's value, percent-decoded.
        const QByteArray header = request.header("X-XSRF-TOKEN");
        if (header.isEmpty() || header != session->csrf) {
            return panelError(419, "HttpException", QStringLiteral("CSRF token mismatch."));
        }
    }
    if (session->accountId) {
        c.account = _state.accountById(*session->accountId);
    }
    if (!c.account && keyed) {
        if (auto refusal = byKey()) {
            return refusal;
        }
    }
    if (route.rules.signedIn && !c.account) {
        return panelError(401, "AuthenticationException", QStringLiteral("Unauthenticated."));
    }
    return checkServer(route, c);
}

std::optional<SimResponse> Router::checkServer(const Route& route, RouteContext& c) {
    // The account is dereferenced here, so a route with {server} must be added with the `signedIn`
    // rule. An unknown server and one the account cannot reach get the same 404. The
    // `whileInstalling` rule also covers a restore.
    if (route.server) {
        c.server = _state.server(c.param("server"));
        if (!c.server || !c.server->reachableBy(c.account->id)) {
            return failureResponse(Failure::notFound());
        }
        if (c.server->installing && !route.rules.whileInstalling) {
            return failureResponse(Failure::installing());
        }
        if (c.server->restoring && !route.rules.whileInstalling) {
            return failureResponse(Failure::restoring());
        }
    }
    return std::nullopt;
}

// Must run after the body is parsed, because routeNeed reads the power signal from `c.body`, and
// after checkServer, which sets `c.server`.
std::optional<SimResponse> Router::permitted(const Route& route, RouteContext& c) const {
    if (!c.server) {
        return std::nullopt;
    }
    const auto need = routeNeed(route.method, route.pattern.join(QLatin1Char('/')), c.body);
    if (!need || c.server->allows(c.account->id, need->permission)) {
        return std::nullopt;
    }
    return panelError(403, "AccessDeniedHttpException", need->refusal);
}

SimResponse Router::handle(const SimRequest& request) {
    // Faults come before matching, so they also work on paths without a route, and their answers
    // carry no session cookies.
    if (auto f = fault(request)) {
        return *f;
    }
    QHash<QString, QString> params;
    SimResponse refusal;
    const Route* route = match(request, request.segments(), params, refusal);
    if (!route) {
        return refusal;
    }
    RouteContext c{request, std::move(params), {}, nullptr, false, nullptr, Json::object()};
    std::optional<SimResponse> answer = check(*route, c);
    if (!answer) {
        if (!request.body.isEmpty()) {
            // With `false` as the last argument a syntax error gives a discarded value instead of
            // an exception. That value is no object, and neither is an array or a bare number, so
            // in these cases `c.body` stays the empty object.
            Json parsed = Json::parse(request.body.toStdString(), nullptr, false);
            if (parsed.is_object()) {
                c.body = std::move(parsed);
            }
        }
        answer = permitted(*route, c);
        if (!answer) {
            answer = route->handler(c);
        }
    }
    // Every answer past the match refreshes the session's cookies, as the framework does.
    if (Session* s = _sessions.find(c.sessionId)) {
        for (const QByteArray& cookie : _sessions.cookies(*s)) {
            answer->withHeader("Set-Cookie", cookie);
        }
    }
    return *answer;
}

// With 45 items and 20 per page there are (45 + 19) / 20 = 3 pages, and page 3 holds the indexes
// 40 to 44. A page past the end gives empty data rather than an error, and an empty list still
// counts as one page.
Json Router::paged(const RouteContext& c, int total, int pageSize,
                   const std::function<Json(int)>& item, int maxPageSize) const {
    bool ok = false;
    int perPage = c.query("per_page").toInt(&ok);
    // A missing, unreadable or non-positive per_page falls back to the route's own size; only a
    // size the client asked for is capped.
    if (!ok || perPage < 1) {
        perPage = pageSize;
    } else {
        perPage = std::min(perPage, maxPageSize);
    }
    const int pages = std::max(1, (total + perPage - 1) / perPage);
    int page = c.query("page").toInt(&ok);
    if (!ok || page < 1) {
        page = 1;
    }
    Json data = Json::array();
    for (int i = (page - 1) * perPage; i < std::min(total, page * perPage); ++i) {
        data.push_back(item(i));
    }
    Json links = Json::object();
    auto link = [&](int p) {
        QUrl u = _settings.base;
        u.setPath(c.req.path);
        u.setQuery(QStringLiteral("page=%1").arg(p));
        return s8(u.toString());
    };
    if (page > 1) {
        links["previous"] = link(page - 1);
    }
    if (page < pages) {
        links["next"] = link(page + 1);
    }
    // Taken before `data` is moved into the answer, after which its size would no longer be the
    // item count.
    const int count = int(data.size());
    return Json{{"object", "list"},
                {"data", std::move(data)},
                {"meta",
                 {{"pagination",
                   {{"total", total},
                    {"count", count},
                    {"per_page", perPage},
                    {"current_page", page},
                    {"total_pages", pages},
                    {"links", std::move(links)}}}}}};
}

} // namespace sim
