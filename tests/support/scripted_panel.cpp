/*
 * Plays a panel with memory: requests change its sessions and accounts, and later answers depend
 * on them. A client first fetches the anti-forgery cookie, which also gives it a guest session;
 * login ties that session to an account, and the account and list routes then look the account up
 * through the cookie. The public status and delay fields are read as each request is handled, so a
 * test can change them at any time.
 */
#include "scripted_panel.h"

namespace {
using Json = nlohmann::ordered_json;

SimResponse error(int status, const QString& detail) {
    return SimResponse::json(status,
                             {{"errors", {{{"code", "Error"}, {"detail", detail.toStdString()}}}}});
}

// Parsing is told not to throw, so a malformed body gives a discarded value. That, an empty body
// and JSON that is no object all end as an empty object, and the handlers see missing fields.
Json bodyOf(const SimRequest& request) {
    if (request.body.isEmpty())
        return Json::object();
    Json body = Json::parse(request.body.toStdString(), nullptr, false);
    return body.is_object() ? body : Json::object();
}

// A missing key and a value that is not a string both give an empty string.
QString str(const Json& body, const char* key) {
    const auto it = body.find(key);
    return it != body.end() && it->is_string() ? QString::fromStdString(it->get<std::string>())
                                               : QString();
}
} // namespace

ScriptedPanel::ScriptedPanel() {
    on("GET", "/sanctum/csrf-cookie", [this](const SimRequest& request) {
        SimResponse response = SimResponse::empty(204);
        response.withHeader("Set-Cookie", "XSRF-TOKEN=fake%3Dtoken; Path=/");
        // A session the panel still knows is kept, so fetching the cookie again does not sign the
        // user out. An unknown or missing one gets a new guest entry: "s1" first, then "s2".
        if (!_sessions.contains(session(request))) {
            const QByteArray id = "s" + QByteArray::number(_nextSession++);
            _sessions.insert(id, -1);
            response.withHeader("Set-Cookie", "fake_session=" + id + "; Path=/; HttpOnly");
        }
        return response;
    });
    on("POST", "/auth/login", [this](const SimRequest& r) { return login(r); });
    on("POST", "/auth/register", [this](const SimRequest& r) { return registration(r); });
    on("POST", "/auth/logout", [this](const SimRequest& request) {
        // The old cookie is unknown from here on: the account routes answer 401 and a new login
        // needs a new guest session.
        _sessions.remove(session(request));
        return SimResponse::empty(204);
    });
    on("GET", "/api/client/account", [this](const SimRequest& r) { return account(r); });
    on("GET", "/api/client", [this](const SimRequest& r) { return list(r); });
    otherwise([](const SimRequest&) {
        return SimResponse::json(404, {{"message", "Not found."}});
    });
}

void ScriptedPanel::addServer(const QString& identifier, const QString& name) {
    // Adding the same identifier twice lists it twice, but its power route is simply replaced.
    servers.push_back({{"object", "server"},
                       {"attributes",
                        {{"identifier", identifier.toStdString()},
                         {"uuid", (identifier + QStringLiteral("-0000")).toStdString()},
                         {"name", name.toStdString()},
                         {"node", "Node 1"},
                         {"description", ""},
                         {"limits", {{"memory", 2048}, {"disk", 10240}, {"cpu", 200}}}}}});
    on("POST", "/api/client/servers/" + identifier.toUtf8() + "/power", [this](const SimRequest&) {
        // From 300 up the answer carries an error body, below that it is empty. Both wait
        // powerDelayMs.
        if (powerStatus >= 300)
            return error(powerStatus, QStringLiteral("Power is out.")).withDelay(powerDelayMs);
        return SimResponse::empty(powerStatus).withDelay(powerDelayMs);
    });
}

QByteArray ScriptedPanel::session(const SimRequest& request) const {
    return request.cookies.value("fake_session");
}

const ScriptedPanel::Account* ScriptedPanel::signedIn(const SimRequest& request) const {
    // An unknown session and a guest both give -1, so neither counts as signed in.
    const int index = _sessions.value(session(request), -1);
    // The pointer leads into the vector and holds only until accounts grows, as registration makes
    // it do.
    return index >= 0 && index < int(accounts.size()) ? &accounts[std::size_t(index)] : nullptr;
}

SimResponse ScriptedPanel::login(const SimRequest& request) {
    // Tested before anything else, so a hanging sign-in leaves the session as it was.
    if (hangLogin)
        return SimResponse::hang();
    const Json body = bodyOf(request);
    const QString user = str(body, "user");
    const QString password = str(body, "password");
    for (std::size_t i = 0; i < accounts.size(); ++i) {
        const Account& a = accounts[i];
        // The name may be the username or the email. The session must already exist too: correct
        // credentials without a cookie from the csrf route get the same 422 as a wrong password.
        if ((a.username == user || a.email == user) && a.password == password &&
            _sessions.contains(session(request))) {
            _sessions[session(request)] = int(i);
            return SimResponse::empty(204).withDelay(loginDelayMs);
        }
    }
    return error(422, QStringLiteral("These credentials do not match our records."))
        .withDelay(loginDelayMs);
}

SimResponse ScriptedPanel::registration(const SimRequest& request) {
    const Json body = bodyOf(request);
    const QString email = str(body, "email");
    for (const Account& a : accounts)
        if (a.email == email)
            return SimResponse::json(
                422, {{"errors", {{"email", {"The email has already been taken."}}}}});
    // The values follow the field order of Account. The session is left alone, so a new user still
    // has to log in.
    accounts.push_back({str(body, "username"), email, str(body, "password"),
                        str(body, "first_name"), str(body, "last_name")});
    return SimResponse::empty(201);
}

SimResponse ScriptedPanel::account(const SimRequest& request) const {
    const Account* a = signedIn(request);
    if (!a)
        return SimResponse::json(401, {{"message", "Unauthenticated."}});
    return SimResponse::json(200, {{"object", "user"},
                                   {"attributes",
                                    {{"username", a->username.toStdString()},
                                     {"email", a->email.toStdString()},
                                     {"first_name", a->first.toStdString()},
                                     {"last_name", a->last.toStdString()}}}});
}

SimResponse ScriptedPanel::list(const SimRequest& request) const {
    // The session is checked before listStatus, so a guest gets 401 even while the list is set to
    // fail.
    if (!signedIn(request))
        return SimResponse::json(401, {{"message", "Unauthenticated."}});
    if (listStatus >= 300)
        return error(listStatus, QStringLiteral("The server list is resting."));
    // Starting from an explicit array makes "data" an empty list, not null, when there are no
    // servers.
    Json list = Json::array();
    for (const Json& s : servers)
        list.push_back(s);
    return SimResponse::json(200, {{"object", "list"}, {"data", list}});
}
