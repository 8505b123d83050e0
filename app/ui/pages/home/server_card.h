#pragma once

#include "app_export.h"
#include "core/client.h"
#include "core/clock.h"
#include "ui/accessible.h"
#include "ui/controls/glass_card.h"
#include "view_state/card_state.h"

#include <functional>

class ElidedLabel;
class LiveServers;
class QAbstractButton;
class QLabel;
class Pwr;
class StatusOrb;

namespace home_detail {

class MemoryBar;
class Stat;

// The grid hands its own clock (tests: a simulated one) to every card.
using ::Clock;

// One server. It asks for its usage when told to (refresh(); the grid decides when), through the
// live-servers owner, whose word on the state it shows as it changes; a failed refresh keeps the
// last figures, greyed, with their age. A click on the card emits openRequested with the record
// it shows. A power button sends the signal through the owner: the card says "Starting…" and
// keeps its buttons busy until the daemon reports the outcome, or shows the panel's refusal; the
// buttons follow the state as the workspace's do. Object name "server:" + identifier; parts
// named "cardOrb",
// "cardName", "cardState", "cardDetails", "cardNote", "cardCpu", "cardMem", "cardBar",
// "powerStart", "powerRestart", "powerStop", "cardStar" (property "favourite"). It takes the
// keyboard focus: arrows ask the grid to move it, Enter opens; it can be dragged onto a group.
class VANTOR_APP_EXPORT Card : public GlassCard, public a11y::Control {
    Q_OBJECT
public:
    static constexpr qint64 kRefreshEvery = 30000; // the panel caches usage for 20 s
    static constexpr qint64 kAfterPower = 5000;

    Card(VantorServer server, LiveServers& live, Clock clock, QWidget* parent = nullptr);

    const VantorServer& server() const { return _server; }
    const CardState& state() const { return _state; }
    // A newer record of the same server (after a reload): shown, the usage kept.
    void setServer(VantorServer server);

    // Asks for the usage unless a request is under way or the server's status holds it back.
    void refresh();
    bool fetching() const { return _fetching; }
    // Clock time at which the next refresh is due (now for a card never refreshed).
    qint64 dueAt() const;
    // A power request of this card is under way or awaiting the daemon's word.
    bool powerBusy() const { return _powerBusy || !_state.pending.isEmpty(); }
    // Keeps the age of greyed figures current.
    void showAge();
    void setFavourite(bool favourite);
    bool isFavourite() const { return _favourite; }

    QAccessibleInterface* makeAccessible() override;

Q_SIGNALS:
    void openRequested(const VantorServer& server);
    // The star.
    void favouriteToggled(const QString& identifier, bool favourite);
    // A right click (or the menu key) on the card.
    void menuRequested(const QString& identifier, const QPoint& globalPos);
    // An arrow key while the card has the focus.
    void navigationKey(int key);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void showServer();
    void showUsage();
    void power(const QString& signal);
    void powerAnswered(const QString& error);
    void showPowerButtons();

    VantorServer _server;
    LiveServers& _live;
    Clock _clock;
    CardState _state;
    bool _fetching = false;
    bool _everAsked = false;
    qint64 _lastAsked = 0;
    qint64 _followUpAt = -1; // the refresh owed after a power action, -1 for none
    bool _powerBusy = false; // the panel has not answered this card's request yet
    bool _busyTold = false;  // what assistive technology last heard
    QString _powerError;
    StatusOrb* _orb;
    ElidedLabel* _name;
    QLabel* _stateLabel;
    ElidedLabel* _details;
    ElidedLabel* _note;
    Stat* _cpu;
    Stat* _mem;
    MemoryBar* _bar;
    std::vector<Pwr*> _powers;
    QAbstractButton* _star;
    bool _favourite = false;
    QPoint _pressAt;
};

} // namespace home_detail
