/*
 * Lays out server cards in rows inside a scroll area and keeps card widgets only near the
 * viewport. setSections turns sections into flat positions with a unique key each; relayout then
 * computes the origins, retires cards outside the zone and makes the missing ones. Scrolling,
 * resizing and showing the grid all lead back to relayout, which ends with a tick so that due
 * cards on screen refresh. _keys, _index, _origin and _cards must agree: a position indexes the
 * vectors, a key finds the card. Keyboard moves also work on positions.
 */
#include "ui/pages/home/card_grid.h"

#include "ui/controls/focus_ring.h"

#include "ui/controls/retire.h"
#include "ui/pages/home/group_rail.h"
#include "ui/pages/home/server_card.h"

#include <QElapsedTimer>
#include <QKeyEvent>
#include <QResizeEvent>
#include <QScrollBar>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>
#include <utility>

namespace home_detail {

CardGrid::CardGrid(LiveServers& live, QWidget* parent)
    : QScrollArea(parent), _live(live), _content(new QWidget) {
    setObjectName(QStringLiteral("homeGrid"));
    // Tab goes to the cards, never to the grid around them.
    setFocusPolicy(Qt::ClickFocus);
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    _content->setObjectName(QStringLiteral("homeGridContent"));
    setWidget(_content);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { relayout(); });
    _clock = steadyClock();
    _ticker.setInterval(1000);
    connect(&_ticker, &QTimer::timeout, this, &CardGrid::tick);
}

void CardGrid::setClock(Clock clock) {
    _clock = std::move(clock);
}

void CardGrid::setTicking(bool ticking) {
    _ticking = ticking;
    if (!ticking)
        _ticker.stop();
    else if (isVisible())
        _ticker.start();
}

void CardGrid::hideEvent(QHideEvent* event) {
    QScrollArea::hideEvent(event);
    _ticker.stop();
}

bool CardGrid::mayRefresh() const {
    // Qt counts the widgets of a minimised window as visible, so the window is asked separately.
    return isVisible() && !window()->isMinimized();
}

bool CardGrid::onScreen(const Card* card) const {
    const QRect view(0, verticalScrollBar()->value(), viewport()->width(), viewport()->height());
    return card->geometry().intersects(view);
}

void CardGrid::tick() {
    if (!mayRefresh())
        return;
    // One reading of the clock serves the whole pass. cards() returns a separate vector, so a
    // change to _cards during a refresh does not upset the loop.
    const qint64 now = _clock();
    // In list order, so that the cards at the top hear first.
    for (Card* card : cards()) {
        if (card->state().stale)
            card->showAge();
        if (!card->fetching() && card->dueAt() <= now && onScreen(card))
            card->refresh();
    }
}

void CardGrid::setServers(std::vector<VantorServer> servers) {
    std::vector<Section> one(1);
    one[0].servers = std::move(servers);
    setSections(std::move(one));
}

