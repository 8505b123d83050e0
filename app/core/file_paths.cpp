/*
 * Builds server paths as plain text, one step down or one step up.
 */
#include "core/file_paths.h"

#include <QStringList>

namespace file_paths {

QString child(const QString& dir, const QString& name) {
    if (dir == QLatin1String("/"))
        return QLatin1Char('/') + name;
    return dir + QLatin1Char('/') + name;
}

QString parent(const QString& dir) {
    QStringList parts = dir.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // The root has no parts and stays "/"; "/a/b/" gives "/a".
    if (!parts.isEmpty())
        parts.removeLast();
    return QLatin1Char('/') + parts.join(QLatin1Char('/'));
}

} // namespace file_paths
