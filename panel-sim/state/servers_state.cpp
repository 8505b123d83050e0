/*
 * Moves servers through their power states, answers console commands and works out resource
 * figures. power() and sendCommand() check a request, then hand over to startSequence or
 * stopSequence, which change the state at once and plan the rest with state.later. Each transition
 * takes a new epoch, which makes timers planned under an older one quit, so a sequence must call
 * transition before it plans anything. resources() stores nothing: it derives its figures from the
 * state, the time and the server's own load values.
 */
#include "servers_state.h"

#include "panel_state.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace sim {

namespace {

constexpr qint64 kMiB = 1024 * 1024;

// Swings between -1 and 1 once every `period` seconds; `phase` shifts it so that servers do not
// move in step.
double wave(double t, double period, double phase) {
    return std::sin(t / period * 2.0 * std::numbers::pi + phase);
}

// The profile's lines spread evenly over `spanMs`, each printed when its time comes.
void spreadLines(PanelState& state, Server& s, const QStringList& lines, int spanMs) {
    // Dividing by n + 1 keeps the last line ahead of the transition at the end of the span: 3
    // lines over 4000 ms come at 1000, 2000 and 3000. Each is expanded when printed, so it carries
    // the time of printing.
    const int n = int(lines.size());
    for (int i = 0; i < n; ++i) {
        state.later(spanMs * (i + 1) / (n + 1), s, [&state, line = lines.at(i)](Server& live) {
            state.console().emitLine(live, state.expand(line, live, state.now()));
        });
    }
}

} // namespace

QString stateName(PowerState s) {
    switch (s) {
    case PowerState::Starting:
        return QStringLiteral("starting");
    case PowerState::Running:
        return QStringLiteral("running");
    case PowerState::Stopping:
        return QStringLiteral("stopping");
    case PowerState::Offline:
        break;
    }
    return QStringLiteral("offline");
}

// With no allocation marked primary the first one counts; the result is null only when there are
// none.
const Allocation* Server::primary() const {
    for (const Allocation& a : allocations) {
        if (a.primary) {
            return &a;
        }
    }
    return allocations.empty() ? nullptr : &allocations.front();
}

// The pointer leads into the `variables` vector, so adding or removing variables can invalidate
// it.
Variable* Server::variable(const QString& env) {
    for (Variable& v : variables) {
        if (v.def.env == env) {
            return &v;
        }
    }
    return nullptr;
}

const Subuser* Server::subuser(qint64 accountId) const {
    for (const Subuser& u : subusers) {
        if (u.accountId == accountId) {
            return &u;
        }
    }
    return nullptr;
}

QStringList Server::permissionsOf(qint64 accountId) const {
    if (accountId == ownerId) {
        return {QStringLiteral("*")};
    }
    const Subuser* u = subuser(accountId);
    // A stranger and a subuser without permissions both get an empty list; reachableBy tells them
    // apart.
    return u ? u->permissions : QStringList{};
}

bool Server::allows(qint64 accountId, const QString& permission) const {
    const QStringList held = permissionsOf(accountId);
    return held.contains(QStringLiteral("*")) || held.contains(permission);
}

// State, time and epoch are all set before the notice and the console line go out, so whatever
// these set off finds the new state.
void transition(PanelState& state, Server& s, PowerState to) {
    s.state = to;
    s.stateSince = state.now();
    s.epoch = state.nextEpoch();
    state.notify(s.uuid, QStringLiteral("status"), {stateName(to)});
    state.console().daemonLine(s, QStringLiteral("Server marked as %1...").arg(stateName(to)));
}

void startSequence(PanelState& state, Server& s) {
    transition(state, s, PowerState::Starting);
    const int startMs = state.timings().startMs;
    spreadLines(state, s, s.profile->boot, startMs);
    // lastTick is moved to now so that time before the server was running does not count towards
    // its ticks.
    state.later(startMs, s, [&state](Server& live) {
        transition(state, live, PowerState::Running);
        live.lastTick = state.now();
    });
}

