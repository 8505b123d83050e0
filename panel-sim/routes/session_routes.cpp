#include "resource_routes.h"

#include "router.h"
#include "state/panel_state.h"
#include "state/session_state.h"

#include <QDateTime>

namespace sim {

namespace {

Json userJson(const Account& account) {
    return {{"uuid", s8(account.uuid)},
            {"username", s8(account.username)},
            {"email", s8(account.email)},
            {"name_first", s8(account.firstName)},
            {"name_last", s8(account.lastName)},
            {"root_admin", false},
            {"use_totp", false},
            {"language", s8(account.language)},
            {"updated_at", s8(isoTime(account.updated))},
            {"created_at", s8(isoTime(account.created))}};
}

SimResponse login(PanelState& state, SessionStore& sessions, RouteContext& c) {
    const QString user = c.field("user").trimmed();
    const QString password = c.field("password");
    if (user.isEmpty()) {
        return failureResponse(Failure::invalid(QStringLiteral("user"),
                                                QStringLiteral("The user field is required.")));
    }
    if (password.isEmpty()) {
        return failureResponse(Failure::invalid(QStringLiteral("password"),
                                                QStringLiteral("The password field is required.")));
    }
    LoginThrottle& throttle = sessions.loginThrottle();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (throttle.blocked(user, now)) {
        return SimResponse::json(429, Json{{"message", "Too Many Attempts."}});
    }
    Account* account = findLogin(state, user, password);
    if (!account) {
        throttle.failed(user, now);
        return failureResponse(Failure::display(
            QStringLiteral("No account matching those credentials could be found.")));
    }
    throttle.passed(user);
    Session& session = sessions.regenerate(c.sessionId);
    session.accountId = account->id;
    c.sessionId = session.id;
    return SimResponse::json(
        200, Json{{"data", {{"complete", true}, {"intended", "/"}, {"user", userJson(*account)}}}});
}

} // namespace

void addSessionRoutes(Router& router) {
    PanelState& state = router.state();
    SessionStore& sessions = router.sessions();
    const RouteRules open{.signedIn = false};

    // The session and its cookies come from the router; the route only answers.
    router.add(
        "GET", "sanctum/csrf-cookie", [](RouteContext&) { return SimResponse::empty(204); }, open);
    router.add(
        "POST", "auth/login",
        [&state, &sessions](RouteContext& c) { return login(state, sessions, c); }, open);
    router.add(
        "POST", "auth/register",
        [&state](RouteContext& c) {
            Account* created = nullptr;
            if (auto f = registerAccount(state, c.body, &created)) {
                return failureResponse(*f);
            }
            return SimResponse::json(201, record("user", created->toJson()));
        },
        open);
    router.add(
        "POST", "auth/logout",
        [&sessions](RouteContext& c) {
            if (c.account) {
                c.sessionId = sessions.invalidate(c.sessionId).id;
            }
            return SimResponse::empty(204);
        },
        open);
    router.add("GET", "api/client/account", [](RouteContext& c) {
        return SimResponse::json(200, record("user", c.account->toJson()));
    });
}

} // namespace sim
