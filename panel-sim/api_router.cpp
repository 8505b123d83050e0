/*
 * Answers the HTTP API of a simulated server panel from a table that pairs a method and path
 * pattern with a handler. A request first meets the steered faults, then route matching, the
 * session lookup, the CSRF check, the login check, the ownership check and body parsing, and
 * reaches its handler last. Handlers share one Context per request, leave rules and changes mostly
 * to state_, and turn the outcome into JSON records or a Failure. Session cookies are attached
 * after the handler has run, so a handler that switches sessions must store the new id in the
 * Context.
 */
#include "api_router.h"

#include "console_hub.h"

#include <QDateTime>
#include <QUrlQuery>

namespace sim {

namespace {

// toStdString encodes as UTF-8, which is the encoding the JSON library expects in its strings.
std::string s8(const QString& s) {
    return s.toStdString();
}

// An empty string goes out as JSON null, so an allocation without notes shows "notes": null and
// not "notes": "".
Json nullable(const QString& s) {
    return s.isEmpty() ? Json(nullptr) : Json(s.toStdString());
}

// A time that is not set becomes null, as with completed_at on a backup that has no completion
// time.
Json nullable(const std::optional<QDateTime>& t) {
    return t ? Json(s8(isoTime(*t))) : Json(nullptr);
}

// Reads a body field as text. A non-object body, a missing key and an explicit null all give an
// empty string, so callers cannot tell these from an empty value. Other types are written out as
// JSON text: 25565 becomes "25565" and true becomes "true".
QString text(const Json& body, const char* key) {
    if (!body.is_object() || !body.contains(key) || body[key].is_null()) {
        return {};
    }
    // The contains test above has to come first: the const operator[] must not be used with a key
    // that is absent.
    const Json& v = body[key];
    return v.is_string() ? QString::fromStdString(v.get<std::string>())
                         : QString::fromStdString(v.dump());
}

// Leaves the field messages empty, so failureResponse picks its "errors" array form whatever the
// status.
SimResponse panelError(int status, const char* code, const QString& detail) {
    return failureResponse(Failure{status, QString::fromLatin1(code), detail, {}});
}

// The envelope that API objects share: a type name in "object" and the data in "attributes".
// Callers can pass a braced list of pairs, which the JSON library turns into an object because
// each pair starts with a string.
Json record(const char* object, Json attributes) {
    return Json{{"object", object}, {"attributes", std::move(attributes)}};
}

// The mode strings follow from isFile alone: a file is 644, a directory 755. No permissions are
// read from the entry.
Json fileJson(const FileEntry& e) {
    return record("file_object", {{"name", s8(e.name)},
                                  {"mode", e.isFile ? "-rw-r--r--" : "drwxr-xr-x"},
                                  {"mode_bits", e.isFile ? "644" : "755"},
                                  {"size", e.size},
                                  {"is_file", e.isFile},
                                  {"is_symlink", false},
                                  {"mimetype", s8(e.mimetype)},
                                  {"created_at", s8(isoTime(e.created))},
                                  {"modified_at", s8(isoTime(e.modified))}});
}

// server_value is null only when no value has been set for the server. A value that was set to an
// empty string stays "", so nullable is not used here.
Json variableJson(const Variable& v) {
    return record("egg_variable",
                  {{"name", s8(v.def.name)},
                   {"description", s8(v.def.description)},
                   {"env_variable", s8(v.def.env)},
                   {"default_value", s8(v.def.defaultValue)},
                   {"server_value", v.serverValue ? Json(s8(*v.serverValue)) : Json(nullptr)},
                   {"is_editable", v.def.editable},
                   {"rules", s8(v.def.rules)}});
}

Json backupJson(const Backup& b) {
    return record("backup", {{"uuid", s8(b.uuid)},
                             {"is_successful", b.successful},
                             {"is_locked", b.locked},
                             {"name", s8(b.name)},
                             {"ignored_files", Json::array()},
                             {"checksum", nullable(b.checksum)},
                             {"bytes", b.bytes},
                             {"created_at", s8(isoTime(b.created))},
                             {"completed_at", nullable(b.completed)}});
}

Json allocationJson(const Allocation& a) {
    return record("allocation", {{"id", a.id},
                                 {"ip", s8(a.ip)},
                                 {"ip_alias", nullable(a.alias)},
                                 {"port", a.port},
                                 {"notes", nullable(a.notes)},
                                 {"is_default", a.primary}});
}

// Carries the identifier but not the secret token, so key lists can use it as it is. createApiKey
// adds the token to its own answer.
Json apiKeyJson(const ApiKey& k) {
    Json ips = Json::array();
    for (const QString& ip : k.allowedIps) {
        ips.push_back(s8(ip));
    }
    return record("api_key", {{"identifier", s8(k.identifier)},
                              {"description", s8(k.description)},
                              {"allowed_ips", std::move(ips)},
                              {"last_used_at", nullable(k.lastUsed)},
                              {"created_at", s8(isoTime(k.created))}});
}

// Gives the wording for each error. None has no text and falls through to the empty string at the
// end.
QString fsDetail(FsError e) {
    switch (e) {
    case FsError::NotFound:
        return QStringLiteral("The requested file or directory could not be found.");
    case FsError::NotADirectory:
        return QStringLiteral("Cannot perform that action: a path component is a file, not a "
                              "directory.");
    case FsError::IsADirectory:
        return QStringLiteral("Cannot perform that action: file is a directory.");
    case FsError::Exists:
        return QStringLiteral("A file or directory with that name already exists.");
    case FsError::InvalidName:
        return QStringLiteral("The path given is not valid.");
    case FsError::None:
        break;
    }
    return {};
}

// Only NotFound maps to 404, the other errors to 400. Callers must test for None first, since None
// would also come out as a 400, with an empty detail.
SimResponse fsError(FsError e) {
    return e == FsError::NotFound ? panelError(404, "NotFoundHttpException", fsDetail(e))
                                  : panelError(400, "BadRequestHttpException", fsDetail(e));
}

} // namespace

// What one request carries from handle to its handler. It refers to the request and does not copy
// it, so it must not outlive the handle call.
struct ApiRouter::Context {
    const SimRequest& req;
    QString path;
    // Path values keyed by placeholder name without the braces, for example "server" or "backup".
    QHash<QString, QString> params;
    // Kept as an id and not as a pointer, because login and logout replace the session. handle
    // looks the session up again by this id when it sets the cookies.
    QByteArray sessionId;
    // Set whenever the session belongs to a known account, even on routes that need no login.
    // Handlers of routes with auth may use it without a null check.
    Account* account = nullptr;
    // Set only for routes whose pattern contains {server}, and by then known to belong to the
    // account.
    Server* server = nullptr;
    // Stays an object, empty if the request brought none, so handlers can look up keys without
    // testing the type first.
    Json body = Json::object();
};

// Turns a Failure into one of two shapes. A 422 with field messages gives "message" plus an
// "errors" object keyed by field; everything else gives an "errors" array with a single entry of
// code, status and detail.
SimResponse failureResponse(const Failure& f) {
    if (f.status == 422 && f.fields.is_object() && !f.fields.empty()) {
        QString message = f.detail;
        if (message.isEmpty()) {
            // Without a detail, the first message of the first field becomes the headline. This
            // relies on each field holding a non-empty array of strings.
            message = QString::fromStdString(f.fields.begin().value()[0].get<std::string>());
        }
        // Counts messages and not fields, since one field can have several. With 3 messages the
        // headline gets " (and 2 more errors)", with 2 it gets " (and 1 more error)".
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
    // The status appears inside the body as a string, such as "404", besides being the HTTP
    // status.
    return SimResponse::json(f.status,
                             Json{{"errors", Json::array({Json{{"code", s8(f.code)},
                                                               {"status", std::to_string(f.status)},
                                                               {"detail", s8(f.detail)}}})}});
}

// Fills the route table. handle takes the first entry that fits both path and method, so a literal
// path that a placeholder could also match has to be added before the placeholder one. A fourth
// argument of false opens a route to clients without a login; a fifth of true keeps it reachable
// while the server installs.
ApiRouter::ApiRouter(PanelState& state, SessionStore& sessions, ConsoleHub& hub)
    : state_(state), sessions_(sessions), hub_(hub) {
    add("GET", "sanctum/csrf-cookie", &ApiRouter::csrfCookie, false);
    add("POST", "auth/login", &ApiRouter::login, false);
    add("POST", "auth/register", &ApiRouter::registerAccount, false);
    add("POST", "auth/logout", &ApiRouter::logout, false);
    add("GET", "api/client", &ApiRouter::serverList);
    add("GET", "api/client/account", &ApiRouter::account);
    add("PUT", "api/client/account/password", &ApiRouter::changePassword);
    add("GET", "api/client/account/api-keys", &ApiRouter::apiKeys);
    add("POST", "api/client/account/api-keys", &ApiRouter::createApiKey);
    add("DELETE", "api/client/account/api-keys/{key}", &ApiRouter::deleteApiKey);
    add("GET", "api/client/servers/{server}", &ApiRouter::serverView, true, true);
    add("GET", "api/client/servers/{server}/websocket", &ApiRouter::websocket, true, true);
    add("GET", "api/client/servers/{server}/resources", &ApiRouter::resources);
    add("POST", "api/client/servers/{server}/power", &ApiRouter::power);
    add("POST", "api/client/servers/{server}/command", &ApiRouter::command);
    add("GET", "api/client/servers/{server}/files/list", &ApiRouter::fileList);
    add("GET", "api/client/servers/{server}/files/contents", &ApiRouter::fileContents);
    add("POST", "api/client/servers/{server}/files/write", &ApiRouter::fileWrite);
    add("POST", "api/client/servers/{server}/files/delete", &ApiRouter::fileDelete);
    add("POST", "api/client/servers/{server}/files/create-folder", &ApiRouter::createFolder);
    add("GET", "api/client/servers/{server}/startup", &ApiRouter::startup);
    add("PUT", "api/client/servers/{server}/startup/variable", &ApiRouter::setVariable);
    add("GET", "api/client/servers/{server}/backups", &ApiRouter::backups);
    add("POST", "api/client/servers/{server}/backups", &ApiRouter::createBackup);
    add("GET", "api/client/servers/{server}/backups/{backup}", &ApiRouter::backup);
    add("DELETE", "api/client/servers/{server}/backups/{backup}", &ApiRouter::deleteBackup);
    add("POST", "api/client/servers/{server}/backups/{backup}/restore", &ApiRouter::restoreBackup);
    add("GET", "api/client/servers/{server}/databases", &ApiRouter::databases);
    add("POST", "api/client/servers/{server}/databases", &ApiRouter::createDatabase);
    add("DELETE", "api/client/servers/{server}/databases/{database}", &ApiRouter::deleteDatabase);
    add("GET", "api/client/servers/{server}/network/allocations", &ApiRouter::allocations);
    add("POST", "api/client/servers/{server}/network/allocations/{allocation}/primary",
        &ApiRouter::setPrimary);
    add("POST", "api/client/servers/{server}/settings/rename", &ApiRouter::rename);
    add("POST", "api/client/servers/{server}/settings/reinstall", &ApiRouter::reinstall);
}

// Splits the pattern once here, so that handle only compares segments. A placeholder must fill a
// whole segment.
void ApiRouter::add(const char* method, const char* pattern, Handler h, bool auth,
                    bool whileInstalling) {
    Route r;
    r.method = method;
    r.pattern = QString::fromLatin1(pattern).split(QLatin1Char('/'));
    r.handler = h;
    r.auth = auth;
    // Derived from the pattern, so a new {server} route gets the ownership and installation checks
    // without further setup. Such a route must also require a login, because the ownership check
    // reads the account's id.
    r.server = r.pattern.contains(QStringLiteral("{server}"));
    r.whileInstalling = whileInstalling;
    routes_.push_back(std::move(r));
}

// base_ is used for pagination links and when websocket tokens are issued, socketBase_ for the
// address that clients are told to connect to.
void ApiRouter::setUrls(QUrl base, QUrl socketBase) {
    base_ = std::move(base);
    socketBase_ = std::move(socketBase);
}

// Looks for a steered failure that fits the request. The first entry in list order wins, and an
// entry with an empty method fits any method. The path is a search, so a pattern without anchors
// also matches in the middle of a path.
std::optional<SimResponse> ApiRouter::fault(const SimRequest& request) {
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        if (!it->method.isEmpty() && it->method != request.method) {
            continue;
        }
        if (!it->path.match(request.path).hasMatch()) {
            continue;
        }
        SimResponse r;
        if (it->fault == SimResponse::Fault::Drop) {
            r = SimResponse::drop();
        } else if (it->fault == SimResponse::Fault::Hang) {
            r = SimResponse::hang();
        } else if (it->body) {
            // A prepared body is sent as it stands with its own content type. Without one, the
            // answer takes the panel's usual error form.
            r = SimResponse::text(it->status, *it->body, it->contentType);
        } else {
            r = panelError(it->status, "HttpException",
                           QStringLiteral("A steered failure of the simulator."));
        }
        // A count above zero is used up: with times at 2, two requests fail and the entry is then
        // removed. Zero or less never runs out. The response is already built at this point,
        // because erase invalidates the iterator.
        if (it->times > 0 && --it->times == 0) {
            faults_.erase(it);
        }
        return r;
    }
    return std::nullopt;
}

// Runs a request through all checks in a fixed order and then calls its handler. Faults, 404 for
// an unknown path and 405 return before the session lookup, so these answers create no session and
// carry no cookies.
SimResponse ApiRouter::handle(const SimRequest& request) {
    if (auto f = fault(request)) {
        return *f;
    }
    QStringList segments = request.segments();
    // Drops empty segments at the end, such as one left by a closing slash, so "api/client/"
    // reaches the same route as "api/client". Empty segments in the middle stay and make the match
    // fail.
    while (!segments.isEmpty() && segments.last().isEmpty()) {
        segments.removeLast();
    }
    const Route* match = nullptr;
    QHash<QString, QString> params;
    // Methods of routes whose path fitted but whose method did not. If it is empty after the loop,
    // the path is unknown and the answer is 404, otherwise 405.
    QStringList allowed;
    for (const Route& r : routes_) {
        if (r.pattern.size() != segments.size()) {
            continue;
        }
        // Collected per route, so values from a route that fails halfway never reach the handler.
        QHash<QString, QString> p;
        bool ok = true;
        for (qsizetype i = 0; i < segments.size() && ok; ++i) {
            const QString& part = r.pattern.at(i);
            if (part.startsWith(QLatin1Char('{'))) {
                ok = !segments.at(i).isEmpty();
                // Strips the braces: "{server}" has 8 characters, so mid(1, 6) leaves "server".
                p.insert(part.mid(1, part.size() - 2), segments.at(i));
            } else {
                ok = part == segments.at(i);
            }
        }
        if (!ok) {
            continue;
        }
        // A HEAD request is served by the GET route of the same path.
        if (r.method == request.method || (r.method == "GET" && request.method == "HEAD")) {
            match = &r;
            params = std::move(p);
            break;
        }
        // The search goes on, since the same path can be registered again under another method.
        // PUT on api/client/account/api-keys passes both entries and ends with "GET, POST" as the
        // supported methods.
        allowed << QString::fromLatin1(r.method);
    }
    if (!match) {
        if (!allowed.isEmpty()) {
            // The framework's own answer, in its bare "message" form.
            return SimResponse::json(
                405, Json{{"message", s8(QStringLiteral("The %1 method is not supported for "
                                                        "route %2. Supported methods: %3.")
                                             .arg(QString::fromLatin1(request.method),
                                                  segments.join(QLatin1Char('/')),
                                                  allowed.join(QStringLiteral(", "))))}});
        }
        return panelError(404, "NotFoundHttpException",
                          QStringLiteral("The requested resource could not be found on the "
                                         "server."));
    }

    Context c{request, request.path, std::move(params), {}, nullptr, nullptr, Json::object()};
    // A missing or unknown cookie gets a fresh session. A client therefore needs an earlier read,
    // such as sanctum/csrf-cookie, to learn its token before it can send its first write.
    Session* session = sessions_.find(request.cookies.value(SessionStore::kSessionCookie));
    if (!session) {
        session = &sessions_.create();
    }
    c.sessionId = session->id;
    // Adds the session cookies to an answer. It looks the session up again through c.sessionId
    // because the handler may have replaced it, and the session pointer above must not be used
    // after that. Each return below goes through here.
    auto finish = [&](SimResponse r) {
        if (Session* s = sessions_.find(c.sessionId)) {
            for (const QByteArray& cookie : sessions_.cookies(*s)) {
                r.withHeader("Set-Cookie", cookie);
            }
        }
        return r;
    };

    const bool reads =
        request.method == "GET" || request.method == "HEAD" || request.method == "OPTIONS";
    // Applies to login and registration too, and comes before the login check: a write without a
    // valid token gets 419 even if the client is also logged out.
    if (!reads) {
        // The header must hold the token itself: the cookie's value, percent-decoded.
        const QByteArray header = request.header("X-XSRF-TOKEN");
        if (header.isEmpty() || header != session->csrf) {
            return finish(panelError(419, "HttpException", QStringLiteral("CSRF token mismatch.")));
        }
    }
    // Filled in for public routes as well, because logout needs to know whether somebody is logged
    // in. If the account cannot be found, the session counts as logged out.
    if (session->accountId) {
        c.account = state_.accountById(*session->accountId);
    }
    if (match->auth && !c.account) {
        return finish(
            panelError(401, "AuthenticationException", QStringLiteral("Unauthenticated.")));
    }
    if (match->server) {
        c.server = state_.server(c.params.value(QStringLiteral("server")));
        // An unknown server and one owned by another account get the same 404, so the answer does
        // not tell them apart. The account cannot be null here as long as {server} routes require
        // a login.
        if (!c.server || c.server->ownerId != c.account->id) {
            return finish(panelError(404, "NotFoundHttpException",
                                     QStringLiteral("The requested resource could not be found "
                                                    "on the server.")));
        }
        // Comes after the ownership check, so only the owner learns that the server is installing.
        if (c.server->installing && !match->whileInstalling) {
            return finish(failureResponse(Failure::conflict(
                QStringLiteral("This server has not yet completed its installation process, "
                               "please try again later."))));
        }
    }
    if (!request.body.isEmpty()) {
        // With exceptions turned off, malformed JSON gives a discarded value that is not an
        // object. The body then stays empty and the handler sees its fields as missing. Raw
        // uploads also pass through here, but fileWrite reads the request's own bytes.
        Json parsed = Json::parse(request.body.toStdString(), nullptr, false);
        if (parsed.is_object()) {
            c.body = std::move(parsed);
        }
    }
    return finish((this->*match->handler)(c));
}

// Builds one page of a list with its pagination data. item receives a zero-based index into the
// whole list and is called only for entries on the page. pageSize is the fallback when the query
// has no usable per_page and must be at least 1, because it ends up as a divisor.
Json ApiRouter::paged(const Context& c, int total, int pageSize,
                      const std::function<Json(int)>& item) const {
    bool ok = false;
    int perPage = c.req.queryValue(QStringLiteral("per_page")).value_or(QString()).toInt(&ok);
    if (!ok || perPage < 1) {
        perPage = pageSize;
    }
    // Rounds up, and an empty list still has one page. With 45 entries and 20 per page, (45 + 19)
    // / 20 gives 3 pages, and page 3 covers indexes 40 to 44.
    const int pages = std::max(1, (total + perPage - 1) / perPage);
    int page = c.req.queryValue(QStringLiteral("page")).value_or(QString()).toInt(&ok);
    // Missing, non-numeric or non-positive pages fall back to the first. A page past the end is
    // kept as asked and gives an empty list with only a "previous" link.
    if (!ok || page < 1) {
        page = 1;
    }
    Json data = Json::array();
    for (int i = (page - 1) * perPage; i < std::min(total, page * perPage); ++i) {
        data.push_back(item(i));
    }
    // A direction that does not exist is left out, and an empty "links" object means there is just
    // one page.
    Json links = Json::object();
    auto link = [&](int p) {
        QUrl u = base_;
        u.setPath(c.path);
        u.setQuery(QStringLiteral("page=%1").arg(p));
        return s8(u.toString());
    };
    if (page > 1) {
        links["previous"] = link(page - 1);
    }
    if (page < pages) {
        links["next"] = link(page + 1);
    }
    // Must be read before data is moved into the answer below, which would leave nothing to count.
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

// --- session -------------------------------------------------------------------------------

SimResponse ApiRouter::csrfCookie(Context&) {
    // The answer itself is empty. Its use lies in the cookies that handle attaches, which give the
    // client the token for its later writes.
    return SimResponse::empty(204);
}

// Checks the fields, then the throttle, then the credentials. Because the throttle comes before
// findLogin, a blocked user is turned away even with the right password. With loginThrottle_ at 5,
// five failures within a minute block the sixth attempt; zero or less turns the limit off.
SimResponse ApiRouter::login(Context& c) {
    const QString user = text(c.body, "user").trimmed();
    const QString password = text(c.body, "password");
    if (user.isEmpty() || password.isEmpty()) {
        return failureResponse(user.isEmpty()
                                   ? Failure::invalid(QStringLiteral("user"),
                                                      QStringLiteral("The user field is required."))
                                   : Failure::invalid(QStringLiteral("password"),
                                                      QStringLiteral("The password field is "
                                                                     "required.")));
    }
    // Failures are counted per name in lower case, so "Bob" and "bob" share one counter.
    const QString key = user.toLower();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // This reference points into the hash and is only good until the hash changes, so nothing may
    // use it after the entry is removed further down.
    QList<qint64>& failures = failedLogins_[key];
    // Forgets failures older than 60 seconds. Blocked attempts are not recorded, so the block ends
    // as the old entries age out, even if the client keeps trying.
    failures.removeIf([now](qint64 t) { return now - t > 60'000; });
    if (loginThrottle_ > 0 && failures.size() >= loginThrottle_) {
        return SimResponse::json(429, Json{{"message", "Too Many Attempts."}});
    }
    Account* account = state_.findLogin(user, password);
    if (!account) {
        failures.append(now);
        return failureResponse(Failure::display(
            QStringLiteral("No account matching those credentials could be found.")));
    }
    failedLogins_.remove(key);
    // The login goes to the session that regenerate returns. Its id must be stored in the Context,
    // or handle would look for cookies under the old one.
    Session& session = sessions_.regenerate(c.sessionId);
    session.accountId = account->id;
    c.sessionId = session.id;
    return SimResponse::json(200, Json{{"data",
                                        {{"complete", true},
                                         {"intended", "/"},
                                         {"user",
                                          {{"uuid", s8(account->uuid)},
                                           {"username", s8(account->username)},
                                           {"email", s8(account->email)},
                                           {"name_first", s8(account->firstName)},
                                           {"name_last", s8(account->lastName)},
                                           {"root_admin", false},
                                           {"use_totp", false},
                                           {"language", s8(account->language)},
                                           {"updated_at", s8(isoTime(account->updated))},
                                           {"created_at", s8(isoTime(account->created))}}}}}});
}

// Creates the account but does not log it in: the session is left as it was, and the client has to
// call login next.
SimResponse ApiRouter::registerAccount(Context& c) {
    Account* created = nullptr;
    // A returned failure means that nothing was created. The out pointer is read only when no
    // failure comes back, and the other creating handlers follow the same pattern.
    if (auto f = state_.registerAccount(c.body, &created)) {
        return failureResponse(*f);
    }
    return SimResponse::json(201, record("user", created->toJson()));
}

// Succeeds with 204 even if nobody is logged in, and then keeps the session. Otherwise the session
// is replaced, and the new id makes handle send the replacement's cookies.
SimResponse ApiRouter::logout(Context& c) {
    if (c.account) {
        c.sessionId = sessions_.invalidate(c.sessionId).id;
    }
    return SimResponse::empty(204);
}

SimResponse ApiRouter::account(Context& c) {
    return SimResponse::json(200, record("user", c.account->toJson()));
}

SimResponse ApiRouter::changePassword(Context& c) {
    if (auto f = state_.changePassword(*c.account, c.body)) {
        return failureResponse(*f);
    }
    return SimResponse::empty(204);
}

// The page size is the number of keys, so the whole list fits on one page unless the query asks
// for less. The minimum of 1 keeps paged from dividing by zero for an account without keys. Other
// short lists below do the same.
SimResponse ApiRouter::apiKeys(Context& c) {
    const auto& keys = c.account->apiKeys;
    const int n = int(keys.size());
    return SimResponse::json(
        200, paged(c, n, std::max(1, n), [&](int i) { return apiKeyJson(keys[std::size_t(i)]); }));
}

SimResponse ApiRouter::createApiKey(Context& c) {
    ApiKey key;
    QString token;
    // The secret comes back in a separate out value, since the record built from the key does not
    // contain it.
    if (auto f = state_.createApiKey(*c.account, c.body, &key, &token)) {
        return failureResponse(*f);
    }
    Json answer = apiKeyJson(key);
    // The one and only time the secret leaves the panel.
    answer["attributes"]["token"] = s8(token);
    return SimResponse::json(200, answer);
}

SimResponse ApiRouter::deleteApiKey(Context& c) {
    if (auto f = state_.deleteApiKey(*c.account, c.params.value(QStringLiteral("key")))) {
        return failureResponse(*f);
    }
    return SimResponse::empty(204);
}

// --- servers -------------------------------------------------------------------------------

Json ApiRouter::serverJson(const Server& s) const {
    const NodeInfo& node = state_.node(s.node);
    // Expands the startup template on a copy, so the profile keeps its placeholders. With 2048 MB,
    // "-Xmx{{SERVER_MEMORY}}M" becomes "-Xmx2048M".
    QString invocation = s.profile->startup;
    invocation.replace(QStringLiteral("{{SERVER_MEMORY}}"), QString::number(s.memoryMb));
    // Without a primary allocation, the port and address placeholders stay in the command
    // unexpanded.
    if (const Allocation* p = s.primary()) {
        invocation.replace(QStringLiteral("{{SERVER_PORT}}"), QString::number(p->port));
        invocation.replace(QStringLiteral("{{SERVER_IP}}"), p->ip);
    }
    Json vars = Json::array();
    // Variables are replaced after the built-in names, so a variable called SERVER_MEMORY cannot
    // change the value inserted above. The replacements run in list order, and a value that itself
    // contains a placeholder is expanded if that variable comes later.
    for (const Variable& v : s.variables) {
        invocation.replace(QStringLiteral("{{%1}}").arg(v.def.env), v.value());
        vars.push_back(variableJson(v));
    }
    Json allocs = Json::array();
    for (const Allocation& a : s.allocations) {
        allocs.push_back(allocationJson(a));
    }
    // Ownership can be stated as a constant because callers pass only servers of the logged-in
    // account. The installing flag shows up twice, as "status" and as "is_installing", and both
    // must stay in step.
    return record("server", {{"server_owner", true},
                             {"identifier", s8(s.identifier)},
                             {"internal_id", s.internalId},
                             {"uuid", s8(s.uuid)},
                             {"name", s8(s.name)},
                             {"node", s8(s.node)},
                             {"is_node_under_maintenance", false},
                             {"sftp_details", {{"ip", s8(node.fqdn)}, {"port", node.sftpPort}}},
                             {"description", s8(s.description)},
                             {"limits",
                              {{"memory", s.memoryMb},
                               {"swap", s.swapMb},
                               {"disk", s.diskMb},
                               {"io", s.io},
                               {"cpu", s.cpuPct},
                               {"threads", nullptr},
                               {"oom_disabled", true}}},
                             {"invocation", s8(invocation)},
                             {"docker_image", s8(s.profile->dockerImage)},
                             {"egg_features", Json::array()},
                             {"feature_limits",
                              {{"databases", s.databaseLimit},
                               {"allocations", s.allocationLimit},
                               {"backups", s.backupLimit}}},
                             {"status", s.installing ? Json("installing") : Json(nullptr)},
                             {"is_suspended", false},
                             {"is_installing", s.installing},
                             {"is_transferring", false},
                             {"relationships",
                              {{"allocations", {{"object", "list"}, {"data", std::move(allocs)}}},
                               {"variables", {{"object", "list"}, {"data", std::move(vars)}}}}}});
}

// Lists only the account's own servers, and builds the large server record just for those on the
// requested page.
SimResponse ApiRouter::serverList(Context& c) {
    const std::vector<Server*> servers = state_.serversOf(c.account->id);
    return SimResponse::json(200, paged(c, int(servers.size()), serverPageSize_, [&](int i) {
                                 return serverJson(*servers[std::size_t(i)]);
                             }));
}

SimResponse ApiRouter::serverView(Context& c) {
    Json answer = serverJson(*c.server);
    // "meta" sits beside "object" and "attributes", not inside them. The owner gets the wildcard
    // permission.
    answer["meta"] = {{"is_server_owner", true}, {"user_permissions", Json::array({"*"})}};
    return SimResponse::json(200, answer);
}

// Opens no connection itself. It hands out a token tied to this server and account, plus the
// address where the client must present it.
SimResponse ApiRouter::websocket(Context& c) {
    QUrl socket = socketBase_;
    // Replaces any path that the configured socket base has, so only its scheme, host and port
    // matter as a prefix.
    socket.setPath(QStringLiteral("/api/servers/%1/ws").arg(c.server->uuid));
    // User info is removed from the base URL, so a name or password in it does not get passed
    // along with the token.
    const QString token =
        hub_.tokens().issue(c.server->uuid, c.account->uuid, state_.timings().tokenLifetimeMs,
                            base_.toString(QUrl::RemoveUserInfo));
    return SimResponse::json(
        200, Json{{"data",
                   {{"token", s8(token)}, {"socket", s8(socket.toString(QUrl::FullyEncoded))}}}});
}

SimResponse ApiRouter::resources(Context& c) {
    // One call supplies all the figures, so the state and the counters in an answer belong to the
    // same reading.
    const Resources r = state_.resources(*c.server);
    return SimResponse::json(200, record("stats", {{"current_state", s8(stateName(r.state))},
                                                   {"is_suspended", false},
                                                   {"resources",
                                                    {{"memory_bytes", r.memoryBytes},
                                                     {"cpu_absolute", r.cpu},
                                                     {"disk_bytes", r.diskBytes},
                                                     {"network_rx_bytes", r.rxBytes},
                                                     {"network_tx_bytes", r.txBytes},
                                                     {"uptime", r.uptimeMs}}}}));
}

// A missing signal reaches state_ as an empty string, and state_ decides what to accept. command
// works the same way.
SimResponse ApiRouter::power(Context& c) {
    if (auto f = state_.power(*c.server, text(c.body, "signal"))) {
        return failureResponse(*f);
    }
    return SimResponse::empty(204);
}

SimResponse ApiRouter::command(Context& c) {
    if (auto f = state_.command(*c.server, text(c.body, "command"))) {
        return failureResponse(*f);
    }
    return SimResponse::empty(204);
}

// --- files ---------------------------------------------------------------------------------

SimResponse ApiRouter::fileList(Context& c) {
    const QString dir = c.req.queryValue(QStringLiteral("directory")).value_or(QStringLiteral("/"));
    // The partition below is stable, so each group keeps the order in which list filled the
    // vector. From "a.txt", "b", "c.txt", with b a folder, it makes "b", "a.txt", "c.txt".
    std::vector<FileEntry> entries;
    if (const FsError e = c.server->files.list(dir, entries); e != FsError::None) {
        return fsError(e);
    }
    // Folders first, each group by name, like the daemon lists them.
    std::stable_partition(entries.begin(), entries.end(),
                          [](const FileEntry& e) { return !e.isFile; });
    Json data = Json::array();
    for (const FileEntry& e : entries) {
        data.push_back(fileJson(e));
    }
    return SimResponse::json(200, Json{{"object", "list"}, {"data", std::move(data)}});
}

// Sends the raw bytes as plain text and not as a JSON record. The checks run from a missing name
// to a missing file, a directory and finally the size, as the later ones need the node.
SimResponse ApiRouter::fileContents(Context& c) {
    const auto file = c.req.queryValue(QStringLiteral("file"));
    if (!file || file->isEmpty()) {
        return failureResponse(Failure::invalid(QStringLiteral("file"),
                                                QStringLiteral("The file field is required.")));
    }
    const FileNode* node = c.server->files.find(*file);
    if (!node) {
        return fsError(FsError::NotFound);
    }
    if (node->isDir) {
        return fsError(FsError::IsADirectory);
    }
    // A file of exactly the maximum size can still be opened.
    if (node->size() > state_.maxEditBytes()) {
        return failureResponse(Failure::display(
            QStringLiteral("The file you are attempting to open is too large to view in the "
                           "file editor.")));
    }
    return SimResponse::text(200, node->bytes(), "text/plain");
}

// The request body is the new file content, byte for byte, and the target path comes from the
// query.
SimResponse ApiRouter::fileWrite(Context& c) {
    const auto file = c.req.queryValue(QStringLiteral("file"));
    if (!file || file->isEmpty()) {
        return failureResponse(Failure::invalid(QStringLiteral("file"),
                                                QStringLiteral("The file field is required.")));
    }
    const FileNode* old = c.server->files.find(*file);
    // Overwriting costs only the difference: putting 500 bytes over a 300-byte file grows the disk
    // by 200, and a shorter file gives a negative growth. A directory of that name counts as zero
    // here, and the outcome is left to write.
    const qint64 growth = c.req.body.size() - (old && !old->isDir ? old->size() : 0);
    // A limit of 0 means unlimited. With 1 MB the total may reach exactly 1048576 bytes. The check
    // runs before the write, so a refused upload leaves the old file as it was.
    if (c.server->diskMb > 0 &&
        c.server->files.totalSize() + growth > c.server->diskMb * 1024 * 1024) {
        return failureResponse(
            Failure::display(QStringLiteral("This server is out of available disk space.")));
    }
    if (const FsError e = c.server->files.write(*file, c.req.body, state_.now());
        e != FsError::None) {
        return fsError(e);
    }
    return SimResponse::empty(204);
}

// Deletes the listed names below root, which defaults to "/". The first real error ends the loop,
// and names removed before it stay removed.
SimResponse ApiRouter::fileDelete(Context& c) {
    const QString root = text(c.body, "root");
    const Json files = c.body.contains("files") ? c.body["files"] : Json();
    if (!files.is_array() || files.empty()) {
        return failureResponse(Failure::invalid(QStringLiteral("files"),
                                                QStringLiteral("The files field is required.")));
    }
    for (const Json& f : files) {
        // An entry that is not a string is passed on as an empty name, which leaves the verdict to
        // remove.
        const QString name =
            f.is_string() ? QString::fromStdString(f.get<std::string>()) : QString();
        const FsError e = c.server->files.remove(root.isEmpty() ? QStringLiteral("/") : root, name);
        // Like the daemon: a name that is already gone is not an error.
        if (e != FsError::None && e != FsError::NotFound) {
            return fsError(e);
        }
    }
    return SimResponse::empty(204);
}

SimResponse ApiRouter::createFolder(Context& c) {
    const QString name = text(c.body, "name");
    // Trimming serves only to catch blank names. The name itself is passed on with its spaces.
    if (name.trimmed().isEmpty()) {
        return failureResponse(Failure::invalid(QStringLiteral("name"),
                                                QStringLiteral("The name field is required.")));
    }
    const QString root = text(c.body, "root");
    if (const FsError e = c.server->files.makeDir(root.isEmpty() ? QStringLiteral("/") : root, name,
                                                  state_.now());
        e != FsError::None) {
        return fsError(e);
    }
    return SimResponse::empty(204);
}

// --- startup -------------------------------------------------------------------------------

SimResponse ApiRouter::startup(Context& c) {
    const auto& vars = c.server->variables;
    const int n = int(vars.size());
    // Starts from the paged list of variables and adds the command data to its "meta", next to
    // "pagination".
    Json answer =
        paged(c, n, std::max(1, n), [&](int i) { return variableJson(vars[std::size_t(i)]); });
    // Builds the full server record just for its expanded command, so both views show the same
    // text.
    const Json server = serverJson(*c.server);
    answer["meta"]["startup_command"] = server["attributes"]["invocation"];
    answer["meta"]["docker_images"] = {{"Default", s8(c.server->profile->dockerImage)}};
    answer["meta"]["raw_startup_command"] = s8(c.server->profile->startup);
    return SimResponse::json(200, answer);
}

// The value may arrive as a JSON number or boolean, since text turns 2048 into "2048". A missing
// value looks like an empty one.
SimResponse ApiRouter::setVariable(Context& c) {
    Variable* changed = nullptr;
    if (auto f =
            state_.setVariable(*c.server, text(c.body, "key"), text(c.body, "value"), &changed)) {
        return failureResponse(*f);
    }
    Json answer = variableJson(*changed);
    // Built after the change, so startup_command already contains the new value, while
    // raw_startup_command still shows the placeholders.
    answer["meta"] = {{"startup_command", serverJson(*c.server)["attributes"]["invocation"]},
                      {"raw_startup_command", s8(c.server->profile->startup)}};
    return SimResponse::json(200, answer);
}

// --- backups -------------------------------------------------------------------------------

SimResponse ApiRouter::backups(Context& c) {
    const auto& list = c.server->backups;
    Json answer = paged(c, int(list.size()), backupPageSize_,
                        [&](int i) { return backupJson(list[std::size_t(i)]); });
    // Counts all backups of the server, whereas "data" holds only the current page.
    answer["meta"]["backup_count"] = int(c.server->backups.size());
    return SimResponse::json(200, answer);
}

SimResponse ApiRouter::createBackup(Context& c) {
    Backup* created = nullptr;
    // Only a JSON true locks the backup. The string "true" or the number 1 counts as false and
    // raises no error.
    const bool locked =
        c.body.contains("locked") && c.body["locked"].is_boolean() && c.body["locked"].get<bool>();
    if (auto f = state_.createBackup(*c.server, text(c.body, "name"), locked, &created)) {
        return failureResponse(*f);
    }
    return SimResponse::json(200, backupJson(*created));
}

// Searches only this server's backups, so the id of another server's backup is reported as not
// found.
SimResponse ApiRouter::backup(Context& c) {
    for (const Backup& b : c.server->backups) {
        if (b.uuid == c.params.value(QStringLiteral("backup"))) {
            return SimResponse::json(200, backupJson(b));
        }
    }
    return failureResponse(Failure::notFound());
}

SimResponse ApiRouter::deleteBackup(Context& c) {
    if (auto f = state_.deleteBackup(*c.server, c.params.value(QStringLiteral("backup")))) {
        return failureResponse(*f);
    }
    return SimResponse::empty(204);
}

SimResponse ApiRouter::restoreBackup(Context& c) {
    // Accepts only a JSON true, as for "locked" above, so a request without the field restores
    // without truncating.
    const bool truncate = c.body.contains("truncate") && c.body["truncate"].is_boolean() &&
                          c.body["truncate"].get<bool>();
    if (auto f =
            state_.restoreBackup(*c.server, c.params.value(QStringLiteral("backup")), truncate)) {
        return failureResponse(*f);
    }
    return SimResponse::empty(204);
}

// --- databases -----------------------------------------------------------------------------

namespace {

// The password is nested under "relationships". When it is not wanted, that key is absent and not
// null.
Json databaseJson(const Database& d, const NodeInfo& node, bool withPassword) {
    Json attributes{{"id", s8(d.id)},
                    {"host", {{"address", s8(node.dbHost)}, {"port", 3306}}},
                    {"name", s8(d.name)},
                    {"username", s8(d.username)},
                    {"connections_from", s8(d.remote)},
                    {"max_connections", d.maxConnections}};
    if (withPassword) {
        attributes["relationships"] = {
            {"password",
             {{"object", "database_password"}, {"attributes", {{"password", s8(d.password)}}}}}};
    }
    return record("server_database", std::move(attributes));
}

} // namespace

SimResponse ApiRouter::databases(Context& c) {
    // Splits a comma-separated list and ignores empty parts, so "include=,password" still asks for
    // the password. The word has to match exactly.
    const QStringList include = c.req.queryValue(QStringLiteral("include"))
                                    .value_or(QString())
                                    .split(QLatin1Char(','), Qt::SkipEmptyParts);
    const bool withPassword = include.contains(QStringLiteral("password"));
    const auto& list = c.server->databases;
    const NodeInfo& node = state_.node(c.server->node);
    const int n = int(list.size());
    return SimResponse::json(200, paged(c, n, std::max(1, n), [&](int i) {
                                 return databaseJson(list[std::size_t(i)], node, withPassword);
                             }));
}

SimResponse ApiRouter::createDatabase(Context& c) {
    Database* created = nullptr;
    if (auto f = state_.createDatabase(*c.server, text(c.body, "database"), text(c.body, "remote"),
                                       &created)) {
        return failureResponse(*f);
    }
    // Includes the password without being asked, unlike the list, where the client must request
    // it.
    return SimResponse::json(200, databaseJson(*created, state_.node(c.server->node), true));
}

SimResponse ApiRouter::deleteDatabase(Context& c) {
    if (auto f = state_.deleteDatabase(*c.server, c.params.value(QStringLiteral("database")))) {
        return failureResponse(*f);
    }
    return SimResponse::empty(204);
}

// --- network and settings ------------------------------------------------------------------

SimResponse ApiRouter::allocations(Context& c) {
    const auto& list = c.server->allocations;
    const int n = int(list.size());
    return SimResponse::json(200, paged(c, n, std::max(1, n), [&](int i) {
                                 return allocationJson(list[std::size_t(i)]);
                             }));
}

SimResponse ApiRouter::setPrimary(Context& c) {
    bool ok = false;
    const qint64 id = c.params.value(QStringLiteral("allocation")).toLongLong(&ok);
    Allocation* changed = nullptr;
    // An id that is not a number gets the not-found answer straight away and never reaches state_.
    if (!ok) {
        return failureResponse(Failure::notFound());
    }
    if (auto f = state_.setPrimary(*c.server, id, &changed)) {
        return failureResponse(*f);
    }
    return SimResponse::json(200, allocationJson(*changed));
}

SimResponse ApiRouter::rename(Context& c) {
    // Passes the whole body on, so checking and choosing the fields is up to state_.
    if (auto f = state_.rename(*c.server, c.body)) {
        return failureResponse(*f);
    }
    return SimResponse::empty(204);
}

// Answers 202 with an empty array, meaning accepted and not finished. As long as the server's
// installing flag is set, handle refuses the routes that are not marked for use during
// installation.
SimResponse ApiRouter::reinstall(Context& c) {
    if (auto f = state_.reinstall(*c.server)) {
        return failureResponse(*f);
    }
    return SimResponse::json(202, Json::array());
}

} // namespace sim
