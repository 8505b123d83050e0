#pragma once

// Reading loosely typed JSON the way the panel's framework does (a missing or null field reads as
// its fallback, a number where text is wanted reads as its JSON text), and the few ways the
// panel writes values. Shared by the seed reader, the state and the routes.

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace sim {

using Json = nlohmann::ordered_json;

QString text(const Json& object, const char* key, const QString& fallback = {});
qint64 number(const Json& object, const char* key, qint64 fallback = 0);
bool flag(const Json& object, const char* key, bool fallback = false);
QStringList strings(const Json& object, const char* key);
QStringList strings(const Json& array);
Json jsonList(const QStringList& list);

inline std::string s8(const QString& s) {
    return s.toStdString();
}
// Text, or null when empty.
Json nullable(const QString& s);
Json nullable(const std::optional<QDateTime>& t);

// The panel's time stamps: always with an offset, here +00:00.
QString isoTime(const QDateTime& t);

} // namespace sim
