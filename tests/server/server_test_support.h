#pragma once

// Shared set-up of the workspace tests: theme, assets from the source tree, no motion, a fixed
// locale and a throw-away profile; a signed-in client of an in-process simulator.

#include "assets.h"
#include "core/client.h"
#include "panel_sim.h"
#include "theme.h"
#include "ui/controls/motion.h"
#include "ui/controls/vantor_field.h"
#include "ui/dialogs/vantor_dialog.h"

#include <QApplication>
#include <QDir>
#include <QLocale>
#include <QStandardPaths>
#include <QTest>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace server_test {

inline void setUp() {
    QStandardPaths::setTestModeEnabled(true);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    assets::setRoot(qEnvironmentVariable("VANTOR_SOURCE_DIR") + QStringLiteral("/app"));
    VantorTheme::apply(*qobject_cast<QApplication*>(QCoreApplication::instance()));
    motion::setEnabled(false);
}

// The simulator and a client signed in to its demo account.
struct SignedIn {
    std::unique_ptr<PanelSim> sim = std::make_unique<PanelSim>();
    std::unique_ptr<VantorApi> api;
    std::vector<VantorServer> servers;

    bool start() {
        if (!sim->start())
            return false;
        api = std::make_unique<VantorApi>(sim->url());
        QCoro::waitFor(api->init());
        QCoro::waitFor(api->login(sim->demoUser(), sim->demoPassword()));
        servers = QCoro::waitFor(api->servers());
        return !servers.empty();
    }

    // The first server of the account that the simulator runs.
    std::optional<VantorServer> running() const {
        for (const VantorServer& s : servers) {
            const sim::Server* state = sim->server(s.identifier());
            if (state && state->state == sim::PowerState::Running)
                return s;
        }
        return std::nullopt;
    }

    // Drop the client before the simulator: its sockets and replies go first.
    ~SignedIn() {
        api.reset();
        sim.reset();
    }
};

inline QString artifact(const QString& name) {
    QString dir = qEnvironmentVariable("VANTOR_TEST_ARTIFACTS");
    if (dir.isEmpty())
        dir = QDir::tempPath();
    QDir().mkpath(dir);
    return QDir(dir).filePath(name);
}

} // namespace server_test