void stopSequence(PanelState& state, Server& s, bool thenStart) {
    transition(state, s, PowerState::Stopping);
    const int stopMs = state.timings().stopMs;
    spreadLines(state, s, s.profile->stop, stopMs);
    // A restart goes through offline before it starts again. A kill during the wait takes a new
    // epoch, so this timer quits and the planned start goes with it.
    state.later(stopMs, s, [&state, thenStart](Server& live) {
        transition(state, live, PowerState::Offline);
        if (thenStart) {
            startSequence(state, live);
        }
    });
}

void crash(PanelState& state, Server& s, int exitCode, bool outOfMemory) {
    if (s.installing || (s.state != PowerState::Running && s.state != PowerState::Starting)) {
        return;
    }
    transition(state, s, PowerState::Offline);
    ConsoleFeed& console = state.console();
    if (!s.crashDetection) {
        console.daemonLine(
            s, QStringLiteral("Aborting automatic restart, crash detection is disabled for this "
                              "instance."));
        return;
    }
    console.daemonLine(
        s, QStringLiteral("---------- Detected server process in a crashed state! ----------"));
    console.daemonLine(s, QStringLiteral("Exit code: %1").arg(exitCode));
    console.daemonLine(s, QStringLiteral("Out of memory: %1")
                              .arg(outOfMemory ? QStringLiteral("true") : QStringLiteral("false")));
    const QDateTime t = state.now();
    // After a restarted crash at 12:00:00, one at 12:00:40 leaves the server offline. lastCrash
    // stays at 12:00:00, so a crash at 12:01:05, after a manual start, is restarted again. A first
    // crash finds no valid lastCrash and always passes.
    if (s.lastCrash.isValid() && s.lastCrash.msecsTo(t) < 60'000) {
        console.daemonLine(s, QStringLiteral("Aborting automatic restart, last crash occurred "
                                             "less than 60 seconds ago."));
        return;
    }
    s.lastCrash = t;
    startSequence(state, s);
}

Result power(PanelState& state, Server& s, const QString& signal) {
    static const QStringList known{QStringLiteral("start"), QStringLiteral("stop"),
                                   QStringLiteral("restart"), QStringLiteral("kill")};
    // Checked before the install state, so a bad signal is reported as such even during an
    // install.
    if (!known.contains(signal)) {
        return Failure::invalid(QStringLiteral("signal"),
                                QStringLiteral("The selected signal is invalid."));
    }
    if (s.installing) {
        return Failure::installing();
    }
    if (signal == QLatin1String("start")) {
        if (s.state == PowerState::Offline) {
            startSequence(state, s);
        }
    } else if (signal == QLatin1String("stop")) {
        if (s.state == PowerState::Starting || s.state == PowerState::Running) {
            stopSequence(state, s, false);
        }
    } else if (signal == QLatin1String("restart")) {
        if (s.state == PowerState::Offline) {
            startSequence(state, s);
        } else {
            // Also taken while already stopping: the stop begins anew at full length and now ends
            // in a start.
            stopSequence(state, s, true);
        }
    } else if (s.state != PowerState::Offline) {
        // A kill passes through "stopping" at once, so that the node never takes it for a crash.
        if (s.state != PowerState::Stopping) {
            transition(state, s, PowerState::Stopping);
        }
        transition(state, s, PowerState::Offline);
    }
    return std::nullopt;
}

