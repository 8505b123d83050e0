/*
 * Decides which permission a subuser needs for a route of a server, and holds the catalogue of
 * permissions that can be granted. Router::permitted calls routeNeed with the matched route's own
 * method and pattern; most answers come from a fixed table, while power is worked out from the
 * request body. The catalogue feeds knownPermissions, which joins group and key into the dotted
 * names that the table also uses. Those names are plain strings in both places, so a change to one
 * must be made in the other by hand. The tables are built on first use and then stay unchanged.
 */
#include "route_permissions.h"

#include <QHash>

namespace sim {

namespace {

using Table = QHash<QString, const char*>;

// "<METHOD> <path below the server>" → permission.
const Table& table() {
    // Keys are compared as exact text, placeholder names included: if a route were added with {id}
    // where this table says {backup}, the lookup would find nothing. Nothing found means no
    // permission is asked, so a new server route that should be restricted needs its entry here,
    // spelled as in Router::add. POST power has no entry because its permission depends on the
    // signal in the body; routeNeed handles it before it looks here.
    static const Table t{
        {QStringLiteral("GET websocket"), "websocket.connect"},
        {QStringLiteral("POST command"), "control.console"},
        {QStringLiteral("GET files/list"), "file.read"},
        {QStringLiteral("GET files/contents"), "file.read-content"},
        {QStringLiteral("GET files/download"), "file.read-content"},
        {QStringLiteral("POST files/write"), "file.create"},
        {QStringLiteral("POST files/create-folder"), "file.create"},
        {QStringLiteral("GET files/upload"), "file.create"},
        {QStringLiteral("POST files/copy"), "file.create"},
        {QStringLiteral("POST files/decompress"), "file.create"},
        {QStringLiteral("POST files/pull"), "file.create"},
        {QStringLiteral("PUT files/rename"), "file.update"},
        {QStringLiteral("POST files/chmod"), "file.update"},
        {QStringLiteral("POST files/delete"), "file.delete"},
        {QStringLiteral("POST files/compress"), "file.archive"},
        {QStringLiteral("GET backups"), "backup.read"},
        {QStringLiteral("GET backups/{backup}"), "backup.read"},
        {QStringLiteral("POST backups"), "backup.create"},
        {QStringLiteral("GET backups/{backup}/download"), "backup.download"},
        {QStringLiteral("POST backups/{backup}/restore"), "backup.restore"},
        {QStringLiteral("POST backups/{backup}/lock"), "backup.delete"},
        {QStringLiteral("DELETE backups/{backup}"), "backup.delete"},
        {QStringLiteral("GET databases"), "database.read"},
        {QStringLiteral("POST databases"), "database.create"},
        {QStringLiteral("POST databases/{database}/rotate-password"), "database.update"},
        {QStringLiteral("DELETE databases/{database}"), "database.delete"},
        {QStringLiteral("GET network/allocations"), "allocation.read"},
        {QStringLiteral("POST network/allocations"), "allocation.create"},
        {QStringLiteral("POST network/allocations/{allocation}"), "allocation.update"},
        {QStringLiteral("POST network/allocations/{allocation}/primary"), "allocation.update"},
        {QStringLiteral("DELETE network/allocations/{allocation}"), "allocation.delete"},
        {QStringLiteral("GET startup"), "startup.read"},
        {QStringLiteral("PUT startup/variable"), "startup.update"},
        {QStringLiteral("PUT settings/docker-image"), "startup.docker-image"},
        {QStringLiteral("POST settings/rename"), "settings.rename"},
        {QStringLiteral("POST settings/reinstall"), "settings.reinstall"},
        {QStringLiteral("GET schedules"), "schedule.read"},
        {QStringLiteral("GET schedules/{schedule}"), "schedule.read"},
        {QStringLiteral("POST schedules"), "schedule.create"},
        {QStringLiteral("POST schedules/{schedule}"), "schedule.update"},
        {QStringLiteral("DELETE schedules/{schedule}"), "schedule.delete"},
        {QStringLiteral("POST schedules/{schedule}/execute"), "schedule.update"},
        {QStringLiteral("POST schedules/{schedule}/tasks"), "schedule.update"},
        {QStringLiteral("POST schedules/{schedule}/tasks/{task}"), "schedule.update"},
        {QStringLiteral("DELETE schedules/{schedule}/tasks/{task}"), "schedule.update"},
        {QStringLiteral("GET users"), "user.read"},
        {QStringLiteral("GET users/{user}"), "user.read"},
        {QStringLiteral("POST users"), "user.create"},
        {QStringLiteral("POST users/{user}"), "user.update"},
        {QStringLiteral("DELETE users/{user}"), "user.delete"},
        {QStringLiteral("GET activity"), "activity.read"},
    };
    return t;
}

} // namespace

const std::vector<PermissionGroup>& permissionCatalogue() {
    // A full permission is the group's name, a dot and the key, so "control" with "stop" is the
    // "control.stop" that routeNeed asks for. The order of groups and keys is the order
    // knownPermissions returns. file.sftp and database.view_password can be granted but have no
    // route in table().
    static const std::vector<PermissionGroup> all = {
        {"websocket",
         "Reaching the server's console socket.",
         {{"connect", "Open the live console and see the server's output and usage."}}},
        {"control",
         "The server's power and its console.",
         {{"console", "Send commands to the running server."},
          {"start", "Start a stopped server."},
          {"stop", "Stop or kill the server."},
          {"restart", "Restart the server."}}},
        {"user",
         "The people who share this server.",
         {{"create", "Add subusers."},
          {"read", "See the subusers and their permissions."},
          {"update", "Change other subusers' permissions."},
          {"delete", "Remove subusers."}}},
        {"file",
         "The server's files.",
         {{"create", "Create and upload files and folders."},
          {"read", "See the contents of folders."},
          {"read-content", "Read and download files."},
          {"update", "Change, rename and move files."},
          {"delete", "Delete files and folders."},
          {"archive", "Compress files into archives."},
          {"sftp", "Connect over SFTP."}}},
        {"backup",
         "The server's backups.",
         {{"create", "Make backups."},
          {"read", "See the backups."},
          {"delete", "Delete and lock backups."},
          {"download", "Download backups."},
          {"restore", "Restore a backup over the server's files."}}},
        {"allocation",
         "The server's network addresses.",
         {{"read", "See the addresses and ports."},
          {"create", "Add addresses."},
          {"update", "Change the primary address and notes."},
          {"delete", "Remove addresses."}}},
        {"startup",
         "How the server starts.",
         {{"read", "See the startup variables."},
          {"update", "Change the startup variables."},
          {"docker-image", "Choose the server's image."}}},
        {"database",
         "The server's databases.",
         {{"create", "Create databases."},
          {"read", "See the databases."},
          {"update", "Rotate database passwords."},
          {"delete", "Delete databases."},
          {"view_password", "See database passwords."}}},
        {"schedule",
         "The server's schedules.",
         {{"create", "Create schedules."},
          {"read", "See the schedules and their tasks."},
          {"update", "Change schedules and tasks, and run them."},
          {"delete", "Delete schedules."}}},
        {"settings",
         "The server's settings.",
         {{"rename", "Rename the server."}, {"reinstall", "Reinstall the server."}}},
        {"activity", "The server's activity log.", {{"read", "Read the activity log."}}},
    };
    return all;
}

QStringList knownPermissions() {
    // The lambda runs once, on the first call; later calls return the finished list, whose
    // QStringList copy shares its data. It begins with "websocket.connect", then
    // "control.console", "control.start" and so on.
    static const QStringList all = [] {
        QStringList out;
        for (const PermissionGroup& g : permissionCatalogue()) {
            for (const auto& [key, description] : g.keys) {
                out << QString::fromLatin1(g.name) + QLatin1Char('.') + QString::fromLatin1(key);
            }
        }
        return out;
    }();
    return all;
}

// Works in three steps: cut off the common prefix, treat power by its signal, and look the rest up
// in the table. `method` is the one the route was added with, not the one requested, so a HEAD
// that matched a GET route asks for the GET permission. An empty result lets the request through
// to the handler.
std::optional<RouteNeed> routeNeed(const QByteArray& method, const QString& pattern,
                                   const Json& body) {
    // The closing slash matters: the bare "api/client/servers/{server}" does not start with this
    // prefix, so it asks for no permission, and neither do routes outside a server.
    static const QString prefix = QStringLiteral("api/client/servers/{server}/");
    if (!pattern.startsWith(prefix)) {
        return std::nullopt;
    }
    // "api/client/servers/{server}/files/list" becomes "files/list", the form used in the table's
    // keys.
    const QString below = pattern.mid(prefix.size());
    const QString unauthorized = QStringLiteral("This action is unauthorized.");
    if (method == "POST" && below == QLatin1String("power")) {
        const QString signal = text(body, "signal");
        // Stop and kill are one permission; an unknown signal is the route's own 422.
        if (signal == QLatin1String("kill") || signal == QLatin1String("stop")) {
            return RouteNeed{QStringLiteral("control.stop"), unauthorized};
        }
        if (signal == QLatin1String("start") || signal == QLatin1String("restart")) {
            // The signal is appended only after it was compared with the two known words, so text
            // from the body cannot form another permission name. "restart" gives
            // "control.restart".
            return RouteNeed{QStringLiteral("control.") + signal, unauthorized};
        }
        return std::nullopt;
    }
    // GET and "files/list" make the key "GET files/list", which yields "file.read". The nullptr
    // default marks a route without an entry.
    const char* permission =
        table().value(QString::fromLatin1(method) + QLatin1Char(' ') + below, nullptr);
    if (permission == nullptr) {
        return std::nullopt;
    }
    // Two routes word their own refusal. Deleting a task must test the method too, since POST on
    // the same path changes a task and keeps the usual text; for the websocket the path is enough,
    // as the table knows it only with GET.
    QString refusal = unauthorized;
    if (below == QLatin1String("websocket")) {
        refusal =
            QStringLiteral("You do not have permission to connect to this server's websocket.");
    } else if (method == "DELETE" && below == QLatin1String("schedules/{schedule}/tasks/{task}")) {
        refusal = QStringLiteral("You do not have permission to perform this action.");
    }
    return RouteNeed{QString::fromLatin1(permission), refusal};
}

} // namespace sim
