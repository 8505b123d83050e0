/*
 * Signs accounts in and out, registers them and describes the signed-in one. A password sign-in
 * passes the route limit, the captcha setting, the field checks and the lockout before the
 * password is looked at. An account without a second factor is then signed in at once; otherwise a
 * pending checkpoint is left on the session, and a second request must bring back its token with a
 * code. Both ways end in the same step, which regenerates the session and moves the context to it.
 * Failed attempts of either step are counted in the session store's throttle.
 */
#include "resource_routes.h"

#include "router.h"
#include "state/panel_state.h"
#include "state/session_state.h"

#include <QDateTime>

namespace sim {

namespace {

// "use_totp" only tells whether a second factor is set, derived from a non-empty code; the code
// itself is not sent.
Json userJson(const Account& account) {
    return {{"uuid", s8(account.uuid)},
            {"username", s8(account.username)},
            {"email", s8(account.email)},
            {"name_first", s8(account.firstName)},
            {"name_last", s8(account.lastName)},
            {"root_admin", false},
            {"use_totp", !account.totpCode.isEmpty()},
            {"language", s8(account.language)},
            {"updated_at", s8(isoTime(account.updated))},
            {"created_at", s8(isoTime(account.created))}};
}

// A sign-in step in the account's own log; the panel writes these without an API key.
void logSignIn(PanelState& state, const char* event, const Account& account, bool byThem,
               Json properties = Json::object()) {
    // `byThem` decides whether the account is named as the one who acted. A failed sign-in passes
    // false, which leaves the actor null, yet the entry still lands in that account's log through
    // the id at the end.
    state.logActivity(QString::fromLatin1(event), std::move(properties),
                      byThem ? &account : nullptr, false, {}, account.id);
}

// The account a failed sign-in named, whatever the password.
const Account* named(PanelState& state, const QString& user) {
    // An "@" anywhere makes the input an email, otherwise it is a username; the two are never both
    // tried. Case is ignored, so "Bob" finds "bob". The result is null when no account matches.
    const bool byEmail = user.contains(QLatin1Char('@'));
    for (const auto& a : state.accounts()) {
        if ((byEmail ? a->email : a->username).compare(user, Qt::CaseInsensitive) == 0) {
            return a.get();
        }
    }
    return nullptr;
}

// The common end of each successful sign-in. The context must take over the regenerated session's
// id, or the router would go on with the old one. Clearing the checkpoint stops its confirmation
// token from completing another sign-in on this session.
SimResponse signedIn(SessionStore& sessions, RouteContext& c, Account& account) {
    Session& session = sessions.regenerate(c.sessionId);
    session.accountId = account.id;
    session.checkpoint.reset();
    c.sessionId = session.id;
    return SimResponse::json(
        200, Json{{"data", {{"complete", true}, {"intended", "/"}, {"user", userJson(account)}}}});
}

SimResponse displayError(const QString& detail) {
    return failureResponse(Failure::display(detail));
}

// The route's own limit, before anything else of the request is looked at.
std::optional<SimResponse> routeLimit(SessionStore& sessions, qint64 now) {
    // A wait of zero means the request may go on. Any other value is the number sent in
    // Retry-After, so a wait of 30 gives 429 with "Retry-After: 30".
    if (const int wait = sessions.loginThrottle().routeWait(now)) {
        SimResponse r = failureResponse(Failure{429,
                                                QStringLiteral("TooManyRequestsHttpException"),
                                                QStringLiteral("Too Many Attempts."),
                                                {}});
        r.withHeader("Retry-After", QByteArray::number(wait));
        return r;
    }
    return std::nullopt;
}

SimResponse login(PanelState& state, SessionStore& sessions, const RouteSettings& settings,
                  RouteContext& c) {
    // The system clock, not the state's own. The checkpoint's expiry is computed from it here and
    // compared with it in checkpoint(), so the two must keep using the same clock.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (auto limited = routeLimit(sessions, now)) {
        return *limited;
    }
    // The panel's captcha check runs before the sign-in itself; a desktop program has no answer.
    if (settings.captcha) {
        return failureResponse(Failure{400,
                                       QStringLiteral("HttpException"),
                                       QStringLiteral("Failed to validate reCAPTCHA data."),
                                       {}});
    }
    // Only the user name is trimmed; spaces around a password are part of it and reach the
    // comparison unchanged.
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
    // Checked before the password, so during a lockout even the right password is refused.
    if (const int wait = throttle.lockoutWait(user, now)) {
        // The lockout is a validation failure sent with 429: its entry says "422".
        return SimResponse::json(
            429,
            Json{{"errors",
                  Json::array({Json{{"code", "ValidationException"},
                                    {"status", "422"},
                                    {"detail", s8(QStringLiteral("Too many login attempts. Please "
                                                                 "try again in %1 seconds.")
                                                      .arg(wait))}}})}});
    }
    Account* account = findLogin(state, user, password);
    if (!account) {
        // The failure counts against the name as typed, whether or not it belongs to an account.
        // Only a known account gets a log entry, but the answer is the same either way and doesn't
        // tell which names exist.
        throttle.failed(user, now);
        if (const Account* target = named(state, user)) {
            logSignIn(state, "auth:fail", *target, false,
                      {{user.contains(QLatin1Char('@')) ? "email" : "username", s8(user)},
                       {"ip", s8(localAddress())},
                       {"useragent", c.req.header("User-Agent").toStdString()}});
        }
        return displayError(
            QStringLiteral("No account matching those credentials could be found."));
    }
    throttle.passed(user);
    if (!account->totpCode.isEmpty()) {
        // The pending step is kept on the session, so without one there is nothing to attach it to
        // and the sign-in is refused.
        Session* session = sessions.find(c.sessionId);
        if (!session) {
            return displayError(QStringLiteral("No account matching those credentials could be "
                                               "found."));
        }
        PendingCheckpoint pending;
        pending.accountId = account->id;
        pending.token = state.randomString(64).toLatin1();
        // Five minutes, 300000 ms. The checkpoint needs the time to be strictly before this value,
        // so a code sent exactly 300000 ms later is too late.
        pending.expiresMs = now + 5 * 60'000;
        session->checkpoint = pending;
        logSignIn(state, "auth:checkpoint", *account, true);
        return SimResponse::json(
            200,
            Json{{"data",
                  {{"complete", false}, {"confirmation_token", pending.token.toStdString()}}}});
    }
    logSignIn(state, "auth:success", *account, true);
    return signedIn(sessions, c, *account);
}

SimResponse checkpoint(PanelState& state, SessionStore& sessions, RouteContext& c) {
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    Session* session = sessions.find(c.sessionId);
    const QByteArray token = c.field("confirmation_token").toUtf8();
    Account* account = nullptr;
    // A missing session, no pending step, a different token, an expired one or an account that
    // can't be found all leave `account` null and get the same answer.
    if (session && session->checkpoint && session->checkpoint->token == token &&
        now < session->checkpoint->expiresMs) {
        account = state.accountById(session->checkpoint->accountId);
    }
    if (!account) {
        return displayError(QStringLiteral("The authentication token provided has expired, please "
                                           "refresh the page and try again."));
    }
    // The presence of the key picks the branch, not its value: a body with an empty
    // "recovery_token" is judged as a recovery attempt, and its authentication code is not read.
    if (c.body.contains("recovery_token")) {
        const QString code = c.field("recovery_token").trimmed();
        // Removing the code is also the test for it: removeOne returns true only if it found the
        // code, so a successful sign-in uses up that stored entry.
        if (account->recoveryCodes.removeOne(code)) {
            logSignIn(state, "auth:recovery-token", *account, true);
            return signedIn(sessions, c, *account);
        }
        // Counted under the account's username, as this step reads no user name from the request.
        sessions.loginThrottle().failed(account->username, now);
        return displayError(QStringLiteral("The recovery token provided is not valid."));
    }
    // Compared as text, so leading zeros matter: "012345" and "12345" are different codes.
    if (c.field("authentication_code").trimmed() == account->totpCode) {
        logSignIn(state, "auth:token", *account, true);
        return signedIn(sessions, c, *account);
    }
    sessions.loginThrottle().failed(account->username, now);
    return displayError(QStringLiteral("The two-factor authentication token was invalid."));
}

} // namespace

