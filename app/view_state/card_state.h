#pragma once

#include "core/models.h"

#include <QString>

#include <cstdint>
#include <optional>

// A server card's memory: the last usage a fetch brought (absent until one succeeded), when it
// came, whether the latest attempt failed, and the figures shown from it.
class CardState {
public:
    std::optional<VantorResources> usage;
    // Clock time (ms) at which usage arrived.
    qint64 usageAt = 0;
    // The latest refresh failed: the figures shown are usage's, no longer current.
    bool stale = false;
    // The live-servers owner's word on the state (fresher than a usage answer the panel may
    // have cached), and a power signal sent whose effect the daemon has not reported yet.
    QString liveState;
    QString pending;

    // The text shown before the usage has come: "…".
    static const QString& placeholder();
    // A readable form of the server's `status` ("install_failed" → "install failed"); empty for
    // a usable server.
    static QString statusText(const QString& status);
    // The node and the limits; a limit of 0 is unlimited and reads "∞".
    static QString detailsText(const VantorServer& server);
    // "just now", "40 s ago", "12 min ago", "3 h ago", "2 d ago".
    static QString ageText(qint64 ms);

    // What holds the server back (`status`), else a pending power signal ("Starting…"), else
    // the power state (the owner's, else the usage answer's), else the placeholder.
    QString stateText(const QString& serverStatus = {}) const;
    // The power state the buttons follow: "" while unknown.
    QString powerState() const;
    // CPU in whole percent, halves away from zero: "13%".
    QString cpuText() const;
    // Memory in use in whole MB, halves away from zero: "512 MB".
    QString memoryText() const;
    // Share of the bar filled: use over the limit held to 0.06..1.0; 0.08 without usage or limit.
    double barFill(std::int64_t memoryLimitMb) const;
    // The bar warns (danger colour) from 90 % of a real limit; an unlimited server never does.
    bool barWarns(std::int64_t memoryLimitMb) const;
};
