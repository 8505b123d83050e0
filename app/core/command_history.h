#pragma once

// The commands typed into one server's console, newest last, kept between runs in the per-user
// data folder (one small file per panel and server). Walking it works like a shell's: up goes
// to older entries, down back towards the line being typed, which is kept meanwhile.

#include <QByteArray>
#include <QString>
#include <QStringList>

class CommandHistory {
public:
    static constexpr int kMax = 100;

    // `panelHost` and `server` name the file; nothing is read or written while either is empty.
    CommandHistory(QString panelHost, QString server);

    const QStringList& entries() const { return _entries; }
    // Adds a sent command (a repeat of the newest is not added again) and saves the history.
    void add(const QString& command);

    // The entry one step older (or newer) than the one shown; `draft` is what the field holds,
    // kept when the walk starts. Returns the text to show; no move past either end.
    QString older(const QString& draft);
    QString newer(const QString& current);
    // The field was edited or a command sent: the next walk starts from the newest entry.
    void resetWalk() { _at = -1; }

    QString filePath() const;
    // Removes the history of every server of that panel (signing out: typed commands can hold
    // passwords). False when a file stayed.
    static bool forgetPanel(const QString& panelHost);

    // The file's text: one entry a line, the newest last, at most kMax kept (the newest). A line
    // ending "\r\n" (a file an editor saved) loses its "\r"; blank lines are skipped.
    static QStringList parse(const QByteArray& text);
    static QByteArray serialise(const QStringList& entries);

private:
    void load();
    void save() const;

    QString _panelHost, _server;
    QStringList _entries;
    int _at = -1; // the entry shown while walking; -1: the draft
    QString _draft;
};