void CardGrid::setSections(std::vector<Section> sections) {
    // Headings are rebuilt on each call, while cards are reused. A click on a heading can lead
    // here through sectionToggled, so the heading is retired rather than deleted while it is still
    // emitting.
    for (Heading& h : _headings)
        retire(h.widget);
    _headings.clear();
    _runs.clear();
    _servers.clear();
    for (Section& section : sections) {
        Run run;
        run.start = int(_servers.size());
        if (!section.title.isEmpty()) {
            auto* heading = new GroupEntry(section.title, int(section.servers.size()),
                                           section.collapsed, _content);
            heading->setObjectName(QStringLiteral("section:") + section.key);
            // GroupEntry accepts drops by default, but the grid does not listen to serverDropped,
            // so a drop taken here would be lost.
            heading->setAcceptDrops(false);
            // The click only asks for the opposite of the state this heading was built with. The
            // grid does not fold by itself: the listener has to pass new sections.
            connect(heading, &QAbstractButton::clicked, this,
                    [this, key = section.key, collapsed = section.collapsed] {
                        Q_EMIT sectionToggled(key, !collapsed);
                    });
            heading->show();
            run.heading = int(_headings.size());
            _headings.push_back(Heading{section.key, heading, 0});
        }
        // A collapsed section adds no positions, so its run keeps count 0 and its cards are
        // retired below. Its heading still counts all its servers.
        if (!section.collapsed) {
            run.count = int(section.servers.size());
            std::move(section.servers.begin(), section.servers.end(), std::back_inserter(_servers));
        }
        _runs.push_back(run);
    }
    _keys.clear();
    _keys.reserve(_servers.size());
    _index.clear();
    _index.reserve(qsizetype(_servers.size()));
    for (size_t i = 0; i < _servers.size(); ++i) {
        // Three servers with the identifier a get the keys a, a + NUL + 2 and a + NUL + 3. The
        // same list gives the same keys again, so the cards are reused.
        QString key = _servers[i].identifier();
        // A repeated identifier gets its own card rather than sharing one.
        for (int n = 2; _index.contains(key); ++n)
            key = _servers[i].identifier() + QChar(0) + QString::number(n);
        _index.insert(key, int(i));
        _keys.push_back(std::move(key));
    }
    // A server that left the list loses its card; one that stayed keeps it and its usage.
    for (auto it = _cards.begin(); it != _cards.end();) {
        const auto pos = _index.constFind(it.key());
        if (pos == _index.constEnd()) {
            // Not deleted at once: the drop may come from inside one of the card's own signals.
            retire(it.value());
            it = _cards.erase(it);
        } else {
            it.value()->setServer(_servers[size_t(*pos)]);
            ++it;
        }
    }
    relayout();
}

std::vector<QWidget*> CardGrid::headers() const {
    std::vector<QWidget*> out;
    for (const Heading& h : _headings)
        out.push_back(h.widget);
    return out;
}

// Gives each position its top left corner and each heading its y, from the _columns and _cardSize
// that layoutOnce has just set. Each run starts on a new row, so y never falls as the position
// rises; the binary searches in layoutOnce depend on that.
void CardGrid::place() {
    _origin.resize(_servers.size());
    const int pitch = _cardSize.height() + kGap;
    int y = 0;
    for (const Run& run : _runs) {
        if (run.heading >= 0) {
            _headings[size_t(run.heading)].y = y;
            y += kHeader;
        }
        for (int i = 0; i < run.count; ++i)
            _origin[size_t(run.start + i)] =
                QPoint((i % _columns) * (_cardSize.width() + kGap), y + (i / _columns) * pitch);
        // Rounded up to whole rows: 4 cards in 3 columns take (4 + 2) / 3 = 2 rows, and a
        // collapsed run takes none.
        y += (run.count + _columns - 1) / _columns * pitch;
    }
    _contentHeight = y == 0 ? 0 : y - kGap + kBottomPad;
}

std::vector<Card*> CardGrid::cards() const {
    std::vector<std::pair<int, Card*>> live;
    live.reserve(size_t(_cards.size()));
    for (auto it = _cards.begin(); it != _cards.end(); ++it)
        live.emplace_back(_index.value(it.key()), it.value());
    std::sort(live.begin(), live.end());
    std::vector<Card*> out;
    for (auto& [pos, card] : live)
        out.push_back(card);
    return out;
}

Card* CardGrid::card(const QString& identifier) const {
    return _cards.value(identifier, nullptr);
}

void CardGrid::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    relayout();
}

void CardGrid::showEvent(QShowEvent* event) {
    QScrollArea::showEvent(event);
    if (_ticking)
        _ticker.start();
    // No cards are made while the grid is hidden, so they are made here.
    relayout();
}

void CardGrid::relayout() {
    // Resizing the content moves the scroll bar, which asks for a layout again.
    if (_laying) {
        // The outer call's loop sees the flag and runs another pass, so the cards end up chosen
        // for the final scroll value and layoutOnce is not entered twice.
        _again = true;
        return;
    }
    _laying = true;
    do {
        _again = false;
        layoutOnce();
    } while (_again);
    _laying = false;
    // Cards that came on screen ask at once rather than at the next tick.
    tick();
}

