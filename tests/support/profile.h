#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>

// A per-user data folder of the test's own, with the names the program uses.
class IsolatedProfile {
public:
    IsolatedProfile() {
        qputenv("XDG_DATA_HOME", _dir.path().toUtf8());
        QCoreApplication::setOrganizationName(QStringLiteral("Vantor Hosting"));
        QCoreApplication::setApplicationName(QStringLiteral("Vantor Hosting"));
    }
    QString cookieFolder() const {
        return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
               QStringLiteral("/vantor_cookies");
    }
    QString cookieFile() const { return cookieFolder() + QStringLiteral("/cookies.txt"); }
    // Everything the program may write for this user lives below here.
    QString root() const { return _dir.path(); }
    void wipe() const { QDir(cookieFolder()).removeRecursively(); }

private:
    QTemporaryDir _dir;
};
