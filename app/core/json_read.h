#pragma once

// How the client reads the panel's JSON: leniently, field by field. A missing or null key takes
// the field's default; only a value of the wrong kind where an object is needed throws
// JsonTypeError.

#include "text.h"

#include <QString>
#include <QStringView>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string_view>

using Json = nlohmann::ordered_json;

namespace json_read {

// The text form of any value: a text as it is, an integer in decimal, a real in its shortest
// round-trip form with a "." or an exponent (5.0 gives "5.0"), true/false, null as "null", and an
// object or a list as its compact dump.
QString textForm(const Json& value);

// A whole integer: surrounding white space, an optional sign, then decimal digits or 0x/0X and
// hexadecimal digits, within the signed 64-bit range. Anything else gives nothing.
std::optional<std::int64_t> parseInteger(QStringView text);
// A decimal real: surrounding white space, optional sign, digits with an optional fraction and an
// optional exponent. Anything else, and a value beyond the range of a double, gives nothing.
std::optional<double> parseReal(QStringView text);

// The value under key, or nullptr when the key is missing or null.
const Json* field(const Json& object, std::string_view key);

QString text(const Json& object, std::string_view key, const QString& fallback = {});
std::optional<QString> optionalText(const Json& object, std::string_view key);
std::int64_t integer(const Json& object, std::string_view key, std::int64_t fallback = 0);
double real(const Json& object, std::string_view key);
// true only for the JSON boolean true.
bool flagTrue(const Json& object, std::string_view key);
// false only for the JSON boolean false.
bool flagNotFalse(const Json& object, std::string_view key);
// true for any value that is not null.
bool flagPresent(const Json& object, std::string_view key);

// The last page of a paged list answer, from "meta"."pagination"."total_pages" held to
// 1..100000; `page` itself when the answer says nothing usable, so a reader stops rather than
// asking for pages that may not exist.
int lastPage(const Json& body, int page);

// A short name of the value's kind for messages ("a text", "a list", ...).
QString kindName(const Json& value);
// Throws JsonTypeError naming where the value was found and what was expected.
[[noreturn]] void throwTypeError(const QString& where, const Json& found);

// A record handed to fromJson must be an object; returns it.
const Json& requireObject(const Json& value, const QString& what);
// The source of a record: the envelope's "attributes" object, or the envelope itself when
// "attributes" is missing or null.
const Json& unwrap(const Json& envelope);
// The "attributes" object of an answer, or an empty object when it is missing or null (no
// fall-back to the answer itself).
const Json& answerAttributes(const Json& answer);
// A nested object of the source; an empty object when missing or null.
const Json& nested(const Json& source, std::string_view key);
// The database password under "attributes" → "relationships" → "password" → "attributes" →
// "password" of a wrapped envelope, if every step is there; nullptr otherwise.
const Json* relationshipPassword(const Json& envelope);

} // namespace json_read
