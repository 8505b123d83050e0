/*
 * Reads fields from JSON of uncertain shape without throwing on a wrong type, and turns Qt values
 * back into JSON. The readers go through `field`, so a missing key and a value that is no object
 * end in the same fallback.
 */
#include "json_fields.h"

namespace sim {

namespace {

const Json* field(const Json& object, const char* key) {
    if (!object.is_object()) {
        return nullptr;
    }
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// A string is taken without its quotes; anything else becomes its JSON text, so 5 gives "5" and
// true gives "true".
QString asText(const Json& v) {
    return v.is_string() ? QString::fromStdString(v.get<std::string>())
                         : QString::fromStdString(v.dump());
}

} // namespace

QString text(const Json& object, const char* key, const QString& fallback) {
    const Json* v = field(object, key);
    return v && !v->is_null() ? asText(*v) : fallback;
}

// Strict on type: "5" and 1.5 both give the fallback.
qint64 number(const Json& object, const char* key, qint64 fallback) {
    const Json* v = field(object, key);
    return v && v->is_number_integer() ? v->get<qint64>() : fallback;
}

bool flag(const Json& object, const char* key, bool fallback) {
    const Json* v = field(object, key);
    return v && v->is_boolean() ? v->get<bool>() : fallback;
}

QStringList strings(const Json& object, const char* key) {
    const Json* v = field(object, key);
    return v ? strings(*v) : QStringList();
}

// A value that is no array gives an empty list. Items are not filtered, so a null item becomes the
// text "null".
QStringList strings(const Json& array) {
    QStringList out;
    if (array.is_array()) {
        for (const Json& item : array) {
            out << asText(item);
        }
    }
    return out;
}

Json jsonList(const QStringList& list) {
    Json out = Json::array();
    for (const QString& s : list) {
        out.push_back(s8(s));
    }
    return out;
}

Json nullable(const QString& s) {
    return s.isEmpty() ? Json(nullptr) : Json(s8(s));
}

Json nullable(const std::optional<QDateTime>& t) {
    return t ? Json(s8(isoTime(*t))) : Json(nullptr);
}

QString isoTime(const QDateTime& t) {
    // Converting to UTC first is what makes the fixed offset true. Milliseconds are dropped.
    return t.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QStringLiteral("+00:00");
}

} // namespace sim
