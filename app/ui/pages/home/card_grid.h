#pragma once

#include "app_export.h"
#include "core/client.h"

#include <QHash>
#include <QScrollArea>
#include <QString>

#include <vector>

namespace home_detail {

class Card;

// The grid of server cards. Columns follow the grid's own width (3 from 1180, 2 from 720, 1
// below); the content is as high as its rows, and cards exist only for the rows that meet the
// viewport widened by half a screen above and below. Cards are keyed by the server's identifier,
// so a server that stays in the list keeps its card (and the usage that card fetched) across a
// search or a reload. The cards' requests come out of the grid's signals.
class VANTOR_APP_EXPORT CardGrid : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int kThreeFrom = 1180;
    static constexpr int kTwoFrom = 720;
    static constexpr int kGap = 16;
    static constexpr int kBottomPad = 24;

    explicit CardGrid(VantorApi& api, QWidget* parent = nullptr);

    void setServers(std::vector<VantorServer> servers);
    const std::vector<VantorServer>& servers() const { return _servers; }

    int columns() const { return _columns; }
    QSize cardSize() const { return _cardSize; }
    // Live cards, in list order.
    std::vector<Card*> cards() const;
    Card* card(const QString& identifier) const;
    int cardCount() const { return int(_cards.size()); }
    // Cards created since the grid was built (each one fetched once).
    int cardsCreated() const { return _created; }

Q_SIGNALS:
    void openRequested(const VantorServer& server);
    void powerRequested(const QString& identifier, const QString& signal);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void relayout();
    void layoutOnce();

    VantorApi& _api;
    QWidget* _content;
    std::vector<VantorServer> _servers;
    std::vector<QString> _keys;   // per position: the identifier, made unique for repeats
    QHash<QString, int> _index;   // key -> position
    QHash<QString, Card*> _cards; // key -> live card
    int _columns = 1;
    QSize _cardSize;
    int _created = 0;
    bool _laying = false;
    bool _again = false;
};

} // namespace home_detail
