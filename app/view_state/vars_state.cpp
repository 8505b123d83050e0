/*
 * Matches a server's variables with the pairs of its .env file by environment name. Each answer is
 * worked out from the two stored collections when asked for, so setVars and setEnv may come in
 * either order.
 */
#include "view_state/vars_state.h"

#include "core/text.h"

#include <QSet>

QString VarsState::heading() const {
    if (_env.isEmpty())
        return {};
    return QStringLiteral(".env detected (") + QString::number(_env.size()) +
           QStringLiteral(" keys)");
}

std::optional<QString> VarsState::envValueFor(const VantorVariable& var) const {
    return _env.value(var.envVariable());
}

QStringList VarsState::otherKeys() const {
    QSet<QString> names;
    for (const VantorVariable& var : _vars)
        names.insert(var.envVariable());
    QStringList out;
    for (const auto& [key, value] : _env.pairs())
        if (!names.contains(key))
            out.append(key);
    return out;
}

QString VarsState::startValue(const QString& envVariable) const {
    QString value;
    // The loop runs on after a match so that a later variable overwrites an earlier one; an
    // unknown name leaves the value empty.
    for (const VantorVariable& var : _vars)
        if (var.envVariable() == envVariable)
            value = var.value();
    return value;
}

QString VarsState::subtitle(const VantorVariable& var) {
    const QString env = outside(var.envVariable()).shown();
    if (var.description().isEmpty())
        return env;
    return env + QStringLiteral(" · ") + outside(var.description()).shown();
}
