#include "ssh_keys.h"

#include "json_read.h"

using namespace json_read;

VantorSshKey VantorSshKey::fromJson(const nlohmann::ordered_json& envelope) {
    const Json& source = unwrap(envelope);
    VantorSshKey k;
    k._name = text(source, "name");
    k._fingerprint = text(source, "fingerprint");
    if (k._fingerprint.startsWith(QLatin1String("SHA256:")))
        k._fingerprint = k._fingerprint.mid(7);
    if (const auto created = optionalText(source, "created_at"))
        k._created = QDateTime::fromString(*created, Qt::ISODateWithMs);
    return k;
}

namespace ssh_keys {

Prepared prepare(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return {{}, QStringLiteral("Paste a public key, or choose its file (it ends in .pub).")};
    // A private key must not go to the panel at all, not even to be refused there.
    if (trimmed.contains(QLatin1String("PRIVATE KEY")))
        return {{},
                QStringLiteral("This is a private key. Choose the public one: the file of the "
                               "same name ending in .pub.")};
    if (trimmed.startsWith(QLatin1String("-----BEGIN")))
        return {trimmed, {}};
    // One line is the key; an editor's wrapping or a second line is not.
    const QString line = trimmed.section(QLatin1Char('\n'), 0, 0).trimmed();
    if (line != trimmed)
        return {{}, QStringLiteral("A public key is one line; this text has several.")};
    return {line, {}};
}

} // namespace ssh_keys
