/*
 * Keeps one account's arrangement of the server list (favourites, named groups, watched servers)
 * in memory and in one JSON file per panel and account. The constructor works out the path and
 * loads the file once; afterwards memory leads and the file follows. Each change goes the same
 * way: return early if nothing would differ, change the members, write the whole file with save(),
 * then emit a signal. Reading is all or nothing, and a file that cannot be read is renamed so that
 * the store can start empty. Trouble with the file ends up as a text in _problem.
 */
#include "ui/pages/home/home_store.h"

#include "core/task.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

#include <nlohmann/json.hpp>

#include <algorithm>

using Json = nlohmann::ordered_json;

namespace {

// 4,194,304 bytes. load() checks the size before it reads, and a larger file goes the same way as
// a damaged one.
constexpr qint64 kMaxBytes = 4 * 1024 * 1024; // far beyond any real arrangement

// The line break keeps the two parts apart: without it, "ab" with "c" and "a" with "bc" would
// share a file. The account is lowercased, so its spelling in capitals does not matter; the panel
// is taken as given. A change to the key or to the 24 hex digits kept would leave existing files
// unfound.
QString fileName(const QString& panel, const QString& account) {
    // Hashed: the account's address does not show in the profile's file names.
    const QByteArray key = (panel + QLatin1Char('\n') + account.toLower()).toUtf8();
    return QStringLiteral("home-") +
           QString::fromLatin1(
               QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(24)) +
           QStringLiteral(".json");
}

// toStdString() gives UTF-8, which the JSON library needs: its dump() throws on other bytes.
std::string u8(const QString& s) {
    return s.toStdString();
}

QString textOf(const Json& v) {
    if (!v.is_string())
        throw std::runtime_error("not a text");
    return QString::fromStdString(v.get<std::string>());
}

// Null counts as an empty list, so callers pass Json() as the default for a key that is absent.
// Repeats are dropped and the first one stays: a, b, a becomes a, b. Another type throws, which
// makes load() give up the whole file.
QStringList textsOf(const Json& v) {
    QStringList out;
    if (v.is_null())
        return out;
    if (!v.is_array())
        throw std::runtime_error("not a list");
    for (const Json& item : v) {
        const QString t = textOf(item);
        if (!out.contains(t))
            out << t;
    }
    return out;
}

} // namespace

HomeStore::HomeStore(const QString& panel, const QString& account, QObject* parent,
                     QString directory)
    : QObject(parent) {
    if (directory.isEmpty())
        directory = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    _path = QDir(directory).filePath(fileName(panel, account));
    // load() sets _problem without a signal, as nobody can be connected before the constructor
    // returns.
    load();
}

// A file that does not exist is the normal first start and leaves no problem behind. Otherwise
// `why` collects the reason from whichever step fails, and everything past the try block handles
// that failure.
void HomeStore::load() {
    QFile file(_path);
    if (!file.exists())
        return;
    QString why;
    if (!file.open(QIODevice::ReadOnly)) {
        why = file.errorString();
    } else if (file.size() > kMaxBytes) {
        why = QStringLiteral("it is too large");
    } else {
        try {
            const QByteArray bytes = file.readAll();
            const Json root = Json::parse(bytes.constData(), bytes.constData() + bytes.size());
            if (!root.is_object())
                throw std::runtime_error("not an object");
            QStringList favourites = textsOf(root.value("favourites", Json()));
            std::vector<Group> groups;
            const Json& list = root.contains("groups") ? root["groups"] : Json::array();
            if (!list.is_array())
                throw std::runtime_error("groups not a list");
            // Shared by all groups of the file, so the first group that lists a server keeps it: A
            // with x, y and B with y, z load as A with x, y and B with z.
            QSet<QString> placed;
            for (const Json& g : list) {
                if (!g.is_object())
                    throw std::runtime_error("group not an object");
                Group group;
                group.name = textOf(g.value("name", Json()));
                // Absent means open. A value that is not a boolean throws like other wrong types.
                group.collapsed = g.value("collapsed", false) == true;
                for (const QString& id : textsOf(g.value("servers", Json())))
                    if (!placed.contains(id)) { // one group per server
                        placed.insert(id);
                        group.servers << id;
                    }
                // Groups are found by their name alone, so one with a blank name or a name already
                // taken is left out.
                if (group.name.trimmed().isEmpty() ||
                    std::any_of(groups.begin(), groups.end(),
                                [&](const Group& o) { return o.name == group.name; }))
                    continue;
                groups.push_back(std::move(group));
            }
            const QStringList watched = textsOf(root.value("watch", Json()));
            // The members are first touched here, after the last step that can reject the file; an
            // error in "watch" therefore does not leave favourites loaded without the rest.
            _favourites = std::move(favourites);
            _groups = std::move(groups);
            _watched = QSet<QString>(watched.begin(), watched.end());
            return;
        } catch (const std::exception& e) {
            why = QString::fromUtf8(e.what());
        }
    }
    // Closed before the rename, because Windows does not rename a file that is still open here.
    file.close();
    // Set aside, not deleted: the user (or we) may still want what was in it.
    const QString aside =
        _path + QStringLiteral(".damaged-") +
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const bool moved = QFile::rename(_path, aside);
    qCWarning(lcTask, "The server list's arrangement could not be read (%s); %s", qPrintable(why),
              moved ? "set aside" : "left in place");
    _problem = moved ? QStringLiteral("Your favourites and groups could not be read and were set "
                                      "aside as %1. The list starts without them.")
                           .arg(QFileInfo(aside).fileName())
                     : QStringLiteral("Your favourites and groups could not be read. The list "
                                      "starts without them.");
}

