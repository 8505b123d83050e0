#pragma once

// The server list's arrangement as its file holds it: favourites, named groups and the servers to
// watch, as JSON. Reading is strict about shapes (a damaged file is set aside whole by its owner)
// and forgiving about repeats: a server listed twice counts once, a server in two groups stays in
// the first, and a group without a name or with a taken one is dropped.

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>

#include <vector>

struct HomeArrangement {
    struct Group {
        QString name;
        bool collapsed = false;
        QStringList servers; // identifiers, in the order they were added
        bool operator==(const Group&) const = default;
    };

    QStringList favourites; // in the order they were starred
    std::vector<Group> groups;
    QSet<QString> watched;

    bool operator==(const HomeArrangement&) const = default;

    // Throws std::exception, whose what() says why, when the text is not an arrangement.
    static HomeArrangement parse(const QByteArray& text);
    // Indented JSON, watched servers sorted, ending with a line break.
    QByteArray serialise() const;
};
