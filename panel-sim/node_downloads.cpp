/*
 * Answers requests for backup archives the way the node does. The checks run from path to method,
 * token, server and backup, and the first that fails decides the error. Server and backup are both
 * taken from the token's claims, so the request itself needs no other parameter.
 */
#include "node_downloads.h"

#include "state/panel_state.h"

namespace sim {

namespace {

// The daemon's error form: one "error" text, no panel envelope.
SimResponse nodeError(int status, const char* message) {
    return SimResponse::json(status, Json{{"error", message}});
}

} // namespace

SimResponse serveNodeRequest(PanelState& state, const SimRequest& request) {
    if (request.path != QLatin1String("/download/backup")) {
        return nodeError(404, "The requested resource does not exist on this instance.");
    }
    // Stands before the token is redeemed, so a request with a wrong method leaves the token
    // untouched.
    if (request.method != "GET" && request.method != "HEAD") {
        return nodeError(405, "The requested method is not allowed for this resource.");
    }
    DownloadTokens::Claims claims;
    // A missing token is passed on as an empty string and judged like others. The claims are read
    // only after the Ok verdict.
    const auto verdict =
        state.downloads().redeem(request.queryValue(QStringLiteral("token")).value_or(QString()),
                                 &claims, state.now().toMSecsSinceEpoch());
    switch (verdict) {
    case DownloadTokens::Verdict::Malformed:
    case DownloadTokens::Verdict::BadSignature:
    case DownloadTokens::Verdict::Expired:
        return nodeError(403, "You are not authorized to access this endpoint.");
    case DownloadTokens::Verdict::Spent:
        return nodeError(404, "The requested resource was not found on this server.");
    case DownloadTokens::Verdict::Ok:
        break;
    }
    Server* server = state.server(claims.serverUuid);
    if (!server) {
        return nodeError(404, "The requested resource was not found on this server.");
    }
    for (const Backup& b : server->backups) {
        if (b.uuid != claims.backupUuid) {
            continue;
        }
        // A running or failed backup has no archive on the node yet.
        if (!b.completed || !b.successful) {
            // The uuid has matched, so searching on is pointless; leaving the loop gives the same
            // 404 as an unknown backup.
            break;
        }
        SimResponse answer = SimResponse::text(200, backupArchive(b), "application/octet-stream");
        answer.withHeader("Content-Disposition",
                          "attachment; filename=\"" + b.uuid.toLatin1() + ".tar.gz\"");
        return answer;
    }
    return nodeError(404, "The requested backup was not found on this server.");
}

} // namespace sim