void addSessionRoutes(Router& router) {
    PanelState& state = router.state();
    SessionStore& sessions = router.sessions();
    // Waives the sign-in check, so handlers with these rules can't rely on c.account being set.
    const RouteRules open{.signedIn = false};

    // The session and its cookies come from the router; the route only answers.
    router.add(
        "GET", "sanctum/csrf-cookie", [](RouteContext&) { return SimResponse::empty(204); }, open);
    router.add(
        "POST", "auth/login",
        [&state, &sessions, &router](RouteContext& c) {
            return login(state, sessions, router.settings(), c);
        },
        open);
    router.add(
        "POST", "auth/login/checkpoint",
        [&state, &sessions](RouteContext& c) { return checkpoint(state, sessions, c); }, open);
    // The page the panel's web front end shows; only its answer to a POST matters here.
    router.add(
        "GET", "auth/register",
        [](RouteContext&) {
            return SimResponse::text(200, "<!DOCTYPE html><title>Panel</title>",
                                     "text/html; charset=UTF-8");
        },
        open);
    router.add(
        "POST", "auth/register",
        [&state, &router](RouteContext& c) {
            if (!router.settings().registration) {
                // What the deployed panels answer: the route exists for the web page only.
                return SimResponse::json(
                    405, Json{{"message", "The POST method is not supported for route "
                                          "auth/register. Supported methods: GET, HEAD."}});
            }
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
            // Logging out without being signed in still answers 204, but leaves the session alone.
            // Otherwise the context moves to the session that invalidate returns.
            if (c.account) {
                c.sessionId = sessions.invalidate(c.sessionId).id;
            }
            return SimResponse::empty(204);
        },
        open);
    // Keeps the default rules, so the router has answered 401 before c.account could be null here.
    router.add("GET", "api/client/account", [](RouteContext& c) {
        return SimResponse::json(200, record("user", c.account->toJson()));
    });
}

} // namespace sim
