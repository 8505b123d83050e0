/*
 * Merges power-state and stats events into one cached state and turns it into header text. A held
 * server status outranks the power state in stateText and blanks figuresText, whatever order the
 * setters ran in. Figures show once a stats event has come and until the state is offline. Both
 * static formatters treat negative input as zero.
 */
#include "view_state/live_state.h"

#include "view_state/card_state.h"

void LiveState::setState(const QString& state) {
    _state = state;
    if (state == u"offline")
        _hasStats = false; // the last figures of a stopped server would read as current
}

void LiveState::setStats(const ConsoleStats& stats) {
    _stats = stats;
    _hasStats = true;
    // An event without a state keeps the last known one. If it says "offline" here, _hasStats is
    // still true, so figuresText has to test _state as well.
    if (!stats.state.isEmpty())
        _state = stats.state;
}

QString LiveState::stateText() const {
    if (const QString held = CardState::statusText(_held); !held.isEmpty())
        return held.left(1).toUpper() + held.mid(1);
    if (_state.isEmpty())
        return QStringLiteral("Connecting\u2026");
    return _state.left(1).toUpper() + _state.mid(1);
}

QString LiveState::bytesText(qint64 bytes) {
    static const char* const units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    double v = double(std::max<qint64>(0, bytes));
    int unit = 0;
    while (v >= 1024.0 && unit < 4) {
        v /= 1024.0;
        ++unit;
    }
    // 1536 bytes give "1.5 KiB"; from 100 up, and for plain bytes, no decimal is shown.
    const int decimals = unit == 0 || v >= 100 ? 0 : 1;
    return QStringLiteral("%1 %2").arg(v, 0, 'f', decimals).arg(QLatin1String(units[unit]));
}

QString LiveState::uptimeText(qint64 ms) {
    const qint64 s = std::max<qint64>(0, ms) / 1000;
    if (s < 60)
        return QStringLiteral("%1 s").arg(s);
    if (s < 3600)
        return QStringLiteral("%1 min").arg(s / 60);
    // 11,520,000 ms is 11,520 s: 3 h, and 192 % 60 = 12 min.
    if (s < 86400)
        return QStringLiteral("%1 h %2 min").arg(s / 3600).arg(s / 60 % 60);
    return QStringLiteral("%1 d %2 h").arg(s / 86400).arg(s / 3600 % 24);
}

QString LiveState::figuresText() const {
    if (!_hasStats || _state == u"offline" || !_held.isEmpty())
        return {};
    QString memory = bytesText(_stats.memoryBytes);
    if (_stats.memoryLimitBytes > 0)
        memory += QStringLiteral(" of ") + bytesText(_stats.memoryLimitBytes);
    return QStringLiteral("CPU %1 % \u00b7 %2 \u00b7 \u2193 %3 \u2191 %4 \u00b7 up %5")
        .arg(_stats.cpuAbsolute, 0, 'f', 1)
        .arg(memory, bytesText(_stats.rxBytes), bytesText(_stats.txBytes),
             uptimeText(_stats.uptimeMs));
}