void CardGrid::layoutOnce() {
    const int gridWidth = width();
    _columns = gridWidth >= kThreeFrom ? 3 : gridWidth >= kTwoFrom ? 2 : 1;
    // The scroll bar's room is always kept, so its coming and going never changes the layout.
    const int inner = std::max(0, gridWidth - verticalScrollBar()->sizeHint().width());
    // With a width of 1200 and a scroll bar 14 wide, inner is 1186 and there are 3 columns: (1186
    // - 32) / 3 = 384 wide, and 384 / 1.35 gives 284 high.
    const int cardWidth = std::max(0, (inner - kGap * (_columns - 1)) / _columns);
    const double aspect = _columns == 1 ? 1.55 : 1.35;
    _cardSize = QSize(cardWidth, int(std::lround(cardWidth / aspect)));

    place();
    const int n = int(_servers.size());
    if (_content->size() != QSize(inner, _contentHeight))
        _content->resize(inner, _contentHeight);
    for (const Heading& h : _headings) {
        const QRect where(0, h.y, inner, kHeader - 8);
        if (h.widget->geometry() != where)
            h.widget->setGeometry(where);
    }

    // Cards for the places that meet the viewport widened by half a screen on each side.
    int from = 0, to = 0;
    const int view = viewport()->height();
    // Otherwise from and to stay 0 and the loop below retires every card, so a layout while hidden
    // leaves none.
    if (isVisible() && cardWidth > 0 && _cardSize.height() > 0 && view > 0 && n > 0) {
        const int top = verticalScrollBar()->value();
        // With the view 600 high and scrolled to 1000, the zone runs from 700 to 1900.
        const int zoneTop = top - view / 2;
        const int zoneBottom = top + view + view / 2;
        const int h = _cardSize.height();
        // The first position whose card reaches below the zone's top. The search for `to` finds
        // the first card that starts at or past the zone's bottom, so `to` itself gets no card.
        from = int(std::partition_point(_origin.begin(), _origin.end(),
                                        [&](const QPoint& o) { return o.y() + h <= zoneTop; }) -
                   _origin.begin());
        to = int(std::partition_point(_origin.begin(), _origin.end(),
                                      [&](const QPoint& o) { return o.y() < zoneBottom; }) -
                 _origin.begin());
    }

    for (auto it = _cards.begin(); it != _cards.end();) {
        const int pos = _index.value(it.key(), -1);
        if (pos < from || pos >= to) {
            retire(it.value());
            it = _cards.erase(it);
        } else {
            ++it;
        }
    }
    bool made = false;
    for (int pos = from; pos < to; ++pos) {
        const QRect place(_origin[size_t(pos)], _cardSize);
        Card*& card = _cards[_keys[size_t(pos)]];
        if (!card) {
            made = true;
            card = new Card(_servers[size_t(pos)], _live, _clock, _content);
            connect(card, &Card::openRequested, this, &CardGrid::openRequested);
            connect(card, &Card::favouriteToggled, this, &CardGrid::favouriteToggled);
            connect(card, &Card::menuRequested, this, &CardGrid::menuRequested);
            // The pointer is captured by value, since the reference `card` names a slot in the
            // hash and ends with this pass.
            connect(card, &Card::navigationKey, this,
                    [this, card = card](int key) { navigate(card, key); });
            card->setFavourite(_favourites.contains(card->server().identifier()));
            ++_created;
            card->setGeometry(place);
            card->show();
        } else if (card->geometry() != place) {
            card->setGeometry(place);
        }
    }
    // A card made now joins the end of the focus chain: Tab goes through the cards in grid
    // order, each card before its buttons.
    if (made) {
        QWidget* before = nullptr;
        // The whole range is chained again, not just the new cards, because scrolling up makes
        // cards that belong before the existing ones.
        for (int pos = from; pos < to; ++pos) {
            Card* card = _cards.value(_keys[size_t(pos)]);
            if (!card)
                continue;
            std::vector<QWidget*> stops{card};
            for (QWidget* w : focus::controlsInLayout(card))
                stops.push_back(w);
            for (QWidget* w : stops) {
                if (before)
                    QWidget::setTabOrder(before, w);
                before = w;
            }
        }
    }
}

