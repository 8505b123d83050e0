/*
 * Serves the backups of one server out of the list kept in c.server, which the router has filled
 * in for the handler. Reads search or page that list directly, while changes go through state
 * functions that either return a Failure or apply the change, after which the handler logs it and
 * answers. A download isn't served here: the handler issues a token and answers with a link to the
 * node. Handlers that log a backup's name depend on reading it while the record is still there.
 */
#include "resource_routes.h"

#include "router.h"
#include "state/panel_state.h"

namespace sim {

namespace {

// A checksum or completion time that isn't there yet is sent as null, not left out, so clients can
// rely on both keys being present.
Json backupJson(const Backup& b) {
    return record("backup", {{"uuid", s8(b.uuid)},
                             {"is_successful", b.successful},
                             {"is_locked", b.locked},
                             {"name", s8(b.name)},
                             {"ignored_files", jsonList(b.ignored)},
                             {"checksum", nullable(b.checksum)},
                             {"bytes", b.bytes},
                             {"created_at", s8(isoTime(b.created))},
                             {"completed_at", nullable(b.completed)}});
}

} // namespace

void addBackupRoutes(Router& router) {
    PanelState& state = router.state();

    router.add("GET", "api/client/servers/{server}/backups", [&router](RouteContext& c) {
        const auto& list = c.server->backups;
        Json answer = router.paged(
            c, int(list.size()), router.settings().backupPageSize,
            [&](int i) { return backupJson(list[std::size_t(i)]); }, 50);
        // Added after paging and taken from the full list, so it doesn't shrink with the page:
        // with 60 backups, a page showing 20 still reports 60.
        answer["meta"]["backup_count"] = int(list.size());
        return SimResponse::json(200, answer);
    });
    router.add("POST", "api/client/servers/{server}/backups", [&state](RouteContext& c) {
        Backup* created = nullptr;
        // Asked before the attempt, so the wait describes the throttle as createBackup is about to
        // meet it and not as it stands afterwards.
        const std::optional<qint64> wait = backupThrottleWait(state, *c.server);
        if (auto f = createBackup(state, *c.server, c.field("name"), c.fieldFlag("is_locked"),
                                  &created)) {
            SimResponse answer = failureResponse(*f);
            // Other refusals can happen while a wait is known, so the status is checked too; only
            // a 429 gets the header. Retry-After counts in seconds, so the wait must be in seconds
            // as well.
            if (f->status == 429 && wait) {
                answer.withHeader("Retry-After", QByteArray::number(*wait));
            }
            return answer;
        }
        logActivity(state, c, "server:backup.start",
                    {{"name", s8(created->name)}, {"locked", created->locked}});
        return SimResponse::json(200, backupJson(*created));
    });
    router.add("GET", "api/client/servers/{server}/backups/{backup}", [](RouteContext& c) {
        for (const Backup& b : c.server->backups) {
            if (b.uuid == c.param("backup")) {
                return SimResponse::json(200, backupJson(b));
            }
        }
        return failureResponse(Failure::notFound());
    });
    router.add(
        "GET", "api/client/servers/{server}/backups/{backup}/download",
        [&router, &state](RouteContext& c) {
            for (const Backup& b : c.server->backups) {
                if (b.uuid != c.param("backup")) {
                    continue;
                }
                // The panel signs a link whatever the backup's state; the node decides.
                const QString token =
                    state.downloads().issue(c.server->uuid, b.uuid, state.timings().downloadLinkMs,
                                            state.now().toMSecsSinceEpoch());
                // A copy of the setting, so putting a path and query on it leaves the configured
                // node address as it was.
                QUrl url = router.settings().nodeBase;
                url.setPath(QStringLiteral("/download/backup"));
                url.setQuery(QStringLiteral("token=") + token);
                return SimResponse::json(
                    200, Json{{"object", "signed_url"},
                              {"attributes", {{"url", s8(url.toString(QUrl::FullyEncoded))}}}});
            }
            return failureResponse(Failure::notFound());
        });
    router.add("DELETE", "api/client/servers/{server}/backups/{backup}", [&state](RouteContext& c) {
        Json properties;
        // The name and outcome must be read before deleteBackup, since the record is gone
        // afterwards. A backup counts as failed only if it has completed without success; one
        // still running is logged with failed false.
        for (const Backup& b : c.server->backups) {
            if (b.uuid == c.param("backup")) {
                properties = {{"name", s8(b.name)}, {"failed", b.completed && !b.successful}};
            }
        }
        if (Result f = deleteBackup(*c.server, c.param("backup"))) {
            return failureResponse(*f);
        }
        logActivity(state, c, "server:backup.delete", std::move(properties));
        return SimResponse::empty(204);
    });
    router.add(
        "POST", "api/client/servers/{server}/backups/{backup}/lock", [&state](RouteContext& c) {
            Backup* changed = nullptr;
            if (Result f = toggleBackupLock(*c.server, c.param("backup"), &changed)) {
                return failureResponse(*f);
            }
            // The flag is read after the toggle, so it shows the new state: a backup that was
            // unlocked is now locked and logs server:backup.lock.
            logActivity(state, c, changed->locked ? "server:backup.lock" : "server:backup.unlock",
                        {{"name", s8(changed->name)}});
            return SimResponse::json(200, backupJson(*changed));
        });
    router.add("POST", "api/client/servers/{server}/backups/{backup}/restore",
               [&state](RouteContext& c) {
                   // The panel's boolean rule: true, false, 1 or 0 (also as texts "1"/"0").
                   const auto it = c.body.find("truncate");
                   // A missing field and an explicit null are treated alike, and both mean false.
                   const bool given = it != c.body.end() && !it->is_null();
                   // Stays empty when no branch below accepts the value, which is what leads to
                   // the refusal. So 1 and "1" give true, while 2, 1.0 and the text "true" are
                   // refused.
                   std::optional<bool> read;
                   if (!given) {
                       read = false;
                   } else if (it->is_boolean()) {
                       read = it->get<bool>();
                   } else if (it->is_number_integer() && (*it == 0 || *it == 1)) {
                       read = *it == 1;
                   } else if (it->is_string() && (*it == "0" || *it == "1")) {
                       read = *it == "1";
                   }
                   if (!read) {
                       return failureResponse(Failure::listedInvalid(
                           QStringLiteral("truncate"), QStringLiteral("boolean"),
                           QStringLiteral("The truncate field must be true or false.")));
                   }
                   const bool truncate = *read;
                   if (Result f = restoreBackup(state, *c.server, c.param("backup"), truncate)) {
                       return failureResponse(*f);
                   }
                   // The restore works by identifier alone, so the name for the entry is looked up
                   // here, once the restore has been accepted.
                   for (const Backup& b : c.server->backups) {
                       if (b.uuid == c.param("backup")) {
                           logActivity(state, c, "server:backup.restore",
                                       {{"name", s8(b.name)}, {"truncate", truncate}});
                       }
                   }
                   return SimResponse::empty(204);
               });
}

} // namespace sim
