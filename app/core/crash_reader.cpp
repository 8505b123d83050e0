#include "crash_reader.h"

#include "ansi_text.h"

#include <QRegularExpression>

#include <utility>

namespace {

const QString kOffline = QStringLiteral("offline");
const QString kStarting = QStringLiteral("starting");
const QString kRunning = QStringLiteral("running");

} // namespace

CrashReader::CrashReader(QObject* parent) : QObject(parent) {
    qRegisterMetaType<ServerExit>();
    _wait.setSingleShot(true);
    _wait.setInterval(kWaitMs);
    connect(&_wait, &QTimer::timeout, this, &CrashReader::finish);
}

QString CrashReader::daemonText(const QString& line) {
    const QString plain = ansi::SgrDecoder().decode(line).text;
    // "[<name> Daemon]: text": each node names itself in the tag.
    static const QRegularExpression tag(QStringLiteral("^\\s*\\[[^\\]\\n]*Daemon\\]:\\s?(.*)$"));
    const QRegularExpressionMatch m = tag.match(plain);
    return m.hasMatch() ? m.captured(1).trimmed() : QString();
}

void CrashReader::open() {
    _open = true;
    _step = Step::AwaitLines;
    _exit = {};
    _wait.start();
}

void CrashReader::finish() {
    if (!_open)
        return;
    _open = false;
    _wait.stop();
    const ServerExit exit = std::exchange(_exit, {});
    Q_EMIT exited(exit);
}

void CrashReader::state(const QString& state) {
    if (state.isEmpty() || state == _state)
        return;
    const QString before = std::exchange(_state, state);
    if (_open) {
        // The daemon moved on: a start now is its automatic restart.
        if (_exit.restart == ServerExit::Restart::Unknown &&
            (state == kStarting || state == kRunning))
            _exit.restart = ServerExit::Restart::Restarting;
        finish();
    }
    // Through "stopping" is a stop, whoever asked; an offline right after connecting tells
    // nothing of how it came about.
    if (state == kOffline && (before == kRunning || before == kStarting))
        open();
}

void CrashReader::line(const QString& line) {
    if (!_open)
        return;
    const QString text = daemonText(line);
    if (text.isEmpty())
        return;
    static const QRegularExpression exitCode(QStringLiteral("^Exit code:\\s*(-?\\d+)$"));
    static const QRegularExpression memory(QStringLiteral("^Out of memory:\\s*(true|false)$"),
                                           QRegularExpression::CaseInsensitiveOption);
    if (text.contains(QLatin1String("Detected server process in a crashed state"))) {
        _exit.crash = true;
        _step = Step::Reading;
        return;
    }
    if (text.startsWith(QLatin1String("Aborting automatic restart"))) {
        // Said after the crash lines, or alone when the server's crash detection is off.
        _exit.crash = true;
        _exit.restart = text.contains(QLatin1String("disabled")) ? ServerExit::Restart::Disabled
                                                                 : ServerExit::Restart::TooSoon;
        finish();
        return;
    }
    if (_step == Step::Reading) {
        if (const QRegularExpressionMatch m = exitCode.match(text); m.hasMatch()) {
            bool ok = false;
            const int code = m.captured(1).toInt(&ok);
            if (ok)
                _exit.exitCode = code;
            return;
        }
        if (const QRegularExpressionMatch m = memory.match(text); m.hasMatch()) {
            _exit.outOfMemory =
                m.captured(1).compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
            _step = Step::Complete;
            return;
        }
    }
    if (_step == Step::Complete) {
        // Past the crash lines the daemon only speaks again on its way to a restart.
        _exit.restart = ServerExit::Restart::Restarting;
        finish();
    }
}

void CrashReader::connectionLost() {
    finish();
    _state.clear();
}
