#pragma once

// The addresses a new API key is held to, as the user types them: one per line (commas and
// spaces separate too), each an IP address or a CIDR range. Checked here before the panel sees
// them, with its own limit.

#include <QString>
#include <QStringList>

namespace address_list {

constexpr int kMaxEntries = 50;

struct Parsed {
    QStringList entries; // as typed, trimmed, each once
    QString problem;     // the first entry that is neither, or the limit; empty when fine
};

Parsed parse(const QString& text);

} // namespace address_list
