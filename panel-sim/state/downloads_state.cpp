#include "downloads_state.h"

#include "backups_state.h"
#include "json_fields.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QUuid>

namespace sim {

namespace {

constexpr auto kB64 = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

} // namespace

DownloadTokens::DownloadTokens() {
    _key.resize(32);
    for (char& c : _key) {
        c = char(QRandomGenerator::system()->bounded(256));
    }
}

QByteArray DownloadTokens::sign(const QByteArray& input) const {
    return QMessageAuthenticationCode::hash(input, _key, QCryptographicHash::Sha256).toBase64(kB64);
}

QString DownloadTokens::issue(const QString& serverUuid, const QString& backupUuid,
                              qint64 lifetimeMs, qint64 nowMs) const {
    const QByteArray header = QByteArray(R"({"alg":"HS256","typ":"JWT"})").toBase64(kB64);
    const Json claims{{"iat", nowMs / 1000},
                      {"nbf", nowMs / 1000 - 300},
                      {"exp", double(nowMs + lifetimeMs) / 1000.0},
                      {"unique_id", s8(QUuid::createUuid().toString(QUuid::Id128))},
                      {"server_uuid", s8(serverUuid)},
                      {"backup_uuid", s8(backupUuid)}};
    const QByteArray input = header + '.' + QByteArray::fromStdString(claims.dump()).toBase64(kB64);
    return QString::fromLatin1(input + '.' + sign(input));
}

DownloadTokens::Verdict DownloadTokens::redeem(const QString& token, Claims* out, qint64 nowMs) {
    const QList<QByteArray> parts = token.toLatin1().split('.');
    if (parts.size() != 3 || parts[0].isEmpty() || parts[1].isEmpty()) {
        return Verdict::Malformed;
    }
    if (sign(parts[0] + '.' + parts[1]) != parts[2]) {
        return Verdict::BadSignature;
    }
    const Json claims =
        Json::parse(QByteArray::fromBase64(parts[1], kB64).toStdString(), nullptr, false);
    if (!claims.is_object() || !claims.contains("exp") || !claims["exp"].is_number()) {
        return Verdict::Malformed;
    }
    Claims c;
    c.expiresAtMs = qint64(claims["exp"].get<double>() * 1000.0 + 0.5);
    c.serverUuid = text(claims, "server_uuid");
    c.backupUuid = text(claims, "backup_uuid");
    c.uniqueId = text(claims, "unique_id");
    if (out) {
        *out = c;
    }
    if (nowMs >= c.expiresAtMs) {
        return Verdict::Expired;
    }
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
    while (archive.size() < backup.bytes) {
        archive.append(block);
        block = QCryptographicHash::hash(block, QCryptographicHash::Sha256);
    }
    archive.truncate(qsizetype(backup.bytes));
    return archive;
}

} // namespace sim
