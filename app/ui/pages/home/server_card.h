#pragma once

#include "app_export.h"
#include "core/client.h"
#include "ui/controls/glass_card.h"
#include "ui/pages/home/card_state.h"

class ElidedLabel;
class QLabel;
class StatusOrb;

namespace home_detail {

class MemoryBar;
class Stat;

// One server. It fetches its usage once, when created; a failed fetch leaves the placeholder
// figures. A click on the card emits openRequested with the record it shows; a power button
// emits powerRequested and waits for nothing. Object name "server:" + identifier; parts named
// "cardOrb", "cardName", "cardState", "cardDetails", "cardCpu", "cardMem", "cardBar",
// "powerStart", "powerRestart", "powerStop".
class VANTOR_APP_EXPORT Card : public GlassCard {
    Q_OBJECT
public:
    Card(VantorServer server, VantorApi& api, QWidget* parent = nullptr);

    const VantorServer& server() const { return _server; }
    const CardState& state() const { return _state; }
    // A newer record of the same server (after a reload): shown, the usage kept.
    void setServer(VantorServer server);

Q_SIGNALS:
    void openRequested(const VantorServer& server);
    // `signal` is "start", "restart" or "stop".
    void powerRequested(const QString& identifier, const QString& signal);

private:
    void setUsage(VantorResources usage);
    void showServer();
    void showUsage();

    VantorServer _server;
    CardState _state;
    StatusOrb* _orb;
    ElidedLabel* _name;
    QLabel* _stateLabel;
    ElidedLabel* _details;
    Stat* _cpu;
    Stat* _mem;
    MemoryBar* _bar;
};

} // namespace home_detail
