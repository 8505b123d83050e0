/*
 * Reads values out of parsed JSON and converts them to Qt and C++ types. The scalar readers look a
 * key up through field, which treats missing and null alike, then take the value directly or by
 * way of textForm and the two parsers. The readers of objects return the part found, a shared
 * empty object, or throw through throwTypeError. Returned references and pointers lead into the
 * caller's JSON, so that must outlive them and stay unchanged meanwhile.
 */
#include "json_read.h"

#include "errors.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <system_error>

namespace json_read {

namespace {

// Static, so that callers may keep the reference after the call.
const Json& emptyObject() {
    static const Json empty = Json::object();
    return empty;
}

QString realText(double value) {
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-Infinity") : QStringLiteral("Infinity");
    // The shortest form of a double takes at most 24 characters, so to_chars cannot run out of
    // room and its error code needs no check.
    std::array<char, 64> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    std::string out(buffer.data(), result.ptr);
    // A real must read as one: 5.0 is "5.0", never "5".
    if (out.find_first_of(".e") == std::string::npos)
        out += ".0";
    return QString::fromLatin1(out.data(), static_cast<qsizetype>(out.size()));
}

// The panel can send arbitrarily nested lists; dumping them recurses, so only shallow ones are
// dumped whole.
constexpr int kMaxDumpDepth = 128;

// Stops one level past the limit, so the check itself cannot recurse far. With limit 1, [1] passes
// and [[1]] is deeper; a scalar adds no level.
bool deeperThan(const Json& value, int limit) {
    if (!value.is_structured())
        return false;
    if (limit == 0)
        return true;
    for (const auto& child : value)
        if (deeperThan(child, limit - 1))
            return true;
    return false;
}

// QChar::isDigit would also accept digits of other scripts, for which subtracting '0' gives no
// digit value.
bool isAsciiDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

int hexValue(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

QString quoted(std::string_view key) {
    return QLatin1Char('"') + QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())) +
           QLatin1Char('"');
}

const Json& objectOrEmpty(const Json& value, const QString& where) {
    if (value.is_null())
        return emptyObject();
    if (!value.is_object())
        throwTypeError(where, value);
    return value;
}

} // namespace

QString textForm(const Json& value) {
    switch (value.type()) {
    case Json::value_t::string:
        return QString::fromStdString(value.get_ref<const std::string&>());
    case Json::value_t::number_integer:
        return QString::number(value.get<std::int64_t>());
    case Json::value_t::number_unsigned:
        return QString::number(value.get<std::uint64_t>());
    case Json::value_t::number_float:
        return realText(value.get<double>());
    case Json::value_t::boolean:
        return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    case Json::value_t::null:
        return QStringLiteral("null");
    case Json::value_t::object:
    case Json::value_t::array:
        // 128 nested lists are still dumped; with 129 the result is "[...]".
        if (deeperThan(value, kMaxDumpDepth))
            return value.is_object() ? QStringLiteral("{...}") : QStringLiteral("[...]");
        [[fallthrough]];
    default:
        // With the replace handler, invalid UTF-8 becomes U+FFFD; the default handler would throw.
        return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
    }
}

