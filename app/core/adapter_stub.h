#pragma once

// The cookie store's attachment to the HTTP client, and the anti-forgery token read from it.
// One module-level reference to the store, set by attachAdapter.

#include <QByteArray>
#include <QString>

#include <optional>

class PanelTransport;
class PersistentCookieJar;

// Opens the store in "<per-user application data folder>/vantor_cookies" (created when missing,
// owner-only), keeps it as the module's store and lets the client's requests carry and keep
// cookies. Throws VantorError when there is no such folder or it cannot be created.
void attachAdapter(PanelTransport& http);

// The value of the "XSRF-TOKEN" cookie that the store would send to the panel base URL,
// percent-decoded; "" when there is none, or when it does not decode to a usable header value.
QString xsrfToken();

// The store attached last, while it lives; nullptr otherwise.
PersistentCookieJar* cookieStore();

// %XX as bytes read as UTF-8, "+" kept. Nothing for a broken escape, bytes that are not UTF-8,
// or control characters (which cannot travel in a header).
std::optional<QString> decodeXsrf(const QByteArray& value);
