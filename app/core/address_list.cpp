/*
 * Splits typed text into distinct entries in their typed order and reports at most one problem.
 */
#include "address_list.h"

#include <QHostAddress>
#include <QRegularExpression>

namespace address_list {

Parsed parse(const QString& text) {
    static const QRegularExpression separators(QStringLiteral("[\\s,;]+"));
    Parsed out;
    for (const QString& entry : text.split(separators, Qt::SkipEmptyParts)) {
        if (out.entries.contains(entry))
            continue;
        const bool range = entry.contains(QLatin1Char('/'));
        const bool ok = range ? QHostAddress::parseSubnet(entry).first.protocol() !=
                                    QAbstractSocket::UnknownNetworkLayerProtocol
                              : !QHostAddress(entry).isNull();
        // A bad entry still joins the list, so callers must look at problem before using entries.
        // Only the first one is named, cut to 60 characters.
        if (!ok && out.problem.isEmpty())
            out.problem = QStringLiteral("\u201C%1\u201D is neither an IP address nor a range "
                                         "such as 203.0.113.0/24.")
                              .arg(entry.left(60));
        out.entries << entry;
    }
    // Repeats are already gone, so 50 distinct entries pass and 51 do not; a bad entry is reported
    // ahead of the limit.
    if (out.problem.isEmpty() && out.entries.size() > kMaxEntries)
        out.problem = QStringLiteral("A key takes at most %1 addresses and ranges; this list has "
                                     "%2.")
                          .arg(kMaxEntries)
                          .arg(out.entries.size());
    return out;
}

} // namespace address_list
