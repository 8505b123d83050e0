#pragma once

// The HS256 tokens a panel and its node share a key for (console logins, download links): signed
// here, checked on the other side. Claims beyond the signature ("exp", one-time ids) are the
// caller's to judge.

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

namespace sim {

class JwtSigner {
public:
    using Json = nlohmann::ordered_json;

    JwtSigner(); // a fresh random key

    QString sign(const Json& claims) const;

    enum class Verdict { Ok, Malformed, BadSignature };
    // Ok only for a token this signer made; `claims` then holds its payload, an object with a
    // numeric "exp".
    Verdict read(const QString& token, Json* claims) const;

    // "exp" in milliseconds since the epoch (a NumericDate may carry a fraction).
    static qint64 expiresAtMs(const Json& claims);

private:
    QByteArray mac(const QByteArray& input) const;
    QByteArray _key;
};

} // namespace sim
