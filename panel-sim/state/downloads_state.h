#pragma once

// What a node knows about download links: the key it shares with the panel to sign them, and the
// one-time ids it has already honoured. The panel issues a link per request; the node serves the
// file once per link, before the link expires.

#include "jwt.h"

#include <QByteArray>
#include <QSet>
#include <QString>

namespace sim {

struct Backup;

class DownloadTokens {
public:
    struct Claims {
        QString serverUuid;
        QString backupUuid;
        QString uniqueId;
        qint64 expiresAtMs = 0; // wall clock, ms since the epoch
    };
    enum class Verdict { Ok, Malformed, BadSignature, Expired, Spent };

    // A JWT (HS256) naming the server and the backup, with a fresh one-time id.
    QString issue(const QString& serverUuid, const QString& backupUuid, qint64 lifetimeMs,
                  qint64 nowMs) const;
    // Checks the token; a valid one is spent, so the same link works only once.
    Verdict redeem(const QString& token, Claims* out, qint64 nowMs);

private:
    JwtSigner _signer;
    QSet<QString> _spent;
};

// The archive the node serves for a completed backup: exactly `bytes` long, and the same bytes
// for the same backup every time.
QByteArray backupArchive(const Backup& backup);

} // namespace sim
