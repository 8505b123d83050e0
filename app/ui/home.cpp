/*
 * Shows the servers as a scrolling grid of cards under a header with a search field.
 * HomePage::setServers() hands the list to CardGrid, which gives each entry a key and builds cards
 * only for rows near the viewport; scrolling, resizing and showing all lead back to relayout().
 * Each Card requests its usage once, when built, and shows the texts and bar share that CardState
 * derives from it. Usage and power requests run on by themselves, so a card can be dropped while
 * one is pending.
 */
#include "ui/home.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

using namespace palette;

namespace {

const QString& placeholder() {
    static const QString text(QChar(0x2026)); // "…"
    return text;
}

// Whole number, halves away from zero; "-0" never shows.
QString whole(double value) {
    if (!std::isfinite(value))
        return QStringLiteral("0");
    // -0.4 rounds to -0.0, and adding 0.0 turns that into plain 0.0, which prints as "0". 2.5
    // gives "3".
    return QString::number(std::round(value) + 0.0, 'f', 0);
}

// Start the power task and let it run on alone: its outcome, failures included, is dropped.
QCoro::Task<> sendPower(home::OnPower onPower, QString identifier, QString signal) {
    // The arguments live in this coroutine's frame, so the request goes on even if the card that
    // started it is dropped. The try covers both a throw from the call itself and a failure of the
    // awaited task.
    try {
        co_await onPower(std::move(identifier), std::move(signal));
    } catch (...) {
        // A failed power request shows nothing.
    }
}

// Division rounding down, for b above 0. Plain division rounds towards zero: -500 / 220 gives -2,
// while this gives -(719 / 220) = -3. layoutOnce() needs that for zones starting above the first
// row.
int floorDiv(int a, int b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// CardState

QString CardState::stateText() const {
    // The placeholder stands until the first usage arrives, while the CPU and memory texts show 0
    // in that time.
    return _usage ? _usage->state() : placeholder();
}

QString CardState::cpuText() const {
    return whole(_usage ? _usage->cpu() : 0.0) + QLatin1Char('%');
}

QString CardState::memoryText() const {
    // Bytes to units of 1024 * 1024: 536870912 bytes show as "512 MB".
    const double mb = _usage ? double(_usage->memoryBytes()) / 1048576.0 : 0.0;
    return whole(mb) + QStringLiteral(" MB");
}

// Share of the bar to fill, from 0.06 to 1. With a limit of 1024, a use of 256 MB gives 0.25, 20
// MB gives 0.0195 and is raised to 0.06, and 1100 MB is cut to 1. Without usage, or with a limit
// of 0 that cannot be divided by, it is a fixed 0.08.
double CardState::barFill(std::int64_t memoryLimitMb) const {
    if (!_usage || memoryLimitMb == 0)
        return 0.08;
    const double share = double(_usage->memoryBytes()) / (double(memoryLimitMb) * 1048576.0);
    if (!(share >= 0.06)) // also NaN
        return 0.06;
    return std::min(share, 1.0);
}

namespace home_detail {

// ---------------------------------------------------------------------------------------------
// Stat

namespace {
constexpr int kStatPadX = 12, kStatPadY = 9, kStatLineGap = 2;
QFont statLabelFont() {
    return VantorTheme::uiFont(11, 700, 0.8);
}
QFont statValueFont() {
    return VantorTheme::uiFont(18, 700);
}
} // namespace

Stat::Stat(QString label, QString value, QWidget* parent)
    : QWidget(parent), label_(std::move(label)), value_(std::move(value)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(label_);
    setAccessibleDescription(value_);
}

void Stat::setValue(QString value) {
    if (value == value_)
        return;
    // The accessible description follows the value, so both must change together. A repaint is
    // enough, as the minimum size does not depend on the text's width.
    value_ = std::move(value);
    setAccessibleDescription(value_);
    update();
}

QSize Stat::sizeHint() const {
    // Measured with the same two fonts that paintEvent() draws with; the wider of the two lines
    // sets the width.
    const QFontMetrics label(statLabelFont()), value(statValueFont());
    return {std::max(label.horizontalAdvance(label_), value.horizontalAdvance(value_)) +
                2 * kStatPadX,
            label.height() + kStatLineGap + value.height() + 2 * kStatPadY};
}

QSize Stat::minimumSizeHint() const {
    // The width may shrink to the padding alone because both lines are elided when painted; the
    // height may not shrink.
    return {2 * kStatPadX, sizeHint().height()};
}

void Stat::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // Moved in by half a pixel so that the border, 1 wide, lies on whole pixels and inside the
    // widget.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    p.fillPath(path, faintFill());
    p.setPen(QPen(hairline(), 1));
    p.drawPath(path);

    const QFont labelFont = statLabelFont(), valueFont = statValueFont();
    const QFontMetrics lm(labelFont), vm(valueFont);
    const int w = width() - 2 * kStatPadX;
    QRect line(kStatPadX, kStatPadY, w, lm.height());
    p.setFont(labelFont);
    p.setPen(mutedText());
    p.drawText(line, Qt::AlignLeft | Qt::AlignVCenter, lm.elidedText(label_, Qt::ElideRight, w));
    // bottom() is the last row inside the rectangle, hence the + 1. With a label 14 high, the
    // first line covers 9 to 22 and the value starts at 22 + 1 + 2 = 25.
    line = QRect(kStatPadX, line.bottom() + 1 + kStatLineGap, w, vm.height());
    p.setFont(valueFont);
    p.setPen(palette::text());
    p.drawText(line, Qt::AlignLeft | Qt::AlignVCenter, vm.elidedText(value_, Qt::ElideRight, w));
}

// ---------------------------------------------------------------------------------------------
// ElidedLabel

ElidedLabel::ElidedLabel(QString text, QFont font, QColor color, QWidget* parent)
    : QWidget(parent), text_(std::move(text)), color_(std::move(color)) {
    // Set on the widget and not just on the painter, since shownText() and the size hints measure
    // with the widget's font.
    setFont(font);
    // Ignored lets the layout give any width, so a long server name is cut with an ellipsis
    // instead of widening the card.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setAccessibleName(text_);
}

void ElidedLabel::setText(QString text) {
    if (text == text_)
        return;
    text_ = std::move(text);
    setAccessibleName(text_);
    update();
}

QString ElidedLabel::shownText() const {
    return fontMetrics().elidedText(text_, Qt::ElideRight, width());
}

QSize ElidedLabel::sizeHint() const {
    return {fontMetrics().horizontalAdvance(text_), fontMetrics().height()};
}

QSize ElidedLabel::minimumSizeHint() const {
    return {0, fontMetrics().height()};
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(color_);
    p.setFont(font());
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, shownText());
}

// ---------------------------------------------------------------------------------------------
// MemoryBar

MemoryBar::MemoryBar(QWidget* parent) : QWidget(parent) {
    // The height also sets the rounded ends: paintEvent() takes half of it, 3, as the radius.
    setFixedHeight(6);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void MemoryBar::setFill(double fill) {
    if (fill == fill_)
        return;
    fill_ = fill;
    update();
}

void MemoryBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QRectF r(rect());
    const qreal radius = r.height() / 2;
    p.setBrush(track());
    p.drawRoundedRect(r, radius, radius);
    // Never narrower than its own rounded ends.
    const qreal w = std::max(r.height(), r.width() * std::clamp(fill_, 0.0, 1.0));
    p.setBrush(primary());
    p.drawRoundedRect(QRectF(r.left(), r.top(), std::min(w, r.width()), r.height()), radius,
                      radius);
}

// ---------------------------------------------------------------------------------------------
// Card

Card::Card(VantorServer server, VantorApi& api, home::OnOpen onOpen, home::OnPower onPower,
           QWidget* parent)
    : GlassCard(nullptr, QMargins(18, 18, 18, 18), {}, parent),
      server_(std::move(server)),
      onOpen_(std::move(onOpen)) {
    // Built without a parent and handed to setChild() once it is filled. The base class gets no
    // child at first because the body cannot exist before the base does.
    auto* body = new QWidget;
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    auto* top = new QHBoxLayout;
    top->setSpacing(10);
    orb_ = new StatusOrb(placeholder(), body);
    orb_->setObjectName(QStringLiteral("cardOrb"));
    name_ = new ElidedLabel(server_.name(), VantorTheme::font(TextSlot::MediumTitle),
                            VantorTheme::color(TextSlot::MediumTitle), body);
    name_->setObjectName(QStringLiteral("cardName"));
    stateLabel_ = vantorLabel(QString(), VantorTheme::uiFont(11, 700, 0.8), mutedText(), body);
    stateLabel_->setObjectName(QStringLiteral("cardState"));
    top->addWidget(orb_, 0, Qt::AlignVCenter);
    top->addWidget(name_, 1);
    top->addWidget(stateLabel_, 0, Qt::AlignVCenter);
    col->addLayout(top);
    col->addSpacing(6);

    details_ = new ElidedLabel(QString(), VantorTheme::uiFont(12), mutedText(), body);
    details_->setObjectName(QStringLiteral("cardDetails"));
    col->addWidget(details_);
    col->addStretch(1);

    auto* stats = new QHBoxLayout;
    stats->setSpacing(10);
    cpu_ = new Stat(QStringLiteral("CPU"), QString(), body);
    cpu_->setObjectName(QStringLiteral("cardCpu"));
    mem_ = new Stat(QStringLiteral("MEM"), QString(), body);
    mem_->setObjectName(QStringLiteral("cardMem"));
    stats->addWidget(cpu_, 1);
    stats->addWidget(mem_, 1);
    col->addLayout(stats);
    col->addSpacing(12);

    bar_ = new MemoryBar(body);
    bar_->setObjectName(QStringLiteral("cardBar"));
    col->addWidget(bar_);
    col->addSpacing(14);

    auto* powers = new QHBoxLayout;
    powers->setSpacing(8);
    struct Button {
        const char* label;
        QColor color;
        const char* signal;
        const char* name;
    };
    const Button buttons[] = {
        {"Start", running(), "start", "powerStart"},
        {"Restart", secondary(), "restart", "powerRestart"},
        {"Stop", danger(), "stop", "powerStop"},
    };
    for (const Button& b : buttons) {
        Action act;
        // Without a power callback the action stays empty. Otherwise it holds its own copies of
        // the callback, identifier and signal, so it does not reach back into the card. The
        // identifier may be fixed here because CardGrid matches a card to later records by a key
        // made from it.
        if (onPower) {
            act = [onPower, id = server_.identifier(), signal = QString::fromLatin1(b.signal)] {
                // Dropping the returned task does not stop the coroutine, which runs on until the
                // request ends.
                [[maybe_unused]] QCoro::Task<> running = sendPower(onPower, id, signal);
            };
        }
        auto* pwr = new Pwr(QString::fromLatin1(b.label), b.color, std::move(act), body);
        pwr->setObjectName(QString::fromLatin1(b.name));
        powers->addWidget(pwr, 1);
    }
    col->addLayout(powers);

    setChild(body);
    setObjectName(QStringLiteral("server:") + server_.identifier());
    showServer();
    showUsage();

    // Started last, so that every widget setUsage() writes to already exists. The card goes along
    // as a QPointer, while api is a plain pointer and must outlive the request.
    [[maybe_unused]] QCoro::Task<> fetching = fetch(this, &api, server_.identifier());
}

void Card::setServer(VantorServer server) {
    server_ = std::move(server);
    showServer();
    // A new record keeps the usage already fetched; nothing is requested again.
    showUsage(); // the bar depends on the limit
}

void Card::showServer() {
    name_->setText(server_.name());
    name_->setToolTip(server_.name());
    details_->setText(server_.node() + QStringLiteral("  \u00B7  ") +
                      QString::number(server_.memory()) + QStringLiteral(" MB RAM  \u00B7  ") +
                      QString::number(server_.disk()) + QStringLiteral(" MB disk"));
    // The card opens the record it shows; the action holds a copy, as the open may replace
    // the page under this card.
    setOnTap([open = onOpen_, server = server_] {
        if (open)
            open(server);
    });
}

// Refreshes every figure from state_ and server_, so it is called after either of them changes.
void Card::showUsage() {
    const QString state = state_.stateText();
    orb_->setState(state);
    stateLabel_->setText(state.toUpper());
    cpu_->setValue(state_.cpuText());
    mem_->setValue(state_.memoryText());
    bar_->setFill(state_.barFill(server_.memory()));
}

void Card::setUsage(VantorResources usage) {
    state_._usage = std::move(usage);
    showUsage();
}

QCoro::Task<> Card::fetch(QPointer<Card> card, VantorApi* api, QString identifier) {
    // Declared outside the try, so only a failed request is silenced and not an error from showing
    // the result.
    std::optional<VantorResources> usage;
    try {
        usage = co_await api->resources(std::move(identifier));
    } catch (...) {
        // Silent: the card keeps its placeholder figures.
        co_return;
    }
    // The card may have scrolled out of range or lost its server during the wait; the figures are
    // then thrown away.
    if (card)
        card->setUsage(std::move(*usage));
}

// ---------------------------------------------------------------------------------------------
// CardGrid

CardGrid::CardGrid(VantorApi& api, home::OnOpen onOpen, home::OnPower onPower, QWidget* parent)
    : QScrollArea(parent),
      api_(api),
      onOpen_(std::move(onOpen)),
      onPower_(std::move(onPower)),
      content_(new QWidget) {
    setObjectName(QStringLiteral("homeGrid"));
    setFrameShape(QFrame::NoFrame);
    // The content keeps the size layoutOnce() gives it, which spans all rows even though only some
    // of them have cards.
    setWidgetResizable(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    content_->setObjectName(QStringLiteral("homeGridContent"));
    setWidget(content_);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { relayout(); });
}

// Replaces the list and keeps the cards whose keys remain. keys_ maps a position to its key and
// index_ the key back to its position, so both are rebuilt before the cards are matched against
// them.
void CardGrid::setServers(std::vector<VantorServer> servers) {
    servers_ = std::move(servers);
    keys_.clear();
    keys_.reserve(servers_.size());
    index_.clear();
    index_.reserve(qsizetype(servers_.size()));
    for (size_t i = 0; i < servers_.size(); ++i) {
        QString key = servers_[i].identifier();
        // A repeated identifier gets its own card rather than sharing one.
        for (int n = 2; index_.contains(key); ++n)
            key = servers_[i].identifier() + QChar(0) + QString::number(n);
        // With "abc" listed three times, the keys are "abc", then "abc" with a zero character and
        // 2, then the same with 3. The zero character keeps such a key apart from ordinary
        // identifiers.
        index_.insert(key, int(i));
        keys_.push_back(std::move(key));
    }
    // A server that left the list loses its card; one that stayed keeps it and its usage.
    for (auto it = cards_.begin(); it != cards_.end();) {
        const auto pos = index_.constFind(it.key());
        if (pos == index_.constEnd()) {
            drop(it.value());
            it = cards_.erase(it);
        } else {
            // The record is looked up at its new position, as the order of the list may have
            // changed. relayout() below then moves the card there.
            it.value()->setServer(servers_[size_t(*pos)]);
            ++it;
        }
    }
    relayout();
}

// The cards that exist now, in list order. Positions are unique, so the sort never gets to compare
// the pointers.
std::vector<Card*> CardGrid::cards() const {
    std::vector<std::pair<int, Card*>> live;
    live.reserve(size_t(cards_.size()));
    for (auto it = cards_.begin(); it != cards_.end(); ++it)
        live.emplace_back(index_.value(it.key()), it.value());
    std::sort(live.begin(), live.end());
    std::vector<Card*> out;
    for (auto& [pos, card] : live)
        out.push_back(card);
    return out;
}

// Null also for a listed server whose row is too far from the viewport to have a card. Of repeated
// identifiers, the first is found.
Card* CardGrid::card(const QString& identifier) const {
    return cards_.value(identifier, nullptr);
}

void CardGrid::resizeEvent(QResizeEvent* event) {
    // The base class goes first, so that the viewport has its new size when the rows are worked
    // out.
    QScrollArea::resizeEvent(event);
    relayout();
}

void CardGrid::showEvent(QShowEvent* event) {
    QScrollArea::showEvent(event);
    // Needed because layoutOnce() builds no cards while the grid is hidden.
    relayout();
}

void CardGrid::drop(Card* card) {
    // Not deleted at once: the drop may come from inside one of the card's own actions.
    card->hide();
    // Taken out of content_ now, since the deletion waits for the event loop. The caller must
    // erase the card's entry in cards_, or a dangling pointer would stay there.
    card->setParent(nullptr);
    card->deleteLater();
}

void CardGrid::relayout() {
    // Resizing the content moves the scroll bar, which asks for a layout again.
    if (laying_) {
        again_ = true;
        return;
    }
    laying_ = true;
    // A call made during a pass only sets again_, and the loop then runs one more pass with the
    // new scroll position. That pass finds the content already at its size and does not resize it,
    // so the loop settles.
    do {
        again_ = false;
        layoutOnce();
    } while (again_);
    laying_ = false;
}

void CardGrid::layoutOnce() {
    const int gridWidth = width();
    columns_ = gridWidth >= kThreeFrom ? 3 : gridWidth >= kTwoFrom ? 2 : 1;
    // The scroll bar's room is always kept, so its coming and going never changes the layout.
    const int inner = std::max(0, gridWidth - verticalScrollBar()->sizeHint().width());
    // Three columns have two gaps between them. max() keeps the width from going negative in a
    // very narrow grid.
    const int cardWidth = std::max(0, (inner - kGap * (columns_ - 1)) / columns_);
    const double aspect = columns_ == 1 ? 1.55 : 1.35;
    // Height follows width: in one column 310 gives 200, in two or three columns 270 gives 200.
    cardSize_ = QSize(cardWidth, int(std::lround(cardWidth / aspect)));

    const int n = int(servers_.size());
    // Rounded up: 7 servers in 3 columns take (7 + 2) / 3 = 3 rows.
    const int rows = (n + columns_ - 1) / columns_;
    const int pitch = cardSize_.height() + kGap;
    // Each row counts one gap, but the last has none below it, so one is taken off before the
    // bottom padding is added.
    const int height = rows == 0 ? 0 : rows * pitch - kGap + kBottomPad;
    if (content_->size() != QSize(inner, height))
        content_->resize(inner, height);

    // Cards for the rows that meet the viewport widened by half a screen on each side.
    int first = 0, last = -1;
    const int view = viewport()->height();
    // While the grid is hidden or has no size, first = 0 and last = -1 stay, which makes from and
    // to both 0. No card is built then, and the loop below drops those that exist.
    if (isVisible() && cardWidth > 0 && cardSize_.height() > 0 && view > 0 && rows > 0) {
        const int top = verticalScrollBar()->value();
        const int zoneTop = top - view / 2;
        const int zoneBottom = top + view + view / 2;
        // The first row whose bottom edge lies below zoneTop, and the last whose top edge lies
        // above zoneBottom. With cards 200 high, a pitch of 220, a view of 600 and top = 1000, the
        // zone is 700 to 1900: first = 500 / 220 + 1 = 3, last = 1899 / 220 = 8. At top = 0, first
        // comes out as -2 and is raised to 0.
        first = std::max(0, floorDiv(zoneTop - cardSize_.height(), pitch) + 1);
        last = std::min(rows - 1, floorDiv(zoneBottom - 1, pitch));
    }
    const int from = first * columns_;
    // Cut at n, as the last row may be only partly filled.
    const int to = std::min(n, (last + 1) * columns_);

    for (auto it = cards_.begin(); it != cards_.end();) {
        // A key that is not in the list gives -1, which is below from, so its card goes as well. A
        // dropped card takes its usage with it; scrolling back builds a new one that fetches
        // again.
        const int pos = index_.value(it.key(), -1);
        if (pos < from || pos >= to) {
            drop(it.value());
            it = cards_.erase(it);
        } else {
            ++it;
        }
    }
    for (int pos = from; pos < to; ++pos) {
        // Position 7 in 3 columns lands in column 1, row 2, both counted from 0.
        const QRect place(QPoint((pos % columns_) * (cardWidth + kGap), (pos / columns_) * pitch),
                          cardSize_);
        // The lookup adds a null entry when the key has no card yet, and the reference fills it in
        // place. Nothing else may be added to cards_ while the reference is in use.
        Card*& card = cards_[keys_[size_t(pos)]];
        if (!card) {
            card = new Card(servers_[size_t(pos)], api_, onOpen_, onPower_, content_);
            ++created_;
            card->setGeometry(place);
            // A child added to a parent that is already visible stays hidden until it is shown.
            card->show();
        } else if (card->geometry() != place) {
            card->setGeometry(place);
        }
    }
}

} // namespace home_detail

