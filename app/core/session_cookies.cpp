/*
 * Connects a persistent cookie jar to the panel's HTTP client and reads the anti-forgery token
 * back out of it. Attaching first tests whether the cookie folder can be used, then builds the jar
 * with or without a folder, hands it to the network manager and makes requests use it. Later,
 * xsrfToken picks the cookie for a panel address and passes its raw value through decodeXsrf,
 * which refuses malformed input instead of repairing it.
 */
#include "session_cookies.h"

#include "logging.h"

#include "cookie_jar.h"
#include "errors.h"
#include "transport.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkRequest>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTemporaryFile>

namespace {

// Accepts both letter cases; -1 lies outside 0..15, so callers can test for a bad digit with a
// sign check.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

} // namespace

namespace {

// Why cookies cannot be kept on disk, or "" when they can.
QString unwritableReason(const QString& dataFolder, const QString& folder) {
    if (dataFolder.isEmpty()) {
        return QStringLiteral("there is no application data folder");
    }
    if (!QDir().mkpath(folder)) {
        return QStringLiteral("the folder %1 cannot be created").arg(folder);
    }
    QFile::setPermissions(folder,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Permission bits alone do not prove that a write will work, so a real file is created.
    // QTemporaryFile deletes it again when the function returns.
    QTemporaryFile probe(folder + QStringLiteral("/probe-XXXXXX"));
    if (!probe.open()) {
        return QStringLiteral("the folder %1 cannot be written").arg(folder);
    }
    return {};
}

} // namespace

AttachedCookies attachCookieStore(PanelTransport& http) {
    const QString dataFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    const QString folder = dataFolder + QStringLiteral("/vantor_cookies");
    AttachedCookies attached;
    attached.problem = unwritableReason(dataFolder, folder);
    if (!attached.problem.isEmpty()) {
        qCWarning(lcSession, "The session will not be remembered: %s",
                  qPrintable(attached.problem));
    }
    attached.jar = new PersistentCookieJar(attached.problem.isEmpty() ? folder : QString());
    http.manager().setCookieJar(attached.jar); // the manager owns it from here
    // Runs on requests made through the transport, so callers need not set the cookie attributes
    // themselves.
    http.addInterceptor([](QNetworkRequest& request) {
        request.setAttribute(QNetworkRequest::CookieLoadControlAttribute,
                             QNetworkRequest::Automatic);
        request.setAttribute(QNetworkRequest::CookieSaveControlAttribute,
                             QNetworkRequest::Automatic);
    });
    return attached;
}

std::optional<QString> decodeXsrf(const QByteArray& value) {
    QByteArray bytes;
    bytes.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] != '%') {
            bytes += value[i];
            continue;
        }
        // Both digits must exist: in "a%3" the sign is at 1 and 1 + 2 reaches the size 3, so the
        // value is refused.
        if (i + 2 >= value.size()) {
            return std::nullopt;
        }
        const int high = hexDigit(value[i + 1]);
        const int low = hexDigit(value[i + 2]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        // "%3D" gives 3 * 16 + 13 = 61, the byte for "=".
        bytes += static_cast<char>(high * 16 + low);
        i += 2;
    }
    // Checked after unescaping, so that an escaped line break such as "%0A" is caught too. Bytes
    // of multi-byte UTF-8 characters are 0x80 or above and pass.
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            return std::nullopt;
        }
    }
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    // The conversion happens in this assignment, so hasError() means something only after it.
    QString text = decoder(bytes);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text;
}

QString xsrfToken(const PersistentCookieJar& store, const QUrl& panel) {
    const QList<QNetworkCookie> cookies = store.cookiesForUrl(panel);
    for (const QNetworkCookie& cookie : cookies) {
        if (cookie.name() == "XSRF-TOKEN") {
            return decodeXsrf(cookie.value()).value_or(QString());
        }
    }
    return {};
}
