/*
 * Reads the arrangement from JSON text and writes it back. parse takes the lists through textsOf
 * and textOf, which throw on a wrong kind, and fills a local result, so a caller gets a whole
 * arrangement or an exception. serialise writes the same three keys through textList.
 */
#include "home_arrangement.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <stdexcept>

using Json = nlohmann::ordered_json;

namespace {

std::string u8(const QString& s) {
    return s.toStdString();
}

QString textOf(const Json& v) {
    if (!v.is_string())
        throw std::runtime_error("not a text");
    return QString::fromStdString(v.get<std::string>());
}

QStringList textsOf(const Json& v) {
    QStringList out;
    // Null means no entries, which lets parse pass Json() as the default for a missing key.
    if (v.is_null())
        return out;
    if (!v.is_array())
        throw std::runtime_error("not a list");
    for (const Json& item : v) {
        const QString t = textOf(item);
        // The first of equal texts keeps its place: a, b, a gives a, b.
        if (!out.contains(t))
            out << t;
    }
    return out;
}

Json textList(const QStringList& texts) {
    Json out = Json::array();
    for (const QString& t : texts)
        out.push_back(u8(t));
    return out;
}

} // namespace

HomeArrangement HomeArrangement::parse(const QByteArray& text) {
    const Json root = Json::parse(text.constData(), text.constData() + text.size());
    if (!root.is_object())
        throw std::runtime_error("not an object");
    HomeArrangement out;
    out.favourites = textsOf(root.value("favourites", Json()));
    // Binds to a temporary copy, which the reference keeps alive until parse returns. A null
    // "groups" fails the check below.
    const Json& list = root.contains("groups") ? root["groups"] : Json::array();
    if (!list.is_array())
        throw std::runtime_error("groups not a list");
    QSet<QString> placed;
    for (const Json& g : list) {
        if (!g.is_object())
            throw std::runtime_error("group not an object");
        Group group;
        group.name = textOf(g.value("name", Json()));
        group.collapsed = g.value("collapsed", false) == true;
        for (const QString& id : textsOf(g.value("servers", Json())))
            if (!placed.contains(id)) { // one group per server
                placed.insert(id);
                group.servers << id;
            }
        // A name of spaces counts as empty, but names compare untrimmed, so "A" and "A " are two
        // groups.
        if (group.name.trimmed().isEmpty() ||
            std::any_of(out.groups.begin(), out.groups.end(),
                        [&](const Group& o) { return o.name == group.name; }))
            continue;
        out.groups.push_back(std::move(group));
    }
    // Named, so that begin and end belong to one list.
    const QStringList watched = textsOf(root.value("watch", Json()));
    out.watched = QSet<QString>(watched.begin(), watched.end());
    return out;
}

QByteArray HomeArrangement::serialise() const {
    Json root = Json::object();
    root["favourites"] = textList(favourites);
    Json list = Json::array();
    for (const Group& g : groups)
        list.push_back(
            {{"name", u8(g.name)}, {"collapsed", g.collapsed}, {"servers", textList(g.servers)}});
    root["groups"] = std::move(list);
    // QSet has no stable order; sorting makes equal sets give equal text.
    QStringList sorted(watched.begin(), watched.end());
    sorted.sort();
    root["watch"] = textList(sorted);
    const std::string text = root.dump(2) + "\n";
    return QByteArray(text.data(), qsizetype(text.size()));
}