// ---------------------------------------------------------------------------------------------
// HomePage

HomePage::HomePage(VantorApi& api, QString query, home::OnSearch onSearch, home::OnOpen onOpen,
                   home::OnPower onPower, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("homePage"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(28, 24, 28, 0);
    col->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setSpacing(24);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    titles->addWidget(vantorLabel(QStringLiteral("Servers"), TextSlot::MediumHeadline, this));
    auto* subtitle = vantorLabel(QStringLiteral("Your machines only. Search, power, open console."),
                                 VantorTheme::uiFont(14), mutedText(), this);
    subtitle->setWordWrap(true); // a narrow frame keeps the search field in the row
    titles->addWidget(subtitle);
    header->addLayout(titles, 1);
    search_ = vantorField(QStringLiteral("Search servers"), this);
    search_->setObjectName(QStringLiteral("homeSearch"));
    search_->setFixedWidth(280);
    search_->setText(query);
    // Connected after the kept text is in: only the user's changes are reported.
    if (onSearch) {
        connect(search_, &QLineEdit::textChanged, this,
                [onSearch = std::move(onSearch)](const QString& text) { onSearch(text); });
    }
    header->addWidget(search_, 0, Qt::AlignVCenter);
    col->addLayout(header);
    col->addSpacing(22);

    stack_ = new QStackedLayout;
    empty_ = vantorLabel(QStringLiteral("No servers on this account yet."), VantorTheme::uiFont(14),
                         mutedText(), this);
    empty_->setObjectName(QStringLiteral("homeEmpty"));
    empty_->setAlignment(Qt::AlignCenter);
    grid_ = new home_detail::CardGrid(api, std::move(onOpen), std::move(onPower), this);
    stack_->addWidget(empty_);
    stack_->addWidget(grid_);
    // The empty text is what shows until setServers() brings a list with servers in it.
    stack_->setCurrentWidget(empty_);
    col->addLayout(stack_, 1);
}

void HomePage::setServers(std::vector<VantorServer> servers) {
    // Read before the list is moved into the grid, after which its size says nothing.
    const bool empty = servers.empty();
    grid_->setServers(std::move(servers));
    // When this brings the hidden grid to the front, its showEvent() lays it out again and builds
    // the cards that setServers() could not. The cast gives both branches of the choice one type.
    stack_->setCurrentWidget(empty ? static_cast<QWidget*>(empty_) : grid_);
}

bool HomePage::emptyShown() const {
    return stack_->currentWidget() == empty_;
}
