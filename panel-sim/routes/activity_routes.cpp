/*
 * Answers two activity lists, one for a server and one for the account's own events. Each route
 * gives listActivity a predicate that picks its entries; listActivity then reads filter and sort
 * from the query, refuses names it doesn't know, collects pointers to the matching entries, orders
 * them and has the router page them through entryJson. That function adapts an entry to the person
 * looking and uses sentenceKeys to tell whether it holds more than its sentence says. Nothing here
 * changes the log.
 */
#include "resource_routes.h"

#include "router.h"
#include "state/panel_state.h"

#include <QCryptographicHash>

#include <algorithm>
#include <map>

namespace sim {

namespace {

// The properties each event's own sentence on the panel names; any other makes
// has_additional_metadata true. Events not listed name all of theirs.
const std::map<QString, QStringList>& sentenceKeys() {
    // Built on first use and shared by later calls. The empty list for auth:fail differs from
    // leaving the event out: with it, any property at all counts as additional.
    static const std::map<QString, QStringList> keys = {
        {QStringLiteral("auth:fail"), {}},
        {QStringLiteral("server:schedule.update"), {QStringLiteral("name")}},
        {QStringLiteral("server:task.create"), {QStringLiteral("name"), QStringLiteral("action")}},
        {QStringLiteral("server:task.update"), {QStringLiteral("name"), QStringLiteral("action")}},
        {QStringLiteral("server:task.delete"), {QStringLiteral("name")}},
        {QStringLiteral("server:backup.start"), {QStringLiteral("name")}},
        {QStringLiteral("server:backup.delete"), {QStringLiteral("name")}},
    };
    return keys;
}

Json actorJson(const Account& a) {
    // Gravatar finds an image by the MD5 of the lower-case address, so lowering must come before
    // hashing, or spellings that differ only in case would get different images.
    const QByteArray hash =
        QCryptographicHash::hash(a.email.toLower().toUtf8(), QCryptographicHash::Md5).toHex();
    return record("user", {{"uuid", s8(a.uuid)},
                           {"username", s8(a.username)},
                           {"email", s8(a.email)},
                           {"image", "https://gravatar.com/avatar/" + hash.toStdString()},
                           {"2fa_enabled", !a.totpCode.isEmpty()},
                           {"created_at", s8(isoTime(a.created))}});
}

// As the panel shows an entry to `viewer`: another person's address hidden, each list with
// its count (a lone list's count called "count"), folders written "/path/".
Json entryJson(PanelState& state, const ActivityEntry& e, const Account& viewer, bool withActor) {
    // Ownership goes by actorId, not accountId. An entry without an actor belongs to nobody, so
    // its address is hidden from every viewer.
    const bool own = e.actorId && *e.actorId == viewer.id;
    Json properties = Json::object();
    std::vector<std::string> counts;
    for (const auto& [key, value] : e.properties.items()) {
        if (key == "ip" && !own) {
            properties[key] = "[hidden]";
        } else if (value.is_array()) {
            properties[key] = value;
            properties[key + "_count"] = value.size();
            counts.push_back(key + "_count");
        } else if (key == "directory" && value.is_string()) {
            // Slashes are stripped from both ends before one is put on each side, so "logs",
            // "/logs" and "/logs/" all become "/logs/". An empty or root folder first gives "//",
            // which the replace below turns into "/".
            QString d = QStringLiteral("/") +
                        QString::fromStdString(value.get<std::string>())
                            .remove(QRegularExpression(QStringLiteral("^/+|/+$"))) +
                        QStringLiteral("/");
            properties[key] = s8(d.replace(QStringLiteral("//"), QStringLiteral("/")));
        } else {
            properties[key] = value;
        }
    }
    // A lone list gives up its own count name: files with two items first gets files_count 2,
    // which then becomes count 2, while files itself stays. With two lists both keep their names,
    // since a bare count couldn't tell which one it means.
    if (counts.size() == 1) {
        properties["count"] = properties[counts.front()];
        properties.erase(counts.front());
    }
    bool more = false;
    const auto used = sentenceKeys().find(e.event);
    // This walks the stored properties, not the rendered ones, so the added counts have no
    // influence. A server:backup.start entry with name and locked gives true, because its sentence
    // names only name.
    for (const auto& [key, value] : e.properties.items()) {
        const QString k = QString::fromStdString(key);
        if (k == u"ip" || k == u"useragent" ||
            (used != sentenceKeys().end() && !used->second.contains(k))) {
            more = true;
        }
    }
    Json attributes{{"id", s8(e.id)},
                    {"batch", nullptr},
                    {"event", s8(e.event)},
                    {"is_api", e.viaKey},
                    {"ip", own ? Json(s8(e.ip)) : Json(nullptr)},
                    {"description", nullptr},
                    {"properties", std::move(properties)},
                    {"has_additional_metadata", more},
                    {"timestamp", s8(isoTime(e.at))}};
    if (withActor) {
        // An entry without an actor, or whose account isn't found, still gets the relation as a
        // null resource, so a client that asked for it finds the key.
        const Account* actor = e.actorId ? state.accountById(*e.actorId) : nullptr;
        attributes["relationships"] = {
            {"actor", actor ? actorJson(*actor) : Json{{"object", "null_resource"}}}};
    }
    return record("activity_log", std::move(attributes));
}

SimResponse queryError(const char* code, const QString& detail) {
    return failureResponse(Failure{400, QString::fromLatin1(code), detail, {}});
}

// Unknown names are gathered over the whole query before anything is refused, so one answer can
// name several. A bad filter is reported ahead of a bad sort. The caller's predicate decides which
// entries belong to the list.
SimResponse listActivity(Router& router, RouteContext& c,
                         const std::function<bool(const ActivityEntry&)>& belongs) {
    PanelState& state = router.state();
    QStringList filters;
    bool newestFirst = false;
    QStringList unknownFilters, unknownSorts;
    for (const auto& [key, value] : c.req.query) {
        if (key.startsWith(QLatin1String("filter[")) && key.endsWith(QLatin1Char(']'))) {
            // Cuts off the seven characters of "filter[" and the closing bracket: "filter[event]"
            // has 13 characters, so mid(7, 5) gives "event".
            const QString name = key.mid(7, key.size() - 8);
            if (name != u"event") {
                unknownFilters << name;
            } else {
                filters = value.split(QLatin1Char(','), Qt::SkipEmptyParts);
            }
        } else if (key == u"sort") {
            for (const QString& sort : value.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                // A leading minus asks for newest first: "-timestamp" sets the flag, plain
                // "timestamp" clears it, and with several the last one decides.
                const QString name = sort.startsWith(QLatin1Char('-')) ? sort.mid(1) : sort;
                if (name != u"timestamp") {
                    unknownSorts << name;
                } else {
                    newestFirst = sort.startsWith(QLatin1Char('-'));
                }
            }
        }
    }
    if (!unknownFilters.isEmpty()) {
        return queryError("InvalidFilterQuery",
                          QStringLiteral("Requested filter(s) `%1` are not allowed. Allowed "
                                         "filter(s) are `event`.")
                              .arg(unknownFilters.join(QStringLiteral(", "))));
    }
    if (!unknownSorts.isEmpty()) {
        return queryError("InvalidSortQuery",
                          QStringLiteral("Requested sort(s) `%1` is not allowed. Allowed sort(s) "
                                         "are `timestamp`.")
                              .arg(unknownSorts.join(QStringLiteral(", "))));
    }
    // These point at the log's own entries, not at copies, so the entries must stay in place until
    // the page below is built.
    std::vector<const ActivityEntry*> picked;
    for (const ActivityEntry& e : state.activity().entries()) {
        if (!belongs(e)) {
            continue;
        }
        // One matching filter is enough, and so is a part of the event name: "file,backup" picks
        // both server:file.write and server:backup.start. Without filters everything that belongs
        // is kept.
        const bool matches =
            filters.isEmpty() || std::any_of(filters.begin(), filters.end(), [&](const QString& f) {
                return e.event.contains(f.trimmed(), Qt::CaseInsensitive);
            });
        if (matches) {
            picked.push_back(&e);
        }
    }
    if (newestFirst) {
        // The database keeps whole seconds and reads its index backwards: within one second
        // the entry written last comes first.
        std::reverse(picked.begin(), picked.end());
        // The sort has to be stable to keep the reversed order on ties. Entries written at 10.2
        // and 10.9 seconds compare as equal here, so it's the reversal that puts the later one
        // first.
        std::stable_sort(picked.begin(), picked.end(),
                         [](const ActivityEntry* a, const ActivityEntry* b) {
                             return a->at.toSecsSinceEpoch() > b->at.toSecsSinceEpoch();
                         });
    }
    const bool withActor =
        c.query("include").split(QLatin1Char(',')).contains(QStringLiteral("actor"));
    return SimResponse::json(200, router.paged(c, int(picked.size()), 25, [&](int i) {
        return entryJson(state, *picked[std::size_t(i)], *c.account, withActor);
    }));
}

} // namespace

void addActivityRoutes(Router& router) {
    router.add("GET", "api/client/servers/{server}/activity", [&router](RouteContext& c) {
        const QString uuid = c.server->uuid;
        return listActivity(router, c,
                            [uuid](const ActivityEntry& e) { return e.serverUuid == uuid; });
    });
    router.add("GET", "api/client/account/activity", [&router](RouteContext& c) {
        const qint64 id = c.account->id;
        // Entries tied to a server are left out even if this account caused them. accountId is
        // tested before it is read, because an entry may have none.
        return listActivity(router, c, [id](const ActivityEntry& e) {
            return e.serverUuid.isEmpty() && e.accountId && *e.accountId == id;
        });
    });
}

} // namespace sim
