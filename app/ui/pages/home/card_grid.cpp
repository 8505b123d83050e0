#include "ui/pages/home/card_grid.h"

#include "ui/controls/retire.h"
#include "ui/pages/home/server_card.h"

#include <QElapsedTimer>
#include <QResizeEvent>
#include <QScrollBar>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

namespace home_detail {

namespace {

int floorDiv(int a, int b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

} // namespace

CardGrid::CardGrid(VantorApi& api, QWidget* parent)
    : QScrollArea(parent), _api(api), _content(new QWidget) {
    setObjectName(QStringLiteral("homeGrid"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    _content->setObjectName(QStringLiteral("homeGridContent"));
    setWidget(_content);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { relayout(); });
    auto monotonic = std::make_shared<QElapsedTimer>();
    monotonic->start();
    _clock = [monotonic] { return monotonic->elapsed(); };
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
    return isVisible() && !window()->isMinimized();
}

bool CardGrid::onScreen(const Card* card) const {
    const QRect view(0, verticalScrollBar()->value(), viewport()->width(), viewport()->height());
    return card->geometry().intersects(view);
}

void CardGrid::tick() {
    if (!mayRefresh())
        return;
    const qint64 now = _clock();
    // In list order, so that the cards at the top hear first.
    for (Card* card : cards()) {
        if (card->state()._stale)
            card->showAge();
        if (!card->fetching() && card->dueAt() <= now && onScreen(card))
            card->refresh();
    }
}

void CardGrid::powerAnswered(const QString& identifier, const QString& error) {
    if (Card* c = card(identifier))
        c->powerAnswered(error);
}

void CardGrid::setServers(std::vector<VantorServer> servers) {
    _servers = std::move(servers);
    _keys.clear();
    _keys.reserve(_servers.size());
    _index.clear();
    _index.reserve(qsizetype(_servers.size()));
    for (size_t i = 0; i < _servers.size(); ++i) {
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
    relayout();
}

void CardGrid::relayout() {
    // Resizing the content moves the scroll bar, which asks for a layout again.
    if (_laying) {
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
    const int cardWidth = std::max(0, (inner - kGap * (_columns - 1)) / _columns);
    const double aspect = _columns == 1 ? 1.55 : 1.35;
    _cardSize = QSize(cardWidth, int(std::lround(cardWidth / aspect)));

    const int n = int(_servers.size());
    const int rows = (n + _columns - 1) / _columns;
    const int pitch = _cardSize.height() + kGap;
    const int height = rows == 0 ? 0 : rows * pitch - kGap + kBottomPad;
    if (_content->size() != QSize(inner, height))
        _content->resize(inner, height);

    // Cards for the rows that meet the viewport widened by half a screen on each side.
    int first = 0, last = -1;
    const int view = viewport()->height();
    if (isVisible() && cardWidth > 0 && _cardSize.height() > 0 && view > 0 && rows > 0) {
        const int top = verticalScrollBar()->value();
        const int zoneTop = top - view / 2;
        const int zoneBottom = top + view + view / 2;
        first = std::max(0, floorDiv(zoneTop - _cardSize.height(), pitch) + 1);
        last = std::min(rows - 1, floorDiv(zoneBottom - 1, pitch));
    }
    const int from = first * _columns;
    const int to = std::min(n, (last + 1) * _columns);

    for (auto it = _cards.begin(); it != _cards.end();) {
        const int pos = _index.value(it.key(), -1);
        if (pos < from || pos >= to) {
            retire(it.value());
            it = _cards.erase(it);
        } else {
            ++it;
        }
    }
    for (int pos = from; pos < to; ++pos) {
        const QRect place(QPoint((pos % _columns) * (cardWidth + kGap), (pos / _columns) * pitch),
                          _cardSize);
        Card*& card = _cards[_keys[size_t(pos)]];
        if (!card) {
            card = new Card(_servers[size_t(pos)], _api, _clock, _content);
            connect(card, &Card::openRequested, this, &CardGrid::openRequested);
            connect(card, &Card::powerRequested, this, &CardGrid::powerRequested);
            ++_created;
            card->setGeometry(place);
            card->show();
        } else if (card->geometry() != place) {
            card->setGeometry(place);
        }
    }
}

} // namespace home_detail
