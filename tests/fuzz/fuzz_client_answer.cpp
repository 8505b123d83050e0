// Arbitrary bytes as an answer body of any status: _json always gives an object, _err always a
// non-empty message, _ok throws only a panel error and only for a status of 300 or more. The
// cookie file reader gets the same bytes as a damaged file.

#include "core/answer.h"
#include "core/cookie_jar.h"
#include "core/errors.h"

#include <QNetworkCookie>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {
void check(bool ok) {
    if (!ok) {
        std::abort();
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    PanelAnswer answer;
    answer.status = 100 + data[0] % 4 * 100 + data[1] % 100; // 100..499
    answer.body = QByteArray(reinterpret_cast<const char*>(data + 2), qsizetype(size - 2));
    // The same body once as text and once as the HTTP layer would have decoded it.
    for (const bool decoded : {false, true}) {
        if (decoded) {
            Json json = Json::parse(answer.body.cbegin(), answer.body.cend(), nullptr, false);
            if (json.is_discarded()) {
                break;
            }
            answer.json = std::move(json);
        }
        const Json body = answer::_json(answer);
        check(body.is_object());
        check(!answer::_err(body, answer.status).isEmpty());
        try {
            answer::_ok(answer, body);
            check(answer.status < 300);
        } catch (const PanelError& error) {
            check(answer.status >= 300);
            check(!error.message().isEmpty());
        }
    }
    const auto cookies = PersistentCookieJar::parse(answer.body);
    if (cookies) {
        for (const QNetworkCookie& cookie : *cookies) {
            check(!cookie.name().isEmpty());
        }
    }
    return 0;
}
