#pragma once

// The server's live state as the workspace header shows it: the power state from the console's
// "status" events, the figures from its "stats" events. Plain text, no widgets.

#include "core/console_protocol.h"

#include <QString>

class LiveState {
public:
    // "offline", "starting", "running", "stopping"; empty until the first event.
    const QString& state() const { return _state; }
    bool hasStats() const { return _hasStats; }

    void setState(const QString& state);
    // The server record's `status` ("installing", "suspended", …): while set, it is what the
    // header says, since the socket of such a server never tells a power state.
    void setServerStatus(const QString& status) { _held = status; }
    const QString& serverStatus() const { return _held; }
    void setStats(const ConsoleStats& stats);

    // "Running", "Offline", "Install failed", …; "Connecting…" before anything is known.
    QString stateText() const;
    // "CPU 12.5 % · 1.2 GiB of 4.0 GiB · ↓ 1.2 MiB ↑ 340 KiB · up 3 h 12 min"; empty without
    // figures or while offline.
    QString figuresText() const;

    static QString bytesText(qint64 bytes);
    static QString uptimeText(qint64 ms);

private:
    QString _state;
    QString _held;
    ConsoleStats _stats;
    bool _hasStats = false;
};
