/*
 * Loads the arrangement once in the constructor, then keeps it in memory and rewrites the file
 * after each change. Every setter follows one pattern: return if nothing would change, alter the
 * members, save(), then emit. A failed save does not undo the change; it sets problem() and the
 * change signal still goes out. Groups hold their members' ids, so belonging to a group is looked
 * up there and stored nowhere else.
 */
#include "view_state/home_store.h"

#include "core/task.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>

namespace {

constexpr qint64 kMaxBytes = 4 * 1024 * 1024; // far beyond any real arrangement

QString fileName(const QString& panel, const QString& account) {
    // Hashed: the account's address does not show in the profile's file names.
    const QByteArray key = (panel + QLatin1Char('\n') + account.toLower()).toUtf8();
    return QStringLiteral("home-") +
           QString::fromLatin1(
               QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(24)) +
           QStringLiteral(".json");
}

} // namespace

HomeStore::HomeStore(const QString& panel, const QString& account, QObject* parent,
                     QString directory)
    : QObject(parent) {
    if (directory.isEmpty())
        directory = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // The path is fixed here for the object's lifetime, so another panel or account needs its own
    // HomeStore.
    _path = QDir(directory).filePath(fileName(panel, account));
    load();
}

void HomeStore::load() {
    QFile file(_path);
    // No file is the normal first run: everything stays empty and no problem is reported.
    if (!file.exists())
        return;
    QString why;
    if (!file.open(QIODevice::ReadOnly)) {
        // Checked before readAll(), so an oversized file is not pulled into memory.
        why = file.errorString();
    } else if (file.size() > kMaxBytes) {
        why = QStringLiteral("it is too large");
    } else {
        try {
            // parse() fills a local value and the members are assigned only once it has returned,
            // so a file that throws halfway leaves none of its content behind.
            HomeArrangement read = HomeArrangement::parse(file.readAll());
            _favourites = std::move(read.favourites);
            _groups = std::move(read.groups);
            _watched = std::move(read.watched);
            return;
        } catch (const std::exception& e) {
            why = QString::fromUtf8(e.what());
        }
    }
    // Closed before the rename because some platforms refuse to rename an open file.
    file.close();
    // Set aside, not deleted: the user (or we) may still want what was in it.
    const QString aside =
        _path + QStringLiteral(".damaged-") +
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const bool moved = QFile::rename(_path, aside);
    qCWarning(lcProfile, "The server list's arrangement could not be read (%s); %s",
              qPrintable(why), moved ? "set aside" : "left in place");
    // No signal is emitted: load() runs inside the constructor, before anyone can connect, so the
    // creator has to read problem() afterwards.
    _problem = moved ? QStringLiteral("Your favourites and groups could not be read and were set "
                                      "aside as %1. The list starts without them.")
                           .arg(QFileInfo(aside).fileName())
                     : QStringLiteral("Your favourites and groups could not be read. The list "
                                      "starts without them.");
}

void HomeStore::save() {
    const QByteArray text = HomeArrangement{_favourites, _groups, _watched}.serialise();
    // The data folder may not exist yet, and QSaveFile does not create it.
    QDir().mkpath(QFileInfo(_path).absolutePath());
    QSaveFile file(_path);
    // QSaveFile writes to a temporary file that replaces the real one only in commit(), so a
    // failure at any of the three steps leaves the previous file as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(text) < 0 || !file.commit()) {
        qCWarning(lcProfile, "The server list's arrangement could not be saved: %s",
                  qPrintable(file.errorString()));
        // The change holds for this run; the user learns it will not outlast it.
        const QString problem = QStringLiteral("Your favourites and groups cannot be kept after "
                                               "you close the app: %1.")
                                    .arg(file.errorString());
        // Every later change would fail with the same text while the cause lasts; comparing first
        // announces it once.
        if (problem != _problem) {
            _problem = problem;
            Q_EMIT problemChanged();
        }
    }
}

// Returns a pointer into `_groups`, valid only until a group is added or removed. Names are
// compared exactly, case included.
HomeStore::Group* HomeStore::group(const QString& name) {
    for (Group& g : _groups)
        if (g.name == name)
            return &g;
    return nullptr;
}

QString HomeStore::groupOf(const QString& id) const {
    for (const Group& g : _groups)
        if (g.servers.contains(id))
            return g.name;
    return {};
}

void HomeStore::setFavourite(const QString& id, bool favourite) {
    // Besides sparing a write, this keeps an id from being listed twice.
    if (favourite == isFavourite(id))
        return;
    if (favourite)
        _favourites << id;
    else
        _favourites.removeAll(id);
    save();
    Q_EMIT arrangementChanged();
}

bool HomeStore::addGroup(const QString& name) {
    // Trimmed before the check, so " Work " is refused when "Work" exists.
    const QString clean = name.trimmed();
    if (clean.isEmpty() || group(clean))
        return false;
    _groups.push_back(Group{clean, false, {}});
    save();
    Q_EMIT arrangementChanged();
    return true;
}

void HomeStore::removeGroup(const QString& name) {
    const auto it = std::find_if(_groups.begin(), _groups.end(),
                                 [&](const Group& g) { return g.name == name; });
    if (it == _groups.end())
        return;
    // The servers in it simply become ungrouped; favourites and watched servers are untouched.
    _groups.erase(it);
    save();
    Q_EMIT arrangementChanged();
}

void HomeStore::moveToGroup(const QString& id, const QString& name) {
    const QString target = name.trimmed();
    // groupOf() gives "" for an ungrouped server, so taking such a server out of its group ends
    // here as well.
    if (groupOf(id) == target && (target.isEmpty() || group(target)))
        return;
    // Taken out of every group first, which keeps a server in one group at most.
    for (Group& g : _groups)
        g.servers.removeAll(id);
    if (!target.isEmpty()) {
        // Moving "a1" from "X" to " Y " trims the name, empties "a1" out of "X", creates "Y"
        // uncollapsed at the end and puts "a1" last in it. The group is looked up again below
        // because push_back() may have moved the vector's elements.
        if (!group(target))
            _groups.push_back(Group{target, false, {}});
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

void HomeStore::setWatched(const QString& id, bool watched) {
    if (watched == isWatched(id))
        return;
    if (watched)
        _watched.insert(id);
    else
        _watched.remove(id);
    save();
    // Has its own signal, so listeners to the list's layout are not told about a change that does
    // not alter it.
    Q_EMIT watchedChanged(_watched);
}
