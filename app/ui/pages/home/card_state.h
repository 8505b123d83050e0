#pragma once

#include "app_export.h"
#include "core/models.h"

#include <QString>

#include <cstdint>
#include <optional>

// A server card's memory: the usage its one fetch brought (absent until it succeeded), and the
// figures shown from it.
class VANTOR_APP_EXPORT CardState {
public:
    std::optional<VantorResources> _usage;

    // The text shown before the usage has come: "…".
    static const QString& placeholder();

    // The panel's state, or the placeholder before the usage has come.
    QString stateText() const;
    // CPU in whole percent, halves away from zero: "13%".
    QString cpuText() const;
    // Memory in use in whole MB, halves away from zero: "512 MB".
    QString memoryText() const;
    // Share of the bar filled: use over the limit held to 0.06..1.0; 0.08 without usage or limit.
    double barFill(std::int64_t memoryLimitMb) const;
};
