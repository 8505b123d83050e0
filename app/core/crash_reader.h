#pragma once

// How a server came to be offline, read from what its node daemon says over one console
// connection. The daemon's word decides: a server that went offline through "stopping" was
// stopped (by anyone: this client, the web interface, a schedule, another user); one that went
// offline straight from running or starting and is followed by the daemon's crash lines
// ("Detected server process in a crashed state!", "Exit code: N", "Out of memory: …", maybe
// "Aborting automatic restart, …") crashed. Offline without "stopping" and without those lines
// (a clean exit the node does not count as a crash, or lines lost to a slow socket) is told as
// having gone offline, never as a crash.
//
// Crash lines only count after an offline seen on this connection: the log replayed on connect
// may hold an old crash, which must not be told again.

#include <QObject>
#include <QString>
#include <QTimer>

#include <optional>

struct ServerExit {
    enum class Restart : quint8 {
        Unknown,    // the daemon said nothing more
        Restarting, // it went on to start the server again
        TooSoon,    // not restarted: the last crash was less than a minute before
        Disabled,   // not restarted: crash detection is off for this server
    };
    bool crash = false; // the daemon called it a crash
    std::optional<int> exitCode;
    std::optional<bool> outOfMemory;
    Restart restart = Restart::Unknown;

    friend bool operator==(const ServerExit&, const ServerExit&) = default;
};

class CrashReader : public QObject {
    Q_OBJECT
public:
    // How long after an unasked offline the daemon's lines are waited for.
    static constexpr int kWaitMs = 5000;

    explicit CrashReader(QObject* parent = nullptr);

    // The server's state as the daemon reports it ("status", or the state inside "stats").
    void state(const QString& state);
    // One line of console output as it came (colours and all), in order with the states.
    void line(const QString& line);
    // The connection ended or was replaced: what comes next may have missed states.
    void connectionLost();
    // Tells what is known now of an offline still being read (the wait's end).
    void finish();
    bool reading() const { return _open; }

    // The daemon's own notice in an output line, without its colours and "[… Daemon]:" tag; ""
    // for a line of the game's.
    static QString daemonText(const QString& line);

Q_SIGNALS:
    // Once per unasked offline.
    void exited(const ServerExit& exit);

private:
    enum class Step : quint8 { AwaitLines, Reading, Complete };
    void open();

    QString _state;
    bool _open = false;
    Step _step = Step::AwaitLines;
    ServerExit _exit;
    QTimer _wait;
};

Q_DECLARE_METATYPE(ServerExit)
