/*
 * Manages who shares a server and with which permissions. Adding and updating both pass the
 * request through readPermissions(), which cleans the list, and mayGrant(), which holds it against
 * the actor's own rights, before anything is stored. A subuser entry holds only an account id, so
 * names and addresses are looked up in the panel's accounts when needed. Positions travel beside
 * the permissions so that permissionsJson() can reproduce a list with holes.
 */
#include "subusers_state.h"

#include "account_state.h"
#include "panel_state.h"
#include "routes/route_permissions.h"
#include "servers_state.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QUuid>

namespace sim {

namespace {

const QString kUnauthorized = QStringLiteral("This action is unauthorized.");

// A field given as null still yields a pointer; only a missing key gives nullptr, so callers test
// the type themselves.
const Json* present(const Json& body, const char* key) {
    const auto it = body.find(key);
    return it == body.end() ? nullptr : &*it;
}

Failure forbidden(const QString& detail) {
    return Failure{403, QStringLiteral("HttpForbiddenException"), detail, {}};
}

Account* accountByEmail(PanelState& state, const QString& email) {
    for (const auto& a : state.accounts()) {
        // Ignoring case keeps a differently typed address from getting a second account.
        if (a->email.compare(email, Qt::CaseInsensitive) == 0) {
            return a.get();
        }
    }
    return nullptr;
}

// The panel makes an account for an address it does not know and mails it a link to set its
// password; until then nobody can sign in with it.
Account& newAccountFor(PanelState& state, const QString& email) {
    auto made = std::make_unique<Account>();
    made->id = state.ids().accounts.take();
    made->uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    QString name = email.section(QLatin1Char('@'), 0, 0);
    name.remove(QRegularExpression(QStringLiteral("[^A-Za-z0-9_.-]")));
    made->username = name.left(20) + QLatin1Char('_') + state.randomString(3, "0123456789");
    made->email = email;
    made->created = made->updated = state.now();
    return state.addAccount(std::move(made));
}

} // namespace

Result readPermissions(const Json& body, QStringList* permissions, QList<int>* positions) {
    const Json* given = present(body, "permissions");
    Failure f = Failure::listedInvalid();
    // Missing, null and an empty array all count as not given; any other value that is not an
    // array fails the next check instead.
    if (!given || given->is_null() || (given->is_array() && given->empty())) {
        f.add(QStringLiteral("permissions"), QStringLiteral("required"),
              QStringLiteral("The permissions field is required."));
        return f;
    }
    if (!given->is_array()) {
        f.add(QStringLiteral("permissions"), QStringLiteral("array"),
              QStringLiteral("The permissions must be an array."));
        return f;
    }
    QStringList names;
    for (std::size_t i = 0; i < given->size(); ++i) {
        if (!(*given)[i].is_string()) {
            f.add(QStringLiteral("permissions.%1").arg(i), QStringLiteral("string"),
                  QStringLiteral("The permissions.%1 must be a string.").arg(i));
            // Goes on after a bad entry, so one answer names each of them by its index.
            continue;
        }
        names << QString::fromStdString((*given)[i].get<std::string>());
    }
    if (!f.fields.empty()) {
        return f;
    }
    const QStringList known = knownPermissions();
    // Unknown names go before positions are counted, so they leave no hole.
    names.removeIf([&](const QString& p) { return !known.contains(p); });
    // Added last even when the request already had it; the loop below then drops this second one.
    names << QStringLiteral("websocket.connect");
    permissions->clear();
    positions->clear();
    bool gap = false;
    // With known names a and b, the list a, a, b becomes a, a, b, websocket.connect. The repeat at
    // 1 is skipped, leaving positions 0, 2, 3 and a gap. If the only repeat is the added
    // websocket.connect at the end, the positions stay consecutive.
    for (int i = 0; i < names.size(); ++i) {
        if (permissions->contains(names.at(i))) {
            gap = gap || i < names.size() - 1; // a repeat at the very end leaves no hole
            continue;
        }
        permissions->append(names.at(i));
        positions->append(i);
    }
    if (!gap) {
        // Empty positions are the mark for a plain list without holes.
        positions->clear();
    }
    return std::nullopt;
}

Result mayGrant(const Server& s, const Account& actor, const QStringList& permissions) {
    for (const QString& p : permissions) {
        // Lists from readPermissions() include websocket.connect, so the actor must be allowed
        // that one too. The first permission not held refuses the whole list.
        if (!s.allows(actor.id, p)) {
            return forbidden(QStringLiteral("Cannot assign permissions to a subuser that your "
                                            "account does not actively possess."));
        }
    }
    return std::nullopt;
}

Result findSubuser(PanelState& state, Server& s, const Account& actor, const QString& uuid,
                   Subuser** found) {
    for (Subuser& u : s.subusers) {
        // Entries are matched through their account, so one whose account no longer exists is
        // passed over and can end in the 404.
        const Account* a = state.accountById(u.accountId);
        if (a && a->uuid == uuid) {
            // Checked only after the uuid matches: the actor gets 403 for its own entry, whatever
            // its permissions.
            if (a->id == actor.id) {
                return forbidden(kUnauthorized);
            }
            *found = &u;
            return std::nullopt;
        }
    }
    return Failure::notFound();
}

Result addSubuser(PanelState& state, Server& s, const Account& actor, const Json& body,
                  Subuser** created) {
    Failure f = Failure::listedInvalid();
    const Json* emailField = present(body, "email");
    // An address that is not a string is read as empty and so reported as required.
    const QString email = emailField && emailField->is_string()
                              ? QString::fromStdString(emailField->get<std::string>()).trimmed()
                              : QString();
    static const QRegularExpression address(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
    if (email.isEmpty()) {
        f.add(QStringLiteral("email"), QStringLiteral("required"),
              QStringLiteral("The email field is required."));
    } else if (!address.match(email).hasMatch()) {
        f.add(QStringLiteral("email"), QStringLiteral("email"),
              QStringLiteral("The email must be a valid email address."));
    } else if (email.size() > 191) {
        f.add(QStringLiteral("email"), QStringLiteral("max"),
              QStringLiteral("The email must not be greater than 191 characters."));
    }
    QStringList permissions;
    QList<int> positions;
    // Permission errors are merged into the same failure as the email error, so the client sees
    // both at once. Messages and rules are parallel lists per field, hence the shared index.
    if (Result bad = readPermissions(body, &permissions, &positions)) {
        for (const auto& [field, messages] : bad->fields.items()) {
            for (std::size_t i = 0; i < messages.size(); ++i) {
                f.add(QString::fromStdString(field),
                      QString::fromStdString(bad->rules[field][i].get<std::string>()),
                      QString::fromStdString(messages[i].get<std::string>()));
            }
        }
    }
    if (!f.fields.empty()) {
        return f;
    }
    // Refusals from here on come one at a time, and all of them before an account is made, so a
    // refused request leaves no new account behind.
    if (Result refused = mayGrant(s, actor, permissions)) {
        return refused;
    }
    Account* account = accountByEmail(state, email);
    // The owner has no entry among the subusers, so the check for an existing one would not catch
    // this case.
    if (account && account->id == s.ownerId) {
        return Failure::display(
            QStringLiteral("You cannot add the server owner as a subuser for this server."));
    }
    if (account && s.subuser(account->id)) {
        return Failure::display(QStringLiteral("A user with that email address is already "
                                               "assigned as a subuser for this server."));
    }
    if (!account) {
        account = &newAccountFor(state, email);
    }
    // Entry and account are linked by id alone; the pointer handed back refers to the entry inside
    // the server's own list.
    s.subusers.push_back({account->id, permissions, positions, state.now()});
    *created = &s.subusers.back();
    return std::nullopt;
}

Result updateSubuser(const Server& s, const Account& actor, Subuser& target, const Json& body) {
    QStringList permissions;
    QList<int> positions;
    if (Result bad = readPermissions(body, &permissions, &positions)) {
        return bad;
    }
    if (Result refused = mayGrant(s, actor, permissions)) {
        return refused;
    }
    // Both fields are replaced together, since each position belongs to the permission at the same
    // index.
    target.permissions = permissions;
    target.positions = positions;
    return std::nullopt;
}

void removeSubuser(Server& s, qint64 accountId) {
    // Only the share ends; the account itself stays in the panel.
    std::erase_if(s.subusers, [accountId](const Subuser& u) { return u.accountId == accountId; });
}

Json permissionsJson(const QStringList& permissions, const QList<int>& positions) {
    // Positions, when there are any, must be as many as the permissions. For 0, 2, 3 the result is
    // an object with the keys "0", "2" and "3".
    if (positions.isEmpty()) {
        return jsonList(permissions);
    }
    Json out = Json::object();
    for (int i = 0; i < permissions.size(); ++i) {
        out[std::to_string(positions.at(i))] = s8(permissions.at(i));
    }
    return out;
}

Json subuserJson(const PanelState& state, const Subuser& u) {
    // The cast is needed because the lookup is not callable on a const state; the account is only
    // read here. If it is gone, the texts come out empty and 2fa_enabled is false.
    const Account* a = const_cast<PanelState&>(state).accountById(u.accountId);
    const QString email = a ? a->email : QString();
    // Gravatar addresses its images by the MD5 of the trimmed, lower-case address, so the order of
    // these steps matters.
    const QByteArray hash =
        QCryptographicHash::hash(email.trimmed().toLower().toUtf8(), QCryptographicHash::Md5)
            .toHex();
    return Json{{"object", "server_subuser"},
                {"attributes",
                 {{"uuid", s8(a ? a->uuid : QString())},
                  {"username", s8(a ? a->username : QString())},
                  {"email", s8(email)},
                  {"image", "https://gravatar.com/avatar/" + hash.toStdString()},
                  {"2fa_enabled", a && !a->totpCode.isEmpty()},
                  {"created_at", s8(isoTime(u.created))},
                  {"permissions", permissionsJson(u.permissions, u.positions)}}}};
}

} // namespace sim
