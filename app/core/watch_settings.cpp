/*
 * Loads and saves two user choices, the session limit and the tray switch, in an INI file in the
 * application data folder. Loading first checks that the file parses and moves a damaged one away
 * before reading values; saving creates the folder, writes both values and reports failure as
 * text. Both work on the path from file(), which depends on the application names being set
 * beforehand.
 */
#include "watch_settings.h"

#include "logging.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <algorithm>

QString WatchSettings::file() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
           QStringLiteral("/settings.ini");
}

WatchSettings WatchSettings::load(QString* problem) {
    const QString path = file();
    {
        const QSettings damaged(path, QSettings::IniFormat);
        if (damaged.status() == QSettings::FormatError) {
            // Set aside, not deleted, as the server list's arrangement is: what the user chose
            // may still be read out of it by hand.
            const QString aside =
                path + QStringLiteral(".damaged-") +
                QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
            // Renaming never overwrites, so a name already taken counts as not moved. It has to
            // happen before the path is opened again below, which then finds no file and yields
            // the defaults.
            const bool moved = QFile::rename(path, aside);
            qCWarning(lcProfile, "The watch settings could not be read; %s",
                      moved ? "set aside" : "ignored");
            if (problem)
                *problem = moved ? QStringLiteral("Your watch and tray settings could not be "
                                                  "read and were set aside as %1; the defaults "
                                                  "apply.")
                                       .arg(QFileInfo(aside).fileName())
                                 : QStringLiteral("Your watch and tray settings could not be "
                                                  "read; the defaults apply.");
            // The damaged file is still in place, so nothing is read from it.
            if (!moved)
                return {};
        }
    }
    const QSettings settings(path, QSettings::IniFormat);
    WatchSettings out;
    bool ok = false;
    const int limit = settings.value(QStringLiteral("watch/sessionLimit")).toInt(&ok);
    // A missing or non-numeric value leaves ok false and the default of 10 stands; 80 becomes 50
    // and -3 becomes 0.
    if (ok)
        out.sessionLimit = std::clamp(limit, 0, kMaxSessions);
    out.keepInTray = settings.value(QStringLiteral("tray/keepRunningOnClose"), true).toBool();
    return out;
}

QString WatchSettings::save() const {
    const QString path = file();
    const QString folder = QFileInfo(path).path();
    if (!QDir().mkpath(folder))
        return QStringLiteral("the profile folder %1 cannot be made").arg(folder);
    QSettings settings(path, QSettings::IniFormat);
    settings.setValue(QStringLiteral("watch/sessionLimit"), sessionLimit);
    settings.setValue(QStringLiteral("tray/keepRunningOnClose"), keepInTray);
    // Writes now instead of at some later moment, so that the status below tells of this write.
    settings.sync();
    // A format error is about what was read before, which this write replaces.
    if (settings.status() == QSettings::AccessError)
        return QStringLiteral("%1 cannot be written").arg(path);
    return {};
}
