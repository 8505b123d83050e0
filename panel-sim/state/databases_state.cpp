/*
 * Creates, re-passwords and deletes the database records in a server's list. Creation checks the
 * form of the input, then the limit, then the name, and appends only when all have passed, so a
 * refusal leaves the list as it was. The pointers handed back point into that vector and hold only
 * until it next grows or shrinks.
 */
#include "databases_state.h"

#include "panel_state.h"
#include "servers_state.h"
#include "validation.h"

namespace sim {

Result createDatabase(PanelState& state, Server& s, const QString& name, const QString& remote,
                      Database** created) {
    const QString clean = name.trimmed();
    if (auto msg = checkRules(QStringLiteral("database"), clean,
                              QStringLiteral("required|alpha_dash|min:1|max:48"))) {
        return Failure::invalid(QStringLiteral("database"), *msg);
    }
    if (auto msg = checkRules(QStringLiteral("remote"), remote.trimmed(),
                              QStringLiteral("required|regex:/^[0-9%.]{1,15}$/"))) {
        return Failure::invalid(QStringLiteral("remote"), *msg);
    }
    // A limit of 0 refuses every new database.
    if (int(s.databases.size()) >= s.databaseLimit) {
        return Failure::display(QStringLiteral("Cannot create a new database, this server has "
                                               "reached its limit of %1 databases.")
                                    .arg(s.databaseLimit));
    }
    // The prefix goes on before the comparison, since stored names carry it: for internal id 7,
    // "shop" becomes "s7_shop".
    const QString full = QStringLiteral("s%1_%2").arg(s.internalId).arg(clean);
    for (const Database& d : s.databases) {
        if (d.name == full) {
            return Failure::display(
                QStringLiteral("A database with that name already exists for this server."));
        }
    }
    Database db;
    db.id = state.randomString(8);
    db.name = full;
    db.username = QStringLiteral("u%1_%2").arg(s.internalId).arg(state.randomString(10));
    // The alphabet leaves out l, I, O, 0 and 1, which are easily confused when read.
    db.password =
        state.randomString(24, "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789!@#^*");
    db.remote = remote.trimmed();
    s.databases.push_back(db);
    if (created) {
        *created = &s.databases.back();
    }
    return std::nullopt;
}

Result rotateDatabasePassword(PanelState& state, Server& s, const QString& id, Database** changed) {
    for (Database& d : s.databases) {
        if (d.id == id) {
            // Only the password changes; the id, user name and remote stay the same.
            d.password = state.randomString(
                24, "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789!@#^*");
            if (changed) {
                *changed = &d;
            }
            return std::nullopt;
        }
    }
    return Failure::notFound();
}

Result deleteDatabase(Server& s, const QString& id) {
    // An unknown id gives the 404 of removeOne.
    return removeOne(s.databases, [&](const Database& d) { return d.id == id; });
}

} // namespace sim
