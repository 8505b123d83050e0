#pragma once

// What the suites of the simulator's HTTP side share: a quick simulator, a bare client, and the
// seed's servers.

#include "panel_sim.h"
#include "sim_client.h"

#include <QTest>

#include <memory>

using Json = nlohmann::ordered_json;

// Qt Test cannot compare JSON values directly; their text is as good.
#define QCOMPARE_JSON(actual, expected)                                                            \
    QCOMPARE(QString::fromStdString(Json(actual).dump()),                                          \
             QString::fromStdString(Json(expected).dump()))

namespace sim_panel_test {

const QString kSurvival = QStringLiteral("4680d0e6"); // running in the seed
const QString kCreative = QStringLiteral("7dc0a265"); // offline in the seed

inline std::string detail(const SimReply& r) {
    const Json j = r.json();
    if (!j.is_object() || !j.contains("errors") || !j["errors"].is_array() || j["errors"].empty()) {
        return "<no errors list: " + r.body.toStdString() + ">";
    }
    return j["errors"][0].value("detail", std::string("<no detail>"));
}

} // namespace sim_panel_test

// Started per test function: init() calls start(), cleanup() calls stop().
struct SimPanelFixture {
    std::unique_ptr<PanelSim> _sim;
    std::unique_ptr<SimClient> _client;

    bool start() {
        _sim = quickSim(60);
        if (!_sim)
            return false;
        _sim->timings().backupMs = 30;
        _client = std::make_unique<SimClient>(_sim->url());
        return true;
    }
    void stop() {
        _client.reset();
        _sim.reset();
    }
    SimClient& signedIn() {
        const SimReply r = _client->signIn(_sim->demoUser(), _sim->demoPassword());
        if (r.status != 200)
            qFatal("sign-in failed: %d %s", r.status, r.body.constData());
        return *_client;
    }
};