void HomeStore::save() {
    Json root = Json::object();
    Json favourites = Json::array();
    for (const QString& id : _favourites)
        favourites.push_back(u8(id));
    root["favourites"] = std::move(favourites);
    Json groups = Json::array();
    for (const Group& g : _groups) {
        Json servers = Json::array();
        for (const QString& id : g.servers)
            servers.push_back(u8(id));
        groups.push_back(
            {{"name", u8(g.name)}, {"collapsed", g.collapsed}, {"servers", std::move(servers)}});
    }
    root["groups"] = std::move(groups);
    // A QSet has no stable order; sorted, the same set gives the same file.
    QStringList watched(_watched.begin(), _watched.end());
    watched.sort();
    Json watch = Json::array();
    for (const QString& id : watched)
        watch.push_back(u8(id));
    root["watch"] = std::move(watch);

    // QSaveFile does not create missing directories.
    QDir().mkpath(QFileInfo(_path).absolutePath());
    // Writes to a temporary file that replaces the old one in commit(), so a failed write leaves
    // the previous arrangement on disk.
    QSaveFile file(_path);
    const std::string text = root.dump(2) + "\n";
    if (!file.open(QIODevice::WriteOnly) || file.write(text.data(), qint64(text.size())) < 0 ||
        !file.commit()) {
        qCWarning(lcTask, "The server list's arrangement could not be saved: %s",
                  qPrintable(file.errorString()));
        // The change holds for this run; the user learns it will not outlast it.
        const QString problem = QStringLiteral("Your favourites and groups cannot be kept after "
                                               "you close the app: %1.")
                                    .arg(file.errorString());
        // Each later change tries to save again; the comparison keeps the same failure from being
        // announced each time.
        if (problem != _problem) {
            _problem = problem;
            Q_EMIT problemChanged();
        }
    }
}

// The pointer goes into the _groups vector and is invalid once a group is added or removed. Names
// are compared exactly, capitals included.
HomeStore::Group* HomeStore::group(const QString& name) {
    for (Group& g : _groups)
        if (g.name == name)
            return &g;
    return nullptr;
}

// An empty result means no group, which is unambiguous because addGroup() and load() both refuse
// blank names.
QString HomeStore::groupOf(const QString& id) const {
    for (const Group& g : _groups)
        if (g.servers.contains(id))
            return g.name;
    return {};
}

void HomeStore::setFavourite(const QString& id, bool favourite) {
    if (favourite == isFavourite(id))
        return;
    // New favourites go to the end, so the list keeps the order in which they were starred.
    if (favourite)
        _favourites << id;
    else
        _favourites.removeAll(id);
    save();
    Q_EMIT arrangementChanged();
}

// The name is trimmed before the check, so " Lobby " is refused when "Lobby" exists. False means
// that nothing changed.
bool HomeStore::addGroup(const QString& name) {
    const QString clean = name.trimmed();
    if (clean.isEmpty() || group(clean))
        return false;
    _groups.push_back(Group{clean, false, {}});
    save();
    Q_EMIT arrangementChanged();
    return true;
}

// Only the group goes: its servers fall back to having none, and their stars and watch marks stay.
void HomeStore::removeGroup(const QString& name) {
    const auto it = std::find_if(_groups.begin(), _groups.end(),
                                 [&](const Group& g) { return g.name == name; });
    if (it == _groups.end())
        return;
    _groups.erase(it);
    save();
    Q_EMIT arrangementChanged();
}

// A blank name takes the server out of its group; an unknown name creates that group at the end.
void HomeStore::moveToGroup(const QString& id, const QString& name) {
    const QString target = name.trimmed();
    if (groupOf(id) == target && (target.isEmpty() || group(target)))
        return;
    // Removed everywhere first, which keeps a server in one group at most.
    for (Group& g : _groups)
        g.servers.removeAll(id);
    if (!target.isEmpty()) {
        if (!group(target))
            _groups.push_back(Group{target, false, {}});
        // Looked up again, since the push_back above may have moved the groups in memory.
        group(target)->servers << id;
    }
    save();
    Q_EMIT arrangementChanged();
}

void HomeStore::setCollapsed(const QString& name, bool collapsed) {
    Group* g = group(name);
    if (!g || g->collapsed == collapsed)
        return;
    g->collapsed = collapsed;
    save();
    Q_EMIT arrangementChanged();
}

// Has its own signal, which carries the whole set; arrangementChanged is not emitted for it.
void HomeStore::setWatched(const QString& id, bool watched) {
    if (watched == isWatched(id))
        return;
    if (watched)
        _watched.insert(id);
    else
        _watched.remove(id);
    save();
    Q_EMIT watchedChanged(_watched);
}
