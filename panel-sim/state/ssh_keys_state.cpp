/*
 * Checks an OpenSSH public key line and converts it to PEM for storing on an account. addSshKey()
 * validates the name, then readKey() decodes the base64 blob, walks its fields with Reader and
 * rebuilds the key as a DER SubjectPublicKeyInfo from the small der helpers. The blob itself is
 * hashed into the fingerprint, which identifies the key for duplicate checks and removal.
 */
#include "ssh_keys_state.h"

#include "account_state.h"
#include "panel_state.h"

#include <QCryptographicHash>
#include <QtEndian>

namespace sim {

namespace {

// The rule name is left empty on purpose: key refusals carry a message but no rule.
Failure invalidKey(const QString& message) {
    Failure f = Failure::listedInvalid();
    f.add(QStringLiteral("public_key"), QString(), message);
    return f;
}

// Reads the SSH wire format's length-prefixed strings.
struct Reader {
    // An ed25519 blob reads as length 11, "ssh-ed25519", length 32, then the 32 key bytes: 51
    // bytes in all.
    QByteArray data;
    int at = 0;
    std::optional<QByteArray> next() {
        if (at + 4 > data.size())
            return std::nullopt;
        const quint32 n = qFromBigEndian<quint32>(data.constData() + at);
        at += 4;
        // Compared unsigned against what is left, before the cast to int, so a huge length is
        // refused instead of turning negative or running past the end.
        if (n > quint32(data.size() - at))
            return std::nullopt;
        QByteArray out = data.mid(at, int(n));
        at += int(n);
        return out;
    }
};

// DER, just what a public key's SubjectPublicKeyInfo needs.
QByteArray der(char tag, const QByteArray& content) {
    // Lengths below 128 take one byte. Longer ones take a byte of 0x80 plus the count of length
    // bytes, then the length, high byte first: 266 becomes 82 01 0a.
    QByteArray out(1, tag);
    const qsizetype n = content.size();
    if (n < 0x80) {
        out += char(n);
    } else {
        QByteArray length;
        for (qsizetype v = n; v > 0; v >>= 8)
            length.prepend(char(v & 0xff));
        out += char(0x80 | length.size());
        out += length;
    }
    return out + content;
}
QByteArray derInteger(QByteArray big) {
    // DER integers are signed and as short as possible. Extra leading zeros go, but one stays in
    // front of a byte with its high bit set: 00 00 05 becomes 05, while 00 80 is kept.
    while (big.size() > 1 && big.at(0) == 0 && (big.at(1) & 0x80) == 0)
        big.remove(0, 1);
    // Without the zero a value such as 80 would read as negative; it becomes 00 80.
    if (!big.isEmpty() && (big.at(0) & 0x80))
        big.prepend('\0');
    return der(0x02, big);
}
QByteArray derBits(const QByteArray& bits) {
    // The leading zero byte says that no bits of the last byte are unused.
    return der(0x03, QByteArray(1, '\0') + bits);
}
QByteArray derOid(const char* hex) {
    // The hex is the identifier's already encoded content; only tag and length are added.
    return der(0x06, QByteArray::fromHex(hex));
}

QString pemOf(const QByteArray& spki) {
    const QByteArray b64 = spki.toBase64();
    QString out = QStringLiteral("-----BEGIN PUBLIC KEY-----\r\n");
    for (int i = 0; i < b64.size(); i += 64)
        out += QString::fromLatin1(b64.mid(i, 64)) + QStringLiteral("\r\n");
    return out + QStringLiteral("-----END PUBLIC KEY-----\r\n");
}

// The key's PEM form, or a refusal.
Result readKey(const QString& line, QByteArray* blob, QString* pem) {
    // Anything after the second part is the key's comment and is ignored. Both outputs are written
    // only on success.
    const QStringList parts = line.trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QString notValid = QStringLiteral("The public key provided is not valid.");
    if (parts.size() < 2)
        return invalidKey(notValid);
    if (parts.at(0) == QLatin1String("ssh-dss"))
        return invalidKey(QStringLiteral("DSA keys are not supported."));
    const QByteArray data =
        QByteArray::fromBase64(parts.at(1).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    Reader r{data};
    const auto type = r.next();
    // The type is named twice, in the text and inside the blob, and the two must agree.
    if (data.isEmpty() || !type || QString::fromLatin1(*type) != parts.at(0))
        return invalidKey(notValid);
    if (*type == "ssh-ed25519") {
        const auto key = r.next();
        if (!key || key->size() != 32)
            return invalidKey(notValid);
        *pem = pemOf(der(0x30, der(0x30, derOid("2b6570")) + derBits(*key)));
    } else if (*type == "ssh-rsa") {
        const auto e = r.next();
        const auto n = r.next();
        if (!e || !n || n->isEmpty())
            return invalidKey(notValid);
        // The wire format puts a zero before a modulus whose high bit is set, so a 2048-bit one
        // arrives as 257 bytes. Stripped it counts 256 * 8 = 2048 and passes; 255 bytes give 2040
        // and fail.
        QByteArray modulus = *n;
        while (!modulus.isEmpty() && modulus.at(0) == 0)
            modulus.remove(0, 1);
        if (modulus.size() * 8 < 2048)
            return invalidKey(QStringLiteral("RSA keys must be at least 2048 bytes in length."));
        // The wire carries the exponent first, but the DER sequence wants the modulus first. The
        // explicit length 2 below keeps the NULL parameter's zero byte, which would otherwise end
        // the string.
        const QByteArray rsa = der(0x30, derInteger(*n) + derInteger(*e));
        *pem = pemOf(der(0x30, der(0x30, derOid("2a864886f70d010101") + QByteArray("\x05\x00", 2)) +
                                   derBits(rsa)));
    } else if (type->startsWith("ecdsa-sha2-nistp")) {
        const auto curve = r.next();
        const auto point = r.next();
        const char* oid = *curve == "nistp256"   ? "2a8648ce3d030107"
                          : *curve == "nistp384" ? "2b81040022"
                          : *curve == "nistp521" ? "2b81040023"
                                                 : nullptr;
        if (!curve || !point || oid == nullptr || point->isEmpty())
            return invalidKey(notValid);
        *pem =
            pemOf(der(0x30, der(0x30, derOid("2a8648ce3d0201") + derOid(oid)) + derBits(*point)));
    } else {
        return invalidKey(notValid);
    }
    *blob = data;
    return std::nullopt;
}

} // namespace

Result addSshKey(PanelState& state, Account& account, const Json& body, SshKey** created) {
    const QString name = text(body, "name").trimmed();
    Failure f = Failure::listedInvalid();
    if (name.isEmpty())
        f.add(QStringLiteral("name"), QStringLiteral("required"),
              QStringLiteral("The name field is required."));
    else if (name.size() > 191)
        f.add(QStringLiteral("name"), QStringLiteral("max"),
              QStringLiteral("The name must not be greater than 191 characters."));
    // A bad name is answered before the key is looked at, so the two kinds of error never come
    // together.
    if (!f.fields.empty())
        return f;
    QByteArray blob;
    QString pem;
    if (Result bad = readKey(text(body, "public_key"), &blob, &pem))
        return bad;
    const QString fingerprint =
        QString::fromLatin1(QCryptographicHash::hash(blob, QCryptographicHash::Sha256)
                                .toBase64(QByteArray::OmitTrailingEquals));
    // The fingerprint covers only the blob, so the same key under another name or comment still
    // counts as a duplicate.
    for (const SshKey& k : account.sshKeys)
        if (k.fingerprint == fingerprint)
            return invalidKey(
                QStringLiteral("The public key provided already exists on your account."));
    account.sshKeys.push_back({name, fingerprint, pem, state.now()});
    *created = &account.sshKeys.back();
    return std::nullopt;
}

void removeSshKey(Account& account, const QString& fingerprint) {
    std::erase_if(account.sshKeys, [&](const SshKey& k) { return k.fingerprint == fingerprint; });
}

} // namespace sim
