/*
 * Decides which panel and socket addresses the client may use and reduces the configured one to
 * its origin. Both public checks share isAccepted, and configuredUrl throws instead of returning
 * an address that fails it.
 */
#include "panel_config.h"

#include "errors.h"

#include <QHostAddress>

namespace panel_config {
namespace {

bool isLoopbackHost(const QString& host) {
    if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0) {
        return true;
    }
    QHostAddress address;
    // setAddress parses only literal addresses, so a host name other than localhost gives false
    // without a lookup.
    return address.setAddress(host) && address.isLoopback();
}

bool isAccepted(const QUrl& url, const QString& secure, const QString& plain) {
    if (!url.isValid() || url.host().isEmpty()) {
        return false;
    }
    const QString scheme = url.scheme().toLower();
    return scheme == secure || (scheme == plain && isLoopbackHost(url.host()));
}

} // namespace

bool isAcceptedPanelUrl(const QUrl& url) {
    return isAccepted(url, QStringLiteral("https"), QStringLiteral("http"));
}

bool isAcceptedSocketUrl(const QUrl& url) {
    return isAccepted(url, QStringLiteral("wss"), QStringLiteral("ws"));
}

QUrl configuredUrl() {
    const QByteArray fromEnv = qgetenv("VANTOR_PANEL_URL");
    // An empty variable counts as unset, but one holding only spaces is trimmed to nothing and
    // ends in the throw below.
    const QString configured = fromEnv.isEmpty() ? QStringLiteral(VANTOR_DEFAULT_PANEL_URL)
                                                 : QString::fromUtf8(fromEnv).trimmed();
    QUrl url(configured, QUrl::StrictMode);
    if (!isAcceptedPanelUrl(url)) {
        throw VantorError(QStringLiteral("The panel address \"%1\" is not usable: it must be an "
                                         "https address (or http on this computer).")
                              .arg(configured));
    }
    // An origin: scheme, host and port only.
    url.setPath(QString());
    url.setQuery(QString());
    url.setFragment(QString());
    url.setUserInfo(QString());
    return url;
}

} // namespace panel_config
