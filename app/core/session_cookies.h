#pragma once

// The cookie store's attachment to the HTTP client, and the anti-forgery token read from it.

#include <QByteArray>
#include <QString>

#include <optional>

class PanelTransport;
class PersistentCookieJar;
class QUrl;

// Opens the store in "<per-user application data folder>/vantor_cookies" (created when missing,
// owner-only) and lets the client's requests carry and keep cookies. The transport's network
// manager owns the store. When there is no such folder, or it cannot be created or written, the
// store keeps the cookies in memory for this run (a sign-in must still work) and `problem` says
// why the session will not be remembered.
struct AttachedCookies {
    PersistentCookieJar* jar = nullptr;
    QString problem; // empty when the store is on disk
};
AttachedCookies attachCookieStore(PanelTransport& http);

// The value of the "XSRF-TOKEN" cookie that `store` would send to `panel`, percent-decoded;
// "" when there is none, or when it does not decode to a usable header value.
QString xsrfToken(const PersistentCookieJar& store, const QUrl& panel);

// %XX as bytes read as UTF-8, "+" kept. Nothing for a broken escape, bytes that are not UTF-8,
// or control characters (which cannot travel in a header).
std::optional<QString> decodeXsrf(const QByteArray& value);