Result sendCommand(PanelState& state, Server& s, const QString& line) {
    if (s.installing) {
        return Failure::installing();
    }
    const QString typed = line.trimmed();
    if (typed.isEmpty()) {
        return Failure::invalid(QStringLiteral("command"),
                                QStringLiteral("The command field is required."));
    }
    // Only offline refuses commands; a starting or stopping server still answers them.
    if (s.state == PowerState::Offline) {
        return Failure{502,
                       QStringLiteral("HttpException"),
                       QStringLiteral("Server must be online in order to send commands."),
                       {}};
    }
    const qsizetype space = typed.indexOf(QLatin1Char(' '));
    // "/Say hi all" gives the word "say" and the arguments "hi all"; only the word is lowered.
    QString word = (space < 0 ? typed : typed.left(space)).toLower();
    if (word.startsWith(QLatin1Char('/'))) {
        word.remove(0, 1);
    }
    const QString args = space < 0 ? QString() : typed.mid(space + 1).trimmed();
    ConsoleFeed& console = state.console();
    const auto it = s.profile->commands.find(word);
    if (it == s.profile->commands.end()) {
        // The unknown-command text is expanded with the whole typed line, a known command's
        // replies with the arguments alone.
        console.emitLine(s, state.expand(s.profile->unknownCommand, s, state.now(), typed));
        return std::nullopt;
    }
    for (const QString& reply : it->second.lines) {
        console.emitLine(s, state.expand(reply, s, state.now(), args));
    }
    if (!it->second.power.isEmpty()) {
        // Goes through power() after the replies are printed, so the same state rules apply and
        // its result is the answer.
        return power(state, s, it->second.power);
    }
    return std::nullopt;
}

Resources resources(const PanelState& state, const Server& s) {
    const Timings& timings = state.timings();
    Resources r;
    r.state = s.state;
    r.diskBytes = s.files.totalSize();
    const QDateTime t = state.now();
    const double secs = double(state.startedAt().msecsTo(t)) / 1000.0;
    const double since = double(s.stateSince.msecsTo(t));
    const double limit = double(s.memoryMb) * kMiB;
    // A CPU limit of 0 has nothing to scale by, so 100 percent stands in.
    const double cpuCap = s.cpuPct > 0 ? double(s.cpuPct) : 100.0;
    double mem = 0, cpu = 0;
    switch (s.state) {
    case PowerState::Offline:
        break;
    case PowerState::Starting: {
        // The fraction of the start that has passed; max(1, …) avoids dividing by zero. Halfway,
        // memory is at 0.15 + 0.425 = 57.5% of its running base.
        const double f = std::clamp(since / std::max(1, timings.startMs), 0.0, 1.0);
        mem = limit * s.loadBase * (0.15 + 0.85 * f);
        cpu = cpuCap * (0.55 + 0.25 * wave(secs, 1.7, s.phase));
        r.uptimeMs = qint64(since);
        break;
    }
    case PowerState::Running:
        // The two waves add at most 0.08 either way, so a loadBase of 0.5 stays between 42% and
        // 58% of the limit.
        mem = limit *
              (s.loadBase + 0.06 * wave(secs, 37.0, s.phase) + 0.02 * wave(secs, 7.3, s.phase * 2));
        cpu = cpuCap *
              (0.14 + 0.09 * wave(secs, 11.0, s.phase) + 0.04 * wave(secs, 3.1, s.phase * 3));
        // The start's duration is added so that uptime carries on from the starting state instead
        // of dropping to 0.
        r.uptimeMs = qint64(since) + timings.startMs;
        break;
    case PowerState::Stopping: {
        const double f = std::clamp(since / std::max(1, timings.stopMs), 0.0, 1.0);
        // Falls in a straight line from the base to a tenth of it, while CPU goes from a quarter
        // of the cap to 0.
        mem = limit * s.loadBase * (1.0 - 0.9 * f);
        cpu = cpuCap * 0.25 * (1.0 - f);
        r.uptimeMs = qint64(since);
        break;
    }
    }
    r.memoryBytes = qint64(std::clamp(mem, 0.0, limit * 0.97));
    r.cpu = std::round(std::clamp(cpu, 0.0, cpuCap) * 1000.0) / 1000.0;
    // Traffic is proportional to uptime: one minute gives 60000 * 37 = 2,220,000 bytes received,
    // and an offline server shows 0.
    r.rxBytes = r.uptimeMs * 37;
    r.txBytes = r.uptimeMs * 52;
    return r;
}

} // namespace sim
