#pragma once

#include "app_export.h"
#include "core/client.h"
#include "ui/controls/glass_card.h"
#include "ui/pages/home/card_state.h"

#include <functional>

class ElidedLabel;
class QAbstractButton;
class QLabel;
class Pwr;
class StatusOrb;

namespace home_detail {

class MemoryBar;
class Stat;

// A clock in milliseconds; the grid hands its own (tests: a simulated one) to every card.
using Clock = std::function<qint64()>;

// One server. It asks for its usage when told to (refresh(); the grid decides when); a failed
// refresh keeps the last figures, greyed, with their age. A click on the card emits
// openRequested with the record it shows; a power button emits powerRequested and keeps the
// buttons busy until powerAnswered(). Object name "server:" + identifier; parts named "cardOrb",
// "cardName", "cardState", "cardDetails", "cardNote", "cardCpu", "cardMem", "cardBar",
// "powerStart", "powerRestart", "powerStop", "cardStar" (property "favourite"). It takes the
// keyboard focus: arrows ask the grid to move it, Enter opens; it can be dragged onto a group.
class VANTOR_APP_EXPORT Card : public GlassCard {
    Q_OBJECT
public:
    static constexpr qint64 kRefreshEvery = 30000; // the panel caches usage for 20 s
    static constexpr qint64 kAfterPower = 5000;

    Card(VantorServer server, VantorApi& api, Clock clock, QWidget* parent = nullptr);

    const VantorServer& server() const { return _server; }
    const CardState& state() const { return _state; }
    // A newer record of the same server (after a reload): shown, the usage kept.
    void setServer(VantorServer server);

    // Asks for the usage unless a request is under way or the server's status holds it back.
    void refresh();
    bool fetching() const { return _fetching; }
    // Clock time at which the next refresh is due (now for a card never refreshed).
    qint64 dueAt() const;
    // The outcome of this card's power request: "" when it went through, else the panel's
    // message, shown on the card.
    void powerAnswered(const QString& error);
    bool powerBusy() const { return _powerBusy; }
    // Keeps the age of greyed figures current.
    void showAge();
    void setFavourite(bool favourite);
    bool isFavourite() const { return _favourite; }

Q_SIGNALS:
    void openRequested(const VantorServer& server);
    // `signal` is "start", "restart" or "stop".
    void powerRequested(const QString& identifier, const QString& signal);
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
    void setPowerBusy(bool busy);

    VantorServer _server;
    VantorApi& _api;
    Clock _clock;
    CardState _state;
    bool _fetching = false;
    bool _everAsked = false;
    qint64 _lastAsked = 0;
    qint64 _followUpAt = -1; // the refresh owed after a power action, -1 for none
    bool _powerBusy = false;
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
