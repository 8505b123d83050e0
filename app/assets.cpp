/*
 * Keeps one root folder for the whole process; set it before asking for paths.
 */
#include "assets.h"

#include <QDir>

namespace assets {
namespace {
QString& rootRef() {
    static QString value;
    return value;
}
} // namespace

void setRoot(const QString& root) {
    rootRef() = root;
}

QString path(const QString& key) {
    return QDir(rootRef()).filePath(key);
}

} // namespace assets