// Collects the digits as an unsigned magnitude and applies the sign last, so " -0x1F " gives 31
// and then -31.
std::optional<std::int64_t> parseInteger(QStringView text) {
    qsizetype i = 0;
    qsizetype end = text.size();
    while (i < end && isWhite(text[i].unicode()))
        ++i;
    while (end > i && isWhite(text[end - 1].unicode()))
        --end;
    bool negative = false;
    if (i < end && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    unsigned base = 10;
    if (end - i >= 2 && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        base = 16;
        i += 2;
    }
    // Reached by empty text, a lone sign and a bare "0x".
    if (i == end)
        return std::nullopt;
    // The magnitude may reach 2^63 for the most negative value.
    const std::uint64_t limit =
        static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + (negative ? 1 : 0);
    std::uint64_t magnitude = 0;
    for (; i < end; ++i) {
        const int digit = base == 16 ? hexValue(text[i])
                                     : (isAsciiDigit(text[i]) ? text[i].unicode() - u'0' : -1);
        if (digit < 0)
            return std::nullopt;
        // Tested before multiplying, so the magnitude never wraps. For a positive number at
        // 922337203685477580, a next digit 7 gives exactly the limit and passes, while 8 lowers
        // the quotient to 922337203685477579 and is refused.
        if (magnitude > (limit - static_cast<unsigned>(digit)) / base)
            return std::nullopt;
        magnitude = magnitude * base + static_cast<unsigned>(digit);
    }
    if (!negative)
        return static_cast<std::int64_t>(magnitude);
    // 2^63 has no positive signed counterpart to negate, so the minimum is returned directly.
    if (magnitude == limit)
        return std::numeric_limits<std::int64_t>::min();
    return -static_cast<std::int64_t>(magnitude);
}

// Checks the whole form by hand before from_chars, which would also accept "inf" and "nan" and
// would stop quietly at trailing characters.
std::optional<double> parseReal(QStringView text) {
    const QString trimmed = trimWhite(text);
    const qsizetype n = trimmed.size();
    qsizetype i = 0;
    if (i < n && (trimmed[i] == u'+' || trimmed[i] == u'-'))
        ++i;
    // Only a "+" is skipped; a "-" stays for from_chars to read.
    const qsizetype numberStart = i > 0 && trimmed[0] == u'+' ? 1 : 0;
    qsizetype digits = 0;
    while (i < n && isAsciiDigit(trimmed[i])) {
        ++i;
        ++digits;
    }
    if (i < n && trimmed[i] == u'.') {
        ++i;
        while (i < n && isAsciiDigit(trimmed[i])) {
            ++i;
            ++digits;
        }
    }
    // Digits on both sides of the point count together, so "5." and ".5" pass and "." does not.
    if (digits == 0)
        return std::nullopt;
    if (i < n && (trimmed[i] == u'e' || trimmed[i] == u'E')) {
        ++i;
        if (i < n && (trimmed[i] == u'+' || trimmed[i] == u'-'))
            ++i;
        qsizetype exponentDigits = 0;
        while (i < n && isAsciiDigit(trimmed[i])) {
            ++i;
            ++exponentDigits;
        }
        if (exponentDigits == 0)
            return std::nullopt;
    }
    if (i != n)
        return std::nullopt;
    // Only ASCII is left, and from_chars reads no leading "+".
    const QByteArray ascii = trimmed.sliced(numberStart).toLatin1();
    double value = 0.0;
    const auto result = std::from_chars(ascii.constData(), ascii.constData() + ascii.size(), value);
    // A well-formed text can still fail here: 1e999 is out of range.
    if (result.ec != std::errc{} || result.ptr != ascii.constData() + ascii.size())
        return std::nullopt;
    return value;
}

// Anything but an object gives nullptr instead of throwing, so lookups can be chained without
// checking the kind at each step.
const Json* field(const Json& object, std::string_view key) {
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}

QString text(const Json& object, std::string_view key, const QString& fallback) {
    const Json* value = field(object, key);
    // An empty text is a value and does not take the fallback.
    return value ? textForm(*value) : fallback;
}

std::optional<QString> optionalText(const Json& object, std::string_view key) {
    const Json* value = field(object, key);
    if (!value)
        return std::nullopt;
    return textForm(*value);
}

std::int64_t integer(const Json& object, std::string_view key, std::int64_t fallback) {
    const Json* value = field(object, key);
    if (!value)
        return fallback;
    // Integers are the common case; reading them directly spares the text round trip.
    if (value->is_number_unsigned()) {
        const auto number = value->get<std::uint64_t>();
        return number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                   ? static_cast<std::int64_t>(number)
                   : fallback;
    }
    // Also true for unsigned numbers, so the branch above must come first; a value over the signed
    // maximum would otherwise change on conversion.
    if (value->is_number_integer())
        return value->get<std::int64_t>();
    // The text "42" gives 42, but the real 5.0 becomes "5.0", which parseInteger refuses, so it
    // takes the fallback.
    return parseInteger(textForm(*value)).value_or(fallback);
}

double real(const Json& object, std::string_view key) {
    const Json* value = field(object, key);
    if (!value)
        return 0.0;
    if (value->is_number_float())
        return value->get<double>();
    // An integer 3 goes through "3" to 3.0, and the text "2.5" gives 2.5.
    return parseReal(textForm(*value)).value_or(0.0);
}

bool flagTrue(const Json& object, std::string_view key) {
    const Json* value = field(object, key);
    return value && value->is_boolean() && value->get<bool>();
}

bool flagNotFalse(const Json& object, std::string_view key) {
    const Json* value = field(object, key);
    // A missing key, null, 0 and the text "false" therefore all give true.
    return !(value && value->is_boolean() && !value->get<bool>());
}

bool flagPresent(const Json& object, std::string_view key) {
    return field(object, key) != nullptr;
}

QString kindName(const Json& value) {
    switch (value.type()) {
    case Json::value_t::object:
        return QStringLiteral("an object");
    case Json::value_t::array:
        return QStringLiteral("a list");
    case Json::value_t::string:
        return QStringLiteral("a text");
    case Json::value_t::boolean:
        return QStringLiteral("a true/false value");
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
        return QStringLiteral("a number");
    case Json::value_t::null:
        return QStringLiteral("null");
    default:
        return QStringLiteral("not a JSON value");
    }
}

// Both arguments go into one arg call, so a "%2" inside `where` is not replaced in turn.
void throwTypeError(const QString& where, const Json& found) {
    throw JsonTypeError(
        QStringLiteral("Unexpected answer from the panel: %1 is %2, expected an object")
            .arg(where, kindName(found)));
}

const Json& requireObject(const Json& value, const QString& what) {
    if (!value.is_object())
        throwTypeError(what, value);
    return value;
}

const Json& unwrap(const Json& envelope) {
    requireObject(envelope, QStringLiteral("a record"));
    const auto it = envelope.find("attributes");
    // Null must be caught here, because objectOrEmpty would turn it into an empty object and lose
    // the envelope's own fields.
    if (it == envelope.end() || it->is_null())
        return envelope;
    return objectOrEmpty(*it, quoted("attributes"));
}

const Json& answerAttributes(const Json& answer) {
    requireObject(answer, QStringLiteral("the answer"));
    const auto it = answer.find("attributes");
    if (it == answer.end())
        return emptyObject();
    return objectOrEmpty(*it, quoted("attributes"));
}

const Json& nested(const Json& source, std::string_view key) {
    // On anything but an object find returns end(), so such a source gives the empty object.
    const auto it = source.find(key);
    if (it == source.end())
        return emptyObject();
    return objectOrEmpty(*it, quoted(key));
}

const Json* relationshipPassword(const Json& envelope) {
    const Json* attributes = field(envelope, "attributes");
    // A wrong kind at this first step gives nullptr; at the later steps it throws.
    if (!attributes || !attributes->is_object())
        return nullptr;
    const Json* step = attributes;
    QString path;
    for (const char* key : {"relationships", "password", "attributes"}) {
        // Grows with each step, so a list found at the second one is reported as
        // "relationships.password".
        path += path.isEmpty() ? QString::fromLatin1(key) : QLatin1Char('.') + QLatin1String(key);
        const Json* next = field(*step, key);
        if (!next)
            return nullptr;
        if (!next->is_object())
            throwTypeError(QLatin1Char('"') + path + QLatin1Char('"'), *next);
        step = next;
    }
    return field(*step, "password");
}

int lastPage(const Json& body, int page) {
    const Json* meta = field(body, "meta");
    const Json* pages = meta ? field(*meta, "pagination") : nullptr;
    const Json* total = pages ? field(*pages, "total_pages") : nullptr;
    // A count sent as a text or a real is not converted; the current page is returned.
    if (!total || !total->is_number_integer())
        return page;
    // Clamping comes before the cast to int: 5000000000 gives 100000 and 0 gives 1. Unsigned
    // counts have their own branch, since a huge one read as signed could turn negative and end up
    // as 1.
    if (total->is_number_unsigned())
        return int(std::clamp<std::uint64_t>(total->get<std::uint64_t>(), 1, 100000));
    return int(std::clamp<std::int64_t>(total->get<std::int64_t>(), 1, 100000));
}

} // namespace json_read
