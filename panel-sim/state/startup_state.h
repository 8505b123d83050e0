#pragma once

// The startup resource: a server's variables (the profile's definitions with the server's own
// values) and the start command they fill in.

#include "failure.h"

#include <QString>

#include <optional>

namespace sim {

struct Server;

struct VariableDef {
    QString name, description, env, defaultValue, rules;
    bool editable = true;
};

struct Variable {
    VariableDef def;
    std::optional<QString> serverValue;
    QString value() const { return serverValue ? *serverValue : def.defaultValue; }
};

Result setVariable(Server& s, const QString& key, const QString& value, Variable** changed);

// One of the images the server's profile offers; it applies at the next start. An image set by
// an administrator (one the profile does not offer) cannot be changed from here.
Result setDockerImage(Server& s, const QString& image);

// The profile's start command with the server's memory, address and variables filled in.
QString invocation(const Server& s);

} // namespace sim
