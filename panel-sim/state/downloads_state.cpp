/*
 * Issues signed download links, redeems each one once, and makes up the archive behind them.
 * Redeeming checks the signature first, then the expiry, then whether the id was used, and records
 * the id only when all of that holds.
 */
#include "downloads_state.h"

#include "backups_state.h"
#include "json_fields.h"

#include <QCryptographicHash>
#include <QUuid>

namespace sim {

QString DownloadTokens::issue(const QString& serverUuid, const QString& backupUuid,
                              qint64 lifetimeMs, qint64 nowMs) const {
    // `exp` keeps its fraction so that lifetimes below a second work: 1500 ms plus 250 ms gives
    // 1.75.
    return _signer.sign(Json{{"iat", nowMs / 1000},
                             {"nbf", nowMs / 1000 - 300},
                             {"exp", double(nowMs + lifetimeMs) / 1000.0},
                             {"unique_id", s8(QUuid::createUuid().toString(QUuid::Id128))},
                             {"server_uuid", s8(serverUuid)},
                             {"backup_uuid", s8(backupUuid)}});
}

DownloadTokens::Verdict DownloadTokens::redeem(const QString& token, Claims* out, qint64 nowMs) {
    Json claims;
    switch (_signer.read(token, &claims)) {
    case JwtSigner::Verdict::Malformed:
        return Verdict::Malformed;
    case JwtSigner::Verdict::BadSignature:
        return Verdict::BadSignature;
    case JwtSigner::Verdict::Ok:
        break;
    }
    Claims c;
    c.expiresAtMs = JwtSigner::expiresAtMs(claims);
    c.serverUuid = text(claims, "server_uuid");
    c.backupUuid = text(claims, "backup_uuid");
    c.uniqueId = text(claims, "unique_id");
    // Filled before the expiry and reuse checks, so the caller also learns which backup a refused
    // but correctly signed link named.
    if (out) {
        *out = c;
    }
    if (nowMs >= c.expiresAtMs) {
        return Verdict::Expired;
    }
    // A token without an id cannot be told from another, so it counts as spent.
    if (c.uniqueId.isEmpty() || _spent.contains(c.uniqueId)) {
        return Verdict::Spent;
    }
    _spent.insert(c.uniqueId);
    return Verdict::Ok;
}

QByteArray backupArchive(const Backup& backup) {
    // A gzip member's magic first, then bytes drawn from the backup's uuid.
    QByteArray archive;
    archive.reserve(qsizetype(backup.bytes));
    archive.append("\x1f\x8b\x08\x00", 4);
    QByteArray block = QCryptographicHash::hash(backup.uuid.toUtf8(), QCryptographicHash::Sha256);
    // Each block hashes the one before, 32 bytes at a time. For 50 bytes the size goes 4, 36, 68
    // and is then cut to 50.
    while (archive.size() < backup.bytes) {
        archive.append(block);
        block = QCryptographicHash::hash(block, QCryptographicHash::Sha256);
    }
    archive.truncate(qsizetype(backup.bytes));
    return archive;
}

} // namespace sim
