/*
 * Signs claims as a three-part token and checks such tokens with the same key. `read` looks at
 * shape first, then signature, then payload, and leaves the expiry to the caller.
 */
#include "jwt.h"

#include <QCryptographicHash>
#include <QList>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>

namespace sim {

namespace {

constexpr auto kB64 = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

} // namespace

JwtSigner::JwtSigner() {
    // 32 bytes match the output size of SHA-256. The key lives only in this object, so another
    // signer's tokens fail with BadSignature.
    _key.resize(32);
    for (char& c : _key) {
        c = char(QRandomGenerator::system()->bounded(256));
    }
}

QByteArray JwtSigner::mac(const QByteArray& input) const {
    return QMessageAuthenticationCode::hash(input, _key, QCryptographicHash::Sha256).toBase64(kB64);
}

QString JwtSigner::sign(const Json& claims) const {
    const QByteArray header = QByteArray(R"({"alg":"HS256","typ":"JWT"})").toBase64(kB64);
    const QByteArray input = header + '.' + QByteArray::fromStdString(claims.dump()).toBase64(kB64);
    return QString::fromLatin1(input + '.' + mac(input));
}

JwtSigner::Verdict JwtSigner::read(const QString& token, Json* claims) const {
    const QList<QByteArray> parts = token.toLatin1().split('.');
    if (parts.size() != 3 || parts[0].isEmpty() || parts[1].isEmpty()) {
        return Verdict::Malformed;
    }
    // The signature covers the encoded text, so it is compared before anything is decoded or
    // parsed.
    if (mac(parts[0] + '.' + parts[1]) != parts[2]) {
        return Verdict::BadSignature;
    }
    // With exceptions off, broken JSON gives a discarded value, which the object test below
    // rejects.
    Json payload =
        Json::parse(QByteArray::fromBase64(parts[1], kB64).toStdString(), nullptr, false);
    if (!payload.is_object() || !payload.contains("exp") || !payload["exp"].is_number()) {
        return Verdict::Malformed;
    }
    if (claims) {
        *claims = std::move(payload);
    }
    return Verdict::Ok;
}

qint64 JwtSigner::expiresAtMs(const Json& claims) {
    // Adding 0.5 rounds to the nearest millisecond, as the cast alone cuts off: 10.25 becomes
    // 10250.5, then 10250. `claims` must hold a numeric "exp", as `read` ensures.
    return qint64(claims["exp"].get<double>() * 1000.0 + 0.5);
}

} // namespace sim
