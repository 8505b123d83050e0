#pragma once

// What the user arranges on the server list and keeps between runs, per panel and account:
// favourites (pinned at the top), named groups (their order, members and whether collapsed) and
// the servers to watch. One small JSON file in the profile, written whole and atomically on
// every change; a file that cannot be read is set aside (renamed) and the list starts plain,
// with a message, so that a damaged file never stops the program from starting.

#include "core/home_arrangement.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <vector>

class HomeStore : public QObject {
    Q_OBJECT
public:
    using Group = HomeArrangement::Group;

    // The file for this panel and account under `directory` (default: the profile's data
    // folder), read at once.
    HomeStore(const QString& panel, const QString& account, QObject* parent = nullptr,
              QString directory = {});

    const QString& path() const { return _path; }
    // Why the file was set aside, or why changes cannot be kept ("" when all is well).
    const QString& problem() const { return _problem; }

    bool isFavourite(const QString& id) const { return _favourites.contains(id); }
    void setFavourite(const QString& id, bool favourite);
    // Favourites in the order they were starred.
    const QStringList& favourites() const { return _favourites; }

    const std::vector<Group>& groups() const { return _groups; }
    // The group `id` belongs to ("" for none).
    QString groupOf(const QString& id) const;
    // Adds an empty group (false for a blank or taken name).
    bool addGroup(const QString& name);
    void removeGroup(const QString& name);
    // Moves the server into the group ("" takes it out of any), creating the group if needed.
    void moveToGroup(const QString& id, const QString& group);
    void setCollapsed(const QString& group, bool collapsed);

    bool isWatched(const QString& id) const { return _watched.contains(id); }
    void setWatched(const QString& id, bool watched);
    // The identifiers of the servers the user marked "Watch".
    const QSet<QString>& watched() const { return _watched; }

Q_SIGNALS:
    // Favourites, groups or their order changed.
    void arrangementChanged();
    // The set of watched servers changed; carries the whole new set.
    void watchedChanged(const QSet<QString>& watched);
    // problem() changed.
    void problemChanged();

private:
    void load();
    void save();
    Group* group(const QString& name);

    QString _path;
    QString _problem;
    QStringList _favourites;
    std::vector<Group> _groups;
    QSet<QString> _watched;
};