QAccessibleInterface* CardGrid::makeAccessible() {
    return a11y::text(this, QAccessible::List, [] { return QStringLiteral("Servers"); });
}

} // namespace home_detail

namespace home_detail {

void CardGrid::setFavourites(QSet<QString> favourites) {
    _favourites = std::move(favourites);
    for (Card* c : std::as_const(_cards))
        c->setFavourite(_favourites.contains(c->server().identifier()));
}

void CardGrid::keyPressEvent(QKeyEvent* event) {
    // Arrows with no card focused start at the first card on screen.
    const int key = event->key();
    if ((key == Qt::Key_Down || key == Qt::Key_Up || key == Qt::Key_Left || key == Qt::Key_Right) &&
        focusedPosition() < 0 && !_servers.empty()) {
        int first = 0;
        for (Card* c : cards())
            if (onScreen(c)) {
                first = _index.value(_cards.key(c), 0);
                break;
            }
        focusCard(first);
        return;
    }
    QScrollArea::keyPressEvent(event);
}

int CardGrid::focusedPosition() const {
    for (auto it = _cards.begin(); it != _cards.end(); ++it)
        if (it.value()->hasFocus())
            return _index.value(it.key(), -1);
    return -1;
}

// Scrolls first, then lays out, then focuses: a card far away exists only after relayout has made
// it for the new scroll value. Positions outside the list are ignored, which lets navigate pass -1
// or the list's size.
void CardGrid::focusCard(int position) {
    if (position < 0 || position >= int(_servers.size()))
        return;
    const QRect r(_origin[size_t(position)], _cardSize);
    QScrollBar* bar = verticalScrollBar();
    const int view = viewport()->height();
    // The heading of a first row comes into view with it.
    if (r.top() - kHeader < bar->value())
        bar->setValue(std::max(0, r.top() - kHeader));
    else if (r.bottom() >= bar->value() + view)
        bar->setValue(r.bottom() - view + 1 + kGap);
    relayout();
    if (Card* c = _cards.value(_keys[size_t(position)], nullptr))
        c->setFocus(Qt::TabFocusReason);
}

void CardGrid::navigate(Card* from, int key) {
    const int pos = _index.value(_cards.key(from), -1);
    if (pos < 0)
        return;
    const QPoint at = _origin[size_t(pos)];
    const int n = int(_servers.size());
    int target = -1;
    switch (key) {
    case Qt::Key_Left:
        target = pos - 1;
        break;
    case Qt::Key_Right:
        target = pos + 1;
        break;
    case Qt::Key_Down:
    case Qt::Key_Up: {
        // The card in the same column of the next (previous) row, or that row's nearest one.
        const int step = key == Qt::Key_Down ? 1 : -1;
        int p = pos + step;
        while (p >= 0 && p < n && _origin[size_t(p)].y() == at.y())
            p += step;
        if (p < 0 || p >= n)
            break;
        const int rowY = _origin[size_t(p)].y();
        target = p;
        // Walks the row in the direction of travel until a card reaches the starting column. With
        // 3 columns and 5 cards in a run, Down from position 2 passes 3 and ends on 4, the last of
        // the short row.
        for (int q = p; q >= 0 && q < n && _origin[size_t(q)].y() == rowY; q += step) {
            target = q;
            if (step > 0 ? _origin[size_t(q)].x() >= at.x() : _origin[size_t(q)].x() <= at.x())
                break;
        }
        break;
    }
    default:
        return;
    }
    focusCard(target);
}

} // namespace home_detail
