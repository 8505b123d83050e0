/*
 * Issues 64-character hex tokens and redeems each at most once through a shared hash of grants.
 */
#include "transfer_tokens.h"

#include <QRandomGenerator>

namespace sim {

QString TransferTokens::issue(TransferGrant grant) {
    QString token;
    for (int i = 0; i < 4; ++i)
        token +=
            QString::number(QRandomGenerator::system()->generate64(), 16).rightJustified(16, u'0');
    _grants.insert(token, std::move(grant));
    return token;
}

std::optional<TransferGrant> TransferTokens::take(const QString& token, TransferGrant::Kind kind,
                                                  const QDateTime& now) {
    const auto it = _grants.find(token);
    if (it == _grants.end())
        return std::nullopt;
    TransferGrant grant = *it;
    // Erased before the checks, so a request of the wrong kind or past the expiry uses up the
    // token too.
    _grants.erase(it);
    if (grant.kind != kind || grant.expires < now)
        return std::nullopt;
    return grant;
}

} // namespace sim
