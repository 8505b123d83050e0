#include "command_history.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

CommandHistory::CommandHistory(QString panelHost, QString server)
    : _panelHost(std::move(panelHost)), _server(std::move(server)) {
    load();
}

namespace {

// Names from the panel go into a file name: keep only what is safe there.
QString safe(const QString& text) {
    QString out;
    for (QChar c : text)
        out += (c.isLetterOrNumber() && c.unicode() < 128) || c == u'-' || c == u'.' ? c : u'_';
    return out;
}

QString folder() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
           QStringLiteral("/console_history");
}

} // namespace

QString CommandHistory::filePath() const {
    if (_panelHost.isEmpty() || _server.isEmpty())
        return {};
    return folder() + QLatin1Char('/') + safe(_panelHost) + QLatin1Char('_') + safe(_server) +
           QStringLiteral(".txt");
}

bool CommandHistory::forgetPanel(const QString& panelHost) {
    if (panelHost.isEmpty())
        return true;
    // The host may hold "_" (from a port), a server identifier never does: the name is exactly
    // the host, "_", then one part without "_".
    const QString prefix = safe(panelHost) + QLatin1Char('_');
    bool gone = true;
    const QDir dir(folder());
    for (const QString& name : dir.entryList({prefix + QStringLiteral("*.txt")}, QDir::Files)) {
        const QStringView server = QStringView(name).mid(prefix.size()).chopped(4);
        if (server.isEmpty() || server.contains(u'_'))
            continue;
        gone = QFile::remove(dir.filePath(name)) && gone;
    }
    return gone;
}

void CommandHistory::load() {
    QFile file(filePath());
    if (filePath().isEmpty() || !file.open(QIODevice::ReadOnly))
        return;
    _entries = parse(file.read(1 << 20));
}

QStringList CommandHistory::parse(const QByteArray& text) {
    QStringList entries;
    for (QString line : QString::fromUtf8(text).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // A "\r" left in would go out with the command; add() keeps none either.
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        line.replace(QLatin1Char('\r'), QLatin1Char(' '));
        if (!line.isEmpty())
            entries.append(line);
    }
    if (entries.size() > kMax)
        entries.remove(0, entries.size() - kMax);
    return entries;
}

QByteArray CommandHistory::serialise(const QStringList& entries) {
    return entries.join(QLatin1Char('\n')).toUtf8() + '\n';
}

void CommandHistory::save() const {
    const QString path = filePath();
    if (path.isEmpty())
        return;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return; // a history that cannot be kept is only a convenience lost
    file.write(serialise(_entries));
    file.commit();
}

void CommandHistory::add(const QString& command) {
    resetWalk();
    // One line per entry: a command with a line break in it would come back as two.
    QString line = command;
    line.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    if (line.isEmpty() || (!_entries.isEmpty() && _entries.last() == line))
        return;
    _entries.append(line);
    while (_entries.size() > kMax)
        _entries.removeFirst();
    save();
}

QString CommandHistory::older(const QString& draft) {
    if (_entries.isEmpty())
        return draft;
    if (_at < 0) {
        _draft = draft;
        _at = int(_entries.size());
    }
    _at = std::max(0, _at - 1);
    return _entries.at(_at);
}

QString CommandHistory::newer(const QString& current) {
    if (_at < 0)
        return current;
    if (++_at >= _entries.size()) {
        _at = -1;
        return _draft;
    }
    return _entries.at(_at);
}
