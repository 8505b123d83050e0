/*
 * Keeps one true/false entry per panel and server in the file that WatchSettings::file names.
 * stopAsking writes true and asks returns the opposite of what is stored, both through key(), so
 * they must keep sharing it.
 */
#include "kill_question.h"

#include "watch_settings.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QUrl>

namespace kill_question {

namespace {

// One key per panel and server; encoded whole, so that no "/" in a URL opens a group.
QString key(const QString& panel, const QString& server) {
    return QStringLiteral("killWithoutAsking/") +
           QString::fromLatin1(QUrl::toPercentEncoding(panel + QLatin1Char(' ') + server));
}

} // namespace

bool asks(const QString& panel, const QString& server) {
    const QSettings settings(WatchSettings::file(), QSettings::IniFormat);
    if (settings.status() != QSettings::NoError)
        return true;
    return !settings.value(key(panel, server), false).toBool();
}

QString stopAsking(const QString& panel, const QString& server) {
    const QString path = WatchSettings::file();
    // Also succeeds when the folder already exists.
    if (!QDir().mkpath(QFileInfo(path).path()))
        return QStringLiteral("the profile folder cannot be made");
    QSettings settings(path, QSettings::IniFormat);
    settings.setValue(key(panel, server), true);
    // Writes now; otherwise the write would wait until after the status check, and its failure
    // would go unreported.
    settings.sync();
    if (settings.status() != QSettings::NoError)
        return QStringLiteral("%1 cannot be written").arg(path);
    return {};
}

} // namespace kill_question
