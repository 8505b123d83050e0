#pragma once

// Laravel-style validation of one value against a rule text such as "required|integer|max:10",
// with the framework's messages.

#include <QString>

#include <optional>

namespace sim {

// The first failing rule's message, or nothing.
std::optional<QString> checkRules(const QString& label, const QString& value, const QString& rules);

} // namespace sim
