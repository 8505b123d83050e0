/*
 * Renames a server and replays its installer. reinstall() stops the server, marks it as installing
 * and starts a chain of installStep() calls, each of which logs one line and schedules the next
 * through a timer. The last step puts the installed files back and clears the mark. The chain
 * shares only the server's uuid and epoch with later events.
 */
#include "settings_state.h"

#include "panel_state.h"
#include "servers_state.h"
#include "validation.h"

#include <QTimer>

#include <algorithm>

namespace sim {

namespace {

// One line of installer output every Timings::installLineMs, then the installed files.
void installStep(PanelState& state, const QString& uuid, quint64 epoch, int index) {
    // The server is looked up afresh on each step, since it may be gone by the time the timer
    // fires. A changed epoch means another run has taken over, so this chain ends silently.
    Server* s = state.server(uuid);
    if (!s || s->epoch != epoch) {
        return;
    }
    const QStringList& lines = s->profile->install;
    if (index < lines.size()) {
        const QString line = state.expand(lines.at(index), *s, state.now());
        s->installLog << line;
        state.notify(uuid, QStringLiteral("install output"), {line});
        // With the state as context object, Qt drops the pending call if the state is destroyed,
        // so the captured reference cannot dangle.
        QTimer::singleShot(
            std::max(0, state.timings().installLineMs), &state,
            [&state, uuid, epoch, index]() { installStep(state, uuid, epoch, index + 1); });
        return;
    }
    s->files.restore(s->installedFiles);
    s->installing = false;
    s->log.clear();
    state.notify(uuid, QStringLiteral("install completed"), {});
    state.console().daemonLine(
        *s, QStringLiteral("Finished the installation process; the server is ready."));
}

} // namespace

Result rename(Server& s, const Json& body) {
    const QString name = text(body, "name").trimmed();
    if (auto msg = checkRules(QStringLiteral("name"), name, QStringLiteral("required|max:191"))) {
        return Failure::invalid(QStringLiteral("name"), *msg);
    }
    const QString description = text(body, "description").trimmed();
    if (auto msg = checkRules(QStringLiteral("description"), description,
                              QStringLiteral("nullable|max:500"))) {
        return Failure::invalid(QStringLiteral("description"), *msg);
    }
    // Stored only once both texts have passed, so a refusal changes neither.
    s.name = name;
    s.description = description;
    return std::nullopt;
}

Result reinstall(PanelState& state, Server& s) {
    if (s.installing) {
        return Failure::conflict(
            QStringLiteral("This server is already being reinstalled, please wait."));
    }
    if (s.state != PowerState::Offline) {
        transition(state, s, PowerState::Offline);
    }
    s.installing = true;
    s.installLog.clear();
    // Set after the flag and the cleared log, because the first step runs inside this call: with
    // no install lines it finishes at once.
    s.epoch = state.nextEpoch();
    state.notify(s.uuid, QStringLiteral("install started"), {});
    installStep(state, s.uuid, s.epoch, 0);
    return std::nullopt;
}

} // namespace sim
