/*
 * Answers the requests about servers themselves: the account's list, one server's detail, its
 * console socket, its resource usage, and the power and command actions. The list and the detail
 * share one record builder, which takes the viewing account's id because ownership is relative to
 * who asks. Power and command pass through the state functions, and an activity entry is written
 * only after those accept the request. Usage answers are cached on the server object, so
 * successive requests share that state.
 */
#include "resource_routes.h"

#include "console_hub.h"
#include "router.h"
#include "state/panel_state.h"

namespace sim {

namespace {

Json listOf(Json data) {
    return {{"object", "list"}, {"data", std::move(data)}};
}

// `viewer` affects only "server_owner"; the rest of the record is the same for owner and subuser.
// An install takes precedence in "status": with both installing and restoring set it reads
// "installing", with only restoring "restoring_backup", and with neither it is null.
// "is_installing" follows the same flag, so the two fields agree.
Json serverJson(const PanelState& state, const Server& s, qint64 viewer) {
    const NodeInfo& node = state.node(s.node);
    Json vars = Json::array();
    for (const Variable& v : s.variables) {
        vars.push_back(variableJson(v));
    }
    Json allocs = Json::array();
    for (const Allocation& a : s.allocations) {
        allocs.push_back(allocationJson(a));
    }
    return record("server", {{"server_owner", s.ownerId == viewer},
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
                             {"invocation", s8(invocation(s))},
                             {"docker_image", s8(s.image)},
                             {"egg_features", Json::array()},
                             {"feature_limits",
                              {{"databases", s.databaseLimit},
                               {"allocations", s.allocationLimit},
                               {"backups", s.backupLimit}}},
                             {"status", s.installing  ? Json("installing")
                                        : s.restoring ? Json("restoring_backup")
                                                      : Json(nullptr)},
                             {"is_suspended", false},
                             {"is_installing", s.installing},
                             {"is_transferring", false},
                             {"relationships",
                              {{"allocations", listOf(std::move(allocs))},
                               {"variables", listOf(std::move(vars))}}}});
}

Json statsJson(const Resources& r) {
    return record("stats", {{"current_state", s8(stateName(r.state))},
                            {"is_suspended", false},
                            {"resources",
                             {{"memory_bytes", r.memoryBytes},
                              {"cpu_absolute", r.cpu},
                              {"disk_bytes", r.diskBytes},
                              {"network_rx_bytes", r.rxBytes},
                              {"network_tx_bytes", r.txBytes},
                              {"uptime", r.uptimeMs}}}});
}

SimResponse websocket(Router& router, const RouteContext& c) {
    const RouteSettings& settings = router.settings();
    // Works on a copy, so setting the path leaves the shared settings unchanged. A path already in
    // the configured base is replaced, not extended: for a server with uuid "abc" the result
    // always ends in "/api/servers/abc/ws".
    QUrl socket = settings.socketBase;
    socket.setPath(QStringLiteral("/api/servers/%1/ws").arg(c.server->uuid));
    // The token is issued for this pair of server and account, with the lifetime taken from the
    // state's timings. User name and password are stripped from the base URL before it goes in as
    // the issuer, so they can't travel to the client inside the token.
    const QString token = router.hub().tokens().issue(c.server->uuid, c.account->uuid,
                                                      router.state().timings().tokenLifetimeMs,
                                                      settings.base.toString(QUrl::RemoveUserInfo));
    return SimResponse::json(
        200, Json{{"data",
                   {{"token", s8(token)}, {"socket", s8(socket.toString(QUrl::FullyEncoded))}}}});
}

} // namespace

void addServerRoutes(Router& router) {
    PanelState& state = router.state();
    // The detail and the socket stay open during an install, so its output can be watched.
    const RouteRules duringInstall{.whileInstalling = true};

    router.add("GET", "api/client", [&router, &state](RouteContext& c) {
        // The total passed on is the number of all the account's servers, while the callback
        // builds a record only for the indexes the page asks for. It may capture the local vector
        // by reference because it is used only during the call to paged.
        const std::vector<Server*> servers = state.serversOf(c.account->id);
        return SimResponse::json(
            200, router.paged(c, int(servers.size()), router.settings().serverPageSize, [&](int i) {
                return serverJson(state, *servers[std::size_t(i)], c.account->id);
            }));
    });
    router.add(
        "GET", "api/client/servers/{server}",
        [&state](RouteContext& c) {
            const qint64 viewer = c.account->id;
            Json answer = serverJson(state, *c.server, viewer);
            Json held = Json::array();
            // The permissions are looked up for the viewer, so owner and subuser can get different
            // lists for the same server. They go into "meta", beside the record's "attributes".
            for (const QString& p : c.server->permissionsOf(viewer)) {
                held.push_back(s8(p));
            }
            answer["meta"] = {{"is_server_owner", c.server->ownerId == viewer},
                              {"user_permissions", std::move(held)}};
            return SimResponse::json(200, answer);
        },
        duringInstall);
    router.add(
        "GET", "api/client/servers/{server}/websocket",
        [&router](RouteContext& c) { return websocket(router, c); }, duringInstall);
    router.add("GET", "api/client/servers/{server}/resources", [&state](RouteContext& c) {
        // As the panel does: the node is asked at most once per cache lifetime per server.
        Server& s = *c.server;
        const QDateTime now = state.now();
        // The usage is built anew when there is no stored answer, when its time is not valid, or
        // when it has reached the cache lifetime. With a lifetime of 20000 ms, an answer 19999 ms
        // old is sent again and one 20000 ms old is replaced. Age is measured on the state's
        // clock, so both times must come from state.now().
        if (s.usageAnswer.is_null() || !s.usageAnsweredAt.isValid() ||
            s.usageAnsweredAt.msecsTo(now) >= state.timings().usageCacheMs) {
            s.usageAnswer = statsJson(resources(state, s));
            s.usageAnsweredAt = now;
        }
        return SimResponse::json(200, s.usageAnswer);
    });
    router.add("POST", "api/client/servers/{server}/power", [&state](RouteContext& c) {
        const QString signal = c.field("signal");
        if (Result f = power(state, *c.server, signal)) {
            return failureResponse(*f);
        }
        // The signal becomes part of the event name: "start" logs "server:power.start". Logging
        // after the check keeps refused signals out of the event names. The temporary string lives
        // until the call ends, which keeps the c_str pointer valid.
        logActivity(state, c, ("server:power." + signal.toStdString()).c_str());
        return SimResponse::empty(204);
    });
    router.add("POST", "api/client/servers/{server}/command", [&state](RouteContext& c) {
        const QString command = c.field("command");
        // The command is handed over as it was received; only the logged copy is trimmed, so " say
        // hi " is logged as "say hi".
        if (Result f = sendCommand(state, *c.server, command)) {
            return failureResponse(*f);
        }
        logActivity(state, c, "server:console.command", {{"command", s8(command.trimmed())}});
        return SimResponse::empty(204);
    });
}

} // namespace sim
