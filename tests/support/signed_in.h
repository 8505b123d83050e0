#pragma once

// A simulator in the test's own process and a client signed in to its demo account.

#include "await.h"
#include "core/client.h"
#include "core/live_servers.h"
#include "panel_sim.h"

#include <memory>
#include <optional>
#include <vector>

struct SignedIn {
    std::unique_ptr<PanelSim> sim;
    std::unique_ptr<VantorApi> api;
    std::unique_ptr<LiveServers> live; // the account's live-servers owner
    std::vector<VantorServer> servers;

    explicit SignedIn(PanelSim::Options options = {})
        : sim(std::make_unique<PanelSim>(std::move(options))) {}

    // Signed in as `user` (the demo password), the demo account unless named.
    bool start(const QString& user = {}) {
        if (!sim->start())
            return false;
        api = std::make_unique<VantorApi>(sim->url());
        live = std::make_unique<LiveServers>(*api);
        await(api->init());
        await(api->login(user.isEmpty() ? sim->demoUser() : user, sim->demoPassword()));
        servers = await(api->servers());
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

    // A second client of the same simulator, signed in as another of its accounts. By an API
    // key: a password sign-in would share the profile's cookies with the first client.
    struct Client {
        std::unique_ptr<VantorApi> api;
        Client(PanelSim& panel, const QString& user)
            : api(std::make_unique<VantorApi>(panel.url())) {
            await(api->init());
            await(api->loginWithKey(panel.addApiKey(user, QStringLiteral("second client"))));
        }
    };

    // Drop the client before the simulator: its sockets and replies go first.
    ~SignedIn() {
        live.reset();
        api.reset();
        sim.reset();
    }
};
