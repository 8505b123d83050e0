#pragma once

// The node's signed transfer addresses: the panel grants a token for one upload into a server's
// files or one download of a file, valid 15 minutes; the node takes it on first use, so a second
// request with the same token finds nothing, like the daemon's unique-request check.

#include <QDateTime>
#include <QHash>
#include <QString>

#include <optional>

namespace sim {

struct TransferGrant {
    enum class Kind { Upload, Download };
    Kind kind = Kind::Upload;
    QString serverUuid;
    QString path; // downloads: the file
    QDateTime expires;
    std::optional<qint64> accountId; // who asked for it: the node records uploads as theirs
};

class TransferTokens {
public:
    static constexpr qint64 kLifetimeSecs = 15 * 60;

    QString issue(TransferGrant grant);
    // The grant, used up; nothing for an unknown, used, expired or other-kind token.
    std::optional<TransferGrant> take(const QString& token, TransferGrant::Kind kind,
                                      const QDateTime& now);

private:
    QHash<QString, TransferGrant> _grants;
};

} // namespace sim
