/*
 * Formats the optional usage for a card's labels and bar; before it has come, the state reads "…"
 * while CPU and memory are formatted from zero.
 */
#include "ui/pages/home/card_state.h"

#include "core/text.h"

#include <algorithm>

const QString& CardState::placeholder() {
    static const QString text(QChar(0x2026)); // "…"
    return text;
}

QString CardState::stateText() const {
    return _usage ? _usage->state() : placeholder();
}

QString CardState::cpuText() const {
    return wholeNumberText(_usage ? _usage->cpu() : 0.0) + QLatin1Char('%');
}

QString CardState::memoryText() const {
    const double mb = _usage ? double(_usage->memoryBytes()) / 1048576.0 : 0.0;
    return wholeNumberText(mb) + QStringLiteral(" MB");
}

double CardState::barFill(std::int64_t memoryLimitMb) const {
    if (!_usage || memoryLimitMb == 0)
        return 0.08;
    // 256 MB used of 1024 gives 0.25; 10 MB of 1024 is about 0.01 and is raised to 0.06.
    const double share = double(_usage->memoryBytes()) / (double(memoryLimitMb) * 1048576.0);
    if (!(share >= 0.06)) // also NaN
        return 0.06;
    return std::min(share, 1.0);
}
