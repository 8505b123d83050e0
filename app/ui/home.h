#pragma once

// The server list: a header with the search field, and a grid of server cards. The grid is
// virtual: cards exist only for the rows in view plus one screen of margin, and are keyed by the
// server's identifier so a server that stays in the list keeps its card (and the usage that card
// fetched) across a search or a reload. Each card fetches its server's usage once, when created.

#include "core/client.h"
#include "ui/widgets.h"

#include <QHash>
#include <QScrollArea>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QStackedLayout;

namespace home {
using OnSearch = std::function<void(QString text)>;
using OnOpen = std::function<void(VantorServer server)>;
// Sends a power signal ("start", "restart", "stop") and completes later. The card starts it and
// drops its outcome, failures included.
using OnPower = std::function<QCoro::Task<>(QString identifier, QString signal)>;
} // namespace home

// A card's memory: the usage its one fetch brought (absent until it succeeded), and the figures
// shown from it.
class CardState {
public:
    std::optional<VantorResources> _usage;

    // The panel's state, or "…" before the usage has come.
    QString stateText() const;
    // CPU in whole percent, halves away from zero: "13%".
    QString cpuText() const;
    // Memory in use in whole MB, halves away from zero: "512 MB".
    QString memoryText() const;
    // Share of the bar filled: use over the limit held to 0.06..1.0; 0.08 without usage or limit.
    double barFill(std::int64_t memoryLimitMb) const;
};

namespace home_detail {

// A tile: `label` (muted) over `value`.
// Painted rather than built from labels: a grid scrolling through thousands of servers builds
// many of these.
class Stat : public QWidget {
public:
    Stat(QString label, QString value, QWidget* parent = nullptr);
    void setValue(QString value);
    const QString& label() const { return label_; }
    const QString& value() const { return value_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString label_;
    QString value_;
};

// One line of text cut with an ellipsis to the width it is given.
class ElidedLabel : public QWidget {
public:
    ElidedLabel(QString text, QFont font, QColor color, QWidget* parent = nullptr);
    void setText(QString text);
    const QString& text() const { return text_; }
    QString shownText() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    QColor color_;
};

// A thin, fully rounded bar: track behind, primary for the filled share.
class MemoryBar : public QWidget {
public:
    explicit MemoryBar(QWidget* parent = nullptr);
    void setFill(double fill);
    double fill() const { return fill_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double fill_ = 0.08;
};

// One server. Object name "server:" + identifier; parts named "cardOrb", "cardName",
// "cardState", "cardDetails", "cardCpu", "cardMem", "cardBar", "powerStart", "powerRestart",
// "powerStop".
class Card : public GlassCard {
public:
    Card(VantorServer server, VantorApi& api, home::OnOpen onOpen, home::OnPower onPower,
         QWidget* parent = nullptr);

    const VantorServer& server() const { return server_; }
    const CardState& state() const { return state_; }
    // A newer record of the same server (after a reload): shown, the usage kept.
    void setServer(VantorServer server);

private:
    static QCoro::Task<> fetch(QPointer<Card> card, VantorApi* api, QString identifier);
    void setUsage(VantorResources usage);
    void showServer();
    void showUsage();

    VantorServer server_;
    CardState state_;
    home::OnOpen onOpen_;
    StatusOrb* orb_;
    ElidedLabel* name_;
    QLabel* stateLabel_;
    ElidedLabel* details_;
    Stat* cpu_;
    Stat* mem_;
    MemoryBar* bar_;
};

// The grid of cards. Columns follow the grid's own width (3 from 1180, 2 from 720, 1 below); the
// content is as high as its rows, and cards exist only for the rows that meet the viewport
// widened by half a screen above and below.
class CardGrid : public QScrollArea {
public:
    static constexpr int kThreeFrom = 1180;
    static constexpr int kTwoFrom = 720;
    static constexpr int kGap = 16;
    static constexpr int kBottomPad = 24;

    CardGrid(VantorApi& api, home::OnOpen onOpen, home::OnPower onPower, QWidget* parent = nullptr);

    void setServers(std::vector<VantorServer> servers);
    const std::vector<VantorServer>& servers() const { return servers_; }

    int columns() const { return columns_; }
    QSize cardSize() const { return cardSize_; }
    // Live cards, in list order.
    std::vector<Card*> cards() const;
    Card* card(const QString& identifier) const;
    int cardCount() const { return int(cards_.size()); }
    // Cards created since the grid was built (each one fetched once).
    int cardsCreated() const { return created_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void relayout();
    void layoutOnce();
    void drop(Card* card);

    VantorApi& api_;
    home::OnOpen onOpen_;
    home::OnPower onPower_;
    QWidget* content_;
    std::vector<VantorServer> servers_;
    std::vector<QString> keys_;   // per position: the identifier, made unique for repeats
    QHash<QString, int> index_;   // key -> position
    QHash<QString, Card*> cards_; // key -> live card
    int columns_ = 1;
    QSize cardSize_;
    int created_ = 0;
    bool laying_ = false;
    bool again_ = false;
};

} // namespace home_detail

// The page. `query` is the controller's kept search text: the field starts with it so that the
// field and the filter agree when the page is built anew; onSearch is called with the field's
// whole text after every change the user makes (not for that first text). The controller calls
// setServers with the filtered list whenever the list or the query changes.
// Object names: "homePage", "homeSearch", "homeEmpty", "homeGrid".
class HomePage : public QWidget {
public:
    HomePage(VantorApi& api, QString query, home::OnSearch onSearch, home::OnOpen onOpen,
             home::OnPower onPower, QWidget* parent = nullptr);

    void setServers(std::vector<VantorServer> servers);

    VantorField* searchField() const { return search_; }
    home_detail::CardGrid* grid() const { return grid_; }
    bool emptyShown() const;

private:
    VantorField* search_;
    QLabel* empty_;
    home_detail::CardGrid* grid_;
    QStackedLayout* stack_;
};
