#pragma once

#include "app_export.h"
#include "core/client.h"
#include "ui/accessible.h"
#include "ui/pages/home/server_card.h"

#include <QHash>
#include <QScrollArea>
#include <QSet>
#include <QString>
#include <QTimer>

#include <vector>

namespace home_detail {

class Card;

// The grid of server cards. Columns follow the grid's own width (3 from 1180, 2 from 720, 1
// below); the content is as high as its rows, and cards exist only for the rows that meet the
// viewport widened by half a screen above and below. Cards are keyed by the server's identifier,
// so a server that stays in the list keeps its card (and the usage that card fetched) across a
// search or a reload. The cards' requests come out of the grid's signals.
//
// Usage: a card on screen asks when it appears and then every 30 s (Card::dueAt); a card in
// the margin, the cards of a minimised or hidden window ask nothing. A tick each second looks
// for cards due; tests set their own clock and call tick() themselves.
class VANTOR_APP_EXPORT CardGrid : public QScrollArea, public a11y::Control {
    Q_OBJECT
public:
    static constexpr int kThreeFrom = 1180;
    static constexpr int kTwoFrom = 720;
    static constexpr int kGap = 16;
    static constexpr int kBottomPad = 24;

    static constexpr int kHeader = 40;

    // A run of cards under a heading (none for an untitled section); a collapsed section shows
    // its heading only. `key` names it in sectionToggled.
    struct Section {
        QString key;
        QString title;
        bool collapsed = false;
        std::vector<VantorServer> servers;
    };

    explicit CardGrid(LiveServers& live, QWidget* parent = nullptr);

    // One untitled section.
    void setServers(std::vector<VantorServer> servers);
    void setSections(std::vector<Section> sections);
    // The servers with a card place, in order (collapsed sections left out).
    const std::vector<VantorServer>& servers() const { return _servers; }
    // The headings, in order.
    std::vector<QWidget*> headers() const;

    int columns() const { return _columns; }
    QSize cardSize() const { return _cardSize; }
    // Live cards, in list order.
    std::vector<Card*> cards() const;
    Card* card(const QString& identifier) const;
    int cardCount() const { return int(_cards.size()); }
    // Cards created since the grid was built.
    int cardsCreated() const { return _created; }

    // The clock cards read (ms); by default a monotonic one.
    void setClock(Clock clock);
    // Whether the grid's own timer ticks (tests drive tick() by hand).
    void setTicking(bool ticking);
    // Refreshes the cards on screen that are due, unless the window is minimised or hidden.
    void tick();
    // The cards whose whole or part is inside the viewport.
    bool onScreen(const Card* card) const;
    // The starred servers: their cards show the star filled.
    void setFavourites(QSet<QString> favourites);
    // Moves the keyboard focus to the card at `position` in servers(), scrolling it into view.
    void focusCard(int position);
    // The position of the card that has the focus, or -1.
    int focusedPosition() const;

    QAccessibleInterface* makeAccessible() override;

Q_SIGNALS:
    void openRequested(const VantorServer& server);
    void sectionToggled(const QString& key, bool collapsed);
    void favouriteToggled(const QString& identifier, bool favourite);
    void menuRequested(const QString& identifier, const QPoint& globalPos);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void relayout();
    void layoutOnce();
    void place();
    void navigate(Card* from, int key);
    bool mayRefresh() const;

    LiveServers& _live;
    QWidget* _content;
    std::vector<VantorServer> _servers;
    std::vector<QString> _keys;   // per position: the identifier, made unique for repeats
    QHash<QString, int> _index;   // key -> position
    QHash<QString, Card*> _cards; // key -> live card
    struct Heading {
        QString key;
        QWidget* widget;
        int y = 0;
    };
    std::vector<Heading> _headings;
    struct Run {
        int heading = -1; // index into _headings, -1 for an untitled section
        int start = 0;    // first position
        int count = 0;    // positions shown (0 when collapsed)
    };
    std::vector<Run> _runs;
    std::vector<QPoint> _origin; // per position: the card's top left, rising with position
    int _contentHeight = 0;
    int _columns = 1;
    QSize _cardSize;
    int _created = 0;
    bool _laying = false;
    bool _again = false;
    QSet<QString> _favourites;
    Clock _clock;
    QTimer _ticker;
    bool _ticking = true;
};

} // namespace home_detail
