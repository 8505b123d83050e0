#pragma once

// The Variables tab's memory, without widgets: the server's variables in the panel's order, the
// pairs of its .env file, and what the tab derives from them.

#include "core/models.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

class VarsState {
public:
    void setVars(std::vector<VantorVariable> vars) { _vars = std::move(vars); }
    void setEnv(EnvMap env) { _env = std::move(env); }
    const std::vector<VantorVariable>& vars() const { return _vars; }
    const EnvMap& env() const { return _env; }

    // ".env detected (N keys)" while the file gave any pair; empty otherwise.
    QString heading() const;
    // The .env value for a variable: exact, case-sensitive match of the key; nothing trimmed.
    std::optional<QString> envValueFor(const VantorVariable& var) const;
    // Keys of the file, in its order, that name no variable.
    QStringList otherKeys() const;
    // The value a variable's field starts with: variables sharing an environment name share one
    // field, which holds the last of their values.
    QString startValue(const QString& envVariable) const;
    // "ENV" or "ENV · description".
    static QString subtitle(const VantorVariable& var);

private:
    std::vector<VantorVariable> _vars;
    EnvMap _env;
};
