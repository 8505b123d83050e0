#pragma once

// What the signed-in user may do on one server, as the server record's meta says it: the owner
// (and an admin) holds "*", a subuser the list the owner gave. Screens gate their tabs and
// controls on it so that a subuser meets a reason, not the panel's refusal after trying.

#include <QSet>
#include <QString>

#include <nlohmann/json.hpp>

class VantorPermissions {
public:
    using Json = nlohmann::ordered_json;

    // Everything: the owner's, and what the client assumes until the record has said otherwise
    // (the panel still refuses what is not held).
    static VantorPermissions everything() { return {}; }
    // From the answer of the server's record. The list may come as an object of names (a panel
    // that stored a duplicate answers that way); a record without the meta grants everything.
    static VantorPermissions fromRecord(const Json& answer);

    bool owner() const { return _owner; }
    bool allows(const QString& permission) const;
    bool operator==(const VantorPermissions&) const = default;

private:
    bool _owner = true;
    bool _all = true;
    QSet<QString> _held;
};
