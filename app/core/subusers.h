#pragma once

// The people a server is shared with, and the panel's catalogue of what they may be given.

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <utility>
#include <vector>

class VantorSubuser {
public:
    using Json = nlohmann::ordered_json;
    // One entry of the users list; its permissions as a list or as the object a panel answers
    // after storing a duplicate.
    static VantorSubuser fromJson(const Json& envelope);

    const QString& uuid() const { return _uuid; }
    const QString& username() const { return _username; }
    const QString& email() const { return _email; }
    bool twoFactor() const { return _twoFactor; }
    const QDateTime& created() const { return _created; }
    const QStringList& permissions() const { return _permissions; }

private:
    QString _uuid, _username, _email;
    bool _twoFactor = false;
    QDateTime _created;
    QStringList _permissions;
};

struct PermissionKey {
    QString name; // "<group>.<key>"
    QString description;
};

struct PermissionGroup {
    QString name, description;
    std::vector<PermissionKey> keys;
};

namespace subusers {

// The catalogue from GET /api/client/permissions, in the panel's order; groups or keys of the
// wrong shape are skipped.
std::vector<PermissionGroup> catalogueFrom(const nlohmann::ordered_json& answer);
// What goes out: each name once (a duplicate makes the panel store the list as an object),
// in the order given. The panel adds websocket.connect itself.
QStringList forSending(const QStringList& chosen);

} // namespace subusers
