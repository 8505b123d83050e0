/*
 * Turns one server's last usage figures and live state into the texts and bar values its card
 * shows. The functions only read the fields, which the owner fills in directly, and each has its
 * own answer for absent usage, so a card can be drawn before the first fetch. stateText() and
 * powerState() both prefer `liveState` to the state inside `usage`; only stateText() looks at the
 * server's status and at `pending`.
 */
#include "view_state/card_state.h"

#include "core/live_servers.h"
#include "core/text.h"

#include <algorithm>

const QString& CardState::placeholder() {
    static const QString text(QChar(0x2026)); // "…"
    return text;
}

QString CardState::statusText(const QString& status) {
    QString text = status.trimmed().toLower();
    text.replace(QLatin1Char('_'), QLatin1Char(' '));
    return text;
}

QString CardState::detailsText(const VantorServer& server) {
    const auto limit = [](std::int64_t mb) {
        return mb == 0 ? QStringLiteral("\u221E") : QString::number(mb);
    };
    return outside(server.node()).shown() + QStringLiteral("  \u00B7  ") + limit(server.memory()) +
           QStringLiteral(" MB RAM  \u00B7  ") + limit(server.disk()) + QStringLiteral(" MB disk");
}

QString CardState::ageText(qint64 ms) {
    // A negative age, as after the clock was set back, counts as 0. Each division drops the
    // remainder: 7,199,000 ms is 7,199 s and reads "1 h ago", one second short of two hours.
    const qint64 s = std::max<qint64>(0, ms) / 1000;
    if (s < 10)
        return QStringLiteral("just now");
    if (s < 60)
        return QStringLiteral("%1 s ago").arg(s);
    if (s < 3600)
        return QStringLiteral("%1 min ago").arg(s / 60);
    if (s < 86400)
        return QStringLiteral("%1 h ago").arg(s / 3600);
    return QStringLiteral("%1 d ago").arg(s / 86400);
}

QString CardState::stateText(const QString& serverStatus) const {
    const QString held = statusText(serverStatus);
    if (!held.isEmpty())
        return held;
    if (!pending.isEmpty())
        return LiveServers::pendingText(pending);
    if (!liveState.isEmpty())
        return liveState;
    return usage ? usage->state() : placeholder();
}

// Leaves out `pending` and the server's status, so buttons that follow it change on a reported
// state, not on a signal merely sent.
QString CardState::powerState() const {
    if (!liveState.isEmpty())
        return liveState;
    return usage ? usage->state() : QString();
}

QString CardState::cpuText() const {
    return wholeNumberText(usage ? usage->cpu() : 0.0) + QLatin1Char('%');
}

QString CardState::memoryText() const {
    const double mb = usage ? double(usage->memoryBytes()) / 1048576.0 : 0.0;
    return wholeNumberText(mb) + QStringLiteral(" MB");
}

// With 512 MB in use, a limit of 1,024 gives 0.5, while a limit of 10,240 gives 0.05, which is
// raised to 0.06.
double CardState::barFill(std::int64_t memoryLimitMb) const {
    if (!usage || memoryLimitMb == 0)
        return 0.08;
    const double share = double(usage->memoryBytes()) / (double(memoryLimitMb) * 1048576.0);
    // Written as a negated comparison because NaN fails every comparison; `share < 0.06` would let
    // it through to std::min.
    if (!(share >= 0.06)) // also NaN
        return 0.06;
    return std::min(share, 1.0);
}

bool CardState::barWarns(std::int64_t memoryLimitMb) const {
    if (!usage || memoryLimitMb <= 0)
        return false;
    // In whole numbers: 90 % exactly warns. (Limits are far below the range where this wraps.)
    return usage->memoryBytes() * 10 >= memoryLimitMb * 1048576 * 9;
}
