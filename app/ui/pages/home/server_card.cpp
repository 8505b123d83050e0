/*
 * Shows one server as a card and keeps it current from two sources: the figures that refresh()
 * fetches, and the state and pending signal that LiveServers announces. Both are stored in _state,
 * and showUsage() then redraws orb, texts, bar, note, power buttons and spoken description from
 * it. dueAt() tells when the next fetch is due; the card itself calls refresh() only after an
 * accepted power request. Power requests go straight to LiveServers, while opening, starring, the
 * menu and arrow keys leave the card as signals for its owner to act on.
 */
#include "ui/pages/home/server_card.h"

#include "core/live_servers.h"
#include "core/task.h"
#include "core/text.h"
#include "theme.h"
#include "ui/accessible.h"
#include "ui/controls/elided_label.h"
#include "ui/controls/focus_ring.h"
#include "ui/controls/labels.h"
#include "ui/controls/pwr.h"
#include "ui/controls/status_orb.h"
#include "ui/pages/home/group_rail.h"
#include "ui/pages/home/memory_bar.h"
#include "ui/pages/home/stat_tile.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QDrag>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <limits>

using namespace palette;

namespace home_detail {

namespace {

// The favourite star: filled when starred, an outline otherwise.
class StarButton : public QAbstractButton, public a11y::Control {
public:
    explicit StarButton(QWidget* parent) : QAbstractButton(parent) {
        setCursor(Qt::PointingHandCursor);
        // Keeps the star out of the Tab order, and a click on it leaves the focus where it was.
        setFocusPolicy(Qt::NoFocus);
        setFixedSize(22, 22);
    }

    QAccessibleInterface* makeAccessible() override { return a11y::button(this); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // A dynamic property written by Card::setFavourite(). Changing it does not repaint the
        // button by itself, which is why that method calls update().
        const bool on = property("favourite").toBool();
        p.setFont(VantorTheme::uiFont(15));
        p.setPen(on ? transition() : (underMouse() ? palette::text() : mutedText()));
        p.drawText(rect(), Qt::AlignCenter,
                   on ? QStringLiteral("\u2605") : QStringLiteral("\u2606"));
    }
};

// The card is an item of the server list, named after the server, its state and usage as the
// description (both kept on the widget); pressing it opens the server.
class CardItem : public QAccessibleWidget {
public:
    explicit CardItem(Card* card) : QAccessibleWidget(card, QAccessible::ListItem) {}

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.busy = card()->powerBusy();
        return s;
    }

    // Adds the press action in front of the inherited ones; doAction() and keyBindingsForAction()
    // handle the same action and pass the others on.
    QStringList actionNames() const override {
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& action) override {
        if (action != pressAction()) {
            QAccessibleWidget::doAction(action);
            return;
        }
        // The record is read when the deferred call runs, so a setServer() in between is taken
        // into account.
        a11y::later(card(), [c = card()] { Q_EMIT c->openRequested(c->server()); });
    }

    // Has to agree with Card::keyPressEvent(), which opens the server on Return.
    QStringList keyBindingsForAction(const QString& action) const override {
        if (action == pressAction())
            return {QStringLiteral("Return")};
        return QAccessibleWidget::keyBindingsForAction(action);
    }

private:
    Card* card() const { return static_cast<Card*>(widget()); }
};

} // namespace

Card::Card(VantorServer server, LiveServers& live, Clock clock, QWidget* parent)
    : GlassCard(nullptr, QMargins(18, 18, 18, 18), parent),
      _server(std::move(server)),
      _live(live),
      _clock(std::move(clock)) {
    auto* body = new QWidget;
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    auto* top = new QHBoxLayout;
    top->setSpacing(10);
    _orb = new StatusOrb(CardState::placeholder(), body);
    _orb->setObjectName(QStringLiteral("cardOrb"));
    _name = new ElidedLabel(outside(_server.name()), VantorTheme::font(TextSlot::MediumTitle),
                            VantorTheme::color(TextSlot::MediumTitle), body);
    _name->setObjectName(QStringLiteral("cardName"));
    _stateLabel = vantorLabel(QString(), VantorTheme::uiFont(11, 700, 0.8), mutedText(), body);
    _stateLabel->setObjectName(QStringLiteral("cardState"));
    top->addWidget(_orb, 0, Qt::AlignVCenter);
    top->addWidget(_name, 1);
    _star = new StarButton(body);
    _star->setObjectName(QStringLiteral("cardStar"));
    // The click only asks for the opposite of the present state. The star changes when the owner
    // answers with setFavourite().
    connect(_star, &QAbstractButton::clicked, this,
            [this] { Q_EMIT favouriteToggled(_server.identifier(), !_favourite); });
    top->addWidget(_star, 0, Qt::AlignVCenter);
    top->addWidget(_stateLabel, 0, Qt::AlignVCenter);
    col->addLayout(top);
    col->addSpacing(6);

    _details = new ElidedLabel(QString(), VantorTheme::uiFont(12), mutedText(), body);
    _details->setObjectName(QStringLiteral("cardDetails"));
    col->addWidget(_details);
    col->addSpacing(4);
    // The age of greyed figures, or the panel's word on a refused power request.
    _note = new ElidedLabel(QString(), VantorTheme::uiFont(12), mutedText(), body);
    _note->setObjectName(QStringLiteral("cardNote"));
    _note->hide();
    col->addWidget(_note);
    col->addStretch(1);

    auto* stats = new QHBoxLayout;
    stats->setSpacing(10);
    _cpu = new Stat(QStringLiteral("CPU"), QString(), body);
    _cpu->setObjectName(QStringLiteral("cardCpu"));
    _mem = new Stat(QStringLiteral("MEM"), QString(), body);
    _mem->setObjectName(QStringLiteral("cardMem"));
    stats->addWidget(_cpu, 1);
    stats->addWidget(_mem, 1);
    col->addLayout(stats);
    col->addSpacing(12);

    _bar = new MemoryBar(body);
    _bar->setObjectName(QStringLiteral("cardBar"));
    col->addWidget(_bar);
    col->addSpacing(14);

    auto* powers = new QHBoxLayout;
    powers->setSpacing(8);
    struct Button {
        const char* _label;
        QColor _color;
        const char* _signal;
        const char* _name;
    };
    const Button buttons[] = {
        {"Start", running(), "start", "powerStart"},
        {"Restart", secondary(), "restart", "powerRestart"},
        {"Stop", danger(), "stop", "powerStop"},
    };
    // The signal's name is used twice: the click handler sends it, and the "signal" property lets
    // showPowerButtons() ask whether the server's state allows it.
    for (const Button& b : buttons) {
        auto* pwr = new Pwr(QString::fromLatin1(b._label), b._color, body);
        pwr->setObjectName(QString::fromLatin1(b._name));
        pwr->setProperty("signal", QString::fromLatin1(b._signal));
        // The name is captured as a copy, since the `buttons` array is gone by the time of a
        // click.
        connect(pwr, &QAbstractButton::clicked, this,
                [this, signal = QString::fromLatin1(b._signal)] { power(signal); });
        powers->addWidget(pwr, 1);
        _powers.push_back(pwr);
    }
    col->addLayout(powers);

    setChild(body);
    setObjectName(QStringLiteral("server:") + _server.identifier());
    setTappable(true);
    setFocusPolicy(Qt::StrongFocus);
    setFavourite(false);
    // The card opens the record it shows at the time of the click.
    connect(this, &GlassCard::tapped, this, [this] { Q_EMIT openRequested(_server); });
    // What the owner learns from any source (a connection, another screen's power request).
    connect(&_live, &LiveServers::stateChanged, this,
            [this](const QString& id, const QString& state) {
                // LiveServers announces changes for all its servers, so each card picks out its
                // own by identifier.
                if (id != _server.identifier())
                    return;
                _state.liveState = state;
                showUsage();
            });
    connect(&_live, &LiveServers::pendingChanged, this,
            [this](const QString& id, const QString& signal) {
                if (id != _server.identifier())
                    return;
                _state.pending = signal;
                showUsage();
            });
    // What another card read before is that card's business: a new card shows the daemon's
    // word, or waits for its own answer.
    _state.liveState = _live.daemonState(_server.identifier());
    _state.pending = _live.pending(_server.identifier());
    // Both halves are filled in before the constructor returns, so the first paint already has the
    // name and the known state.
    showServer();
    showUsage();
}

// The old and the new status are compared before the record is replaced. When a status such as
// "installing" gives way to an empty one, clearing _everAsked makes dueAt() report the card as due
// at once instead of after the regular interval.
void Card::setServer(VantorServer server) {
    // A server released from its status owes its figures at once.
    if (!_server.status().isEmpty() && server.status().isEmpty())
        _everAsked = false;
    _server = std::move(server);
    showServer();
    showUsage(); // the bar depends on the limit
}

// Shows what comes from the record alone. The names for assistive technology are rebuilt only when
// the server's name changes, because setting one sends an event to screen readers even if the text
// is the same.
void Card::showServer() {
    const OutsideText shown = outside(_server.name());
    _name->setText(shown);
    const QString& name = shown.shown();
    _name->setToolTip(name);
    // Read out as "Start Lobby": three cards side by side each have a Start button.
    if (accessibleName() != name) {
        setAccessibleName(name);
        for (Pwr* pwr : _powers)
            pwr->setAccessibleName(pwr->text() + QLatin1Char(' ') + name);
        // The flag stays as it is; the call renews the star's spoken name, which contains the
        // server's name, as in "Remove Lobby from favourites".
        setFavourite(_favourite);
    }
    _details->setText(CardState::detailsText(_server));
}

// Redraws everything that depends on _state, and may be called after any change to it. The callers
// change _state or the power fields first and then call this, so the parts of the card do not
// disagree.
void Card::showUsage() {
    const QString state = _state.stateText(_server.status());
    // The orb takes the panel's own word, so that it colours a passing state as passing; a
    // pending signal colours it as the state it leads to first.
    QString orb = _server.status();
    // The record's status wins over a pending signal. Without a status, "start" shows as
    // "starting", and the other signals, "restart" included, show as "stopping". With neither, the
    // orb takes the same state as the label.
    if (orb.isEmpty() && !_state.pending.isEmpty())
        orb = _state.pending == u"start" ? QStringLiteral("starting") : QStringLiteral("stopping");
    _orb->setState(orb.isEmpty() ? state : orb);
    _stateLabel->setText(state.toUpper());
    _cpu->setValue(_state.cpuText());
    _mem->setValue(_state.memoryText());
    // A first fetch that fails has no earlier figures, so there is nothing to dim or to call old.
    const bool stale = _state.stale && _state.usage;
    _cpu->setDimmed(stale);
    _mem->setDimmed(stale);
    _bar->setFill(_state.barFill(_server.memory()));
    _bar->setWarning(_state.barWarns(_server.memory()));
    _bar->setDimmed(stale);
    showAge();
    QString description = a11y::stateName(state);
    if (_state.usage)
        description += QStringLiteral(", CPU ") + _state.cpuText() + QStringLiteral(", memory ") +
                       _state.memoryText();
    if (stale)
        description += QStringLiteral(", last figures");
    // Compared first, as setting the description notifies screen readers, and this method also
    // runs when nothing they would read has changed.
    if (accessibleDescription() != description)
        setAccessibleDescription(description);
    showPowerButtons();
}

// One line serves two purposes, and a refused power request takes precedence over the age of the
// figures. The age is worked out from the clock at the time of the call, so the text grows older
// only when this runs again. With nothing to say, the line is hidden.
void Card::showAge() {
    QString note;
    QColor color = mutedText();
    if (!_powerError.isEmpty()) {
        note = _powerError;
        color = danger();
    } else if (_state.stale && _state.usage) {
        note = QStringLiteral("Last figures ") + CardState::ageText(_clock() - _state.usageAt);
    }
    _note->setText(note);
    _note->setToolTip(note);
    _note->setColor(color);
    _note->setVisible(!note.isEmpty());
}

// Sets the look, the tooltip and the spoken name together and emits nothing, so the owner can call
// it in answer to favouriteToggled without starting a loop.
void Card::setFavourite(bool favourite) {
    _favourite = favourite;
    _star->setProperty("favourite", favourite);
    _star->setToolTip(favourite ? QStringLiteral("Remove from favourites")
                                : QStringLiteral("Add to favourites"));
    _star->setAccessibleName((favourite ? QStringLiteral("Remove %1 from favourites")
                                        : QStringLiteral("Add %1 to favourites"))
                                 .arg(outside(_server.name()).shown()));
    _star->update();
}

void Card::paintEvent(QPaintEvent* event) {
    GlassCard::paintEvent(event);
    // The ring depends on the focus, so focusInEvent() and focusOutEvent() each ask for a repaint.
    if (!hasFocus())
        return;
    QPainter p(this);
    focus::drawRing(p, rect(), 18);
}

// Return and the keypad's Enter open the server, as a click does. Arrow keys are passed on as a
// signal because the card does not know its neighbours. Other keys go to the base class.
void Card::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        Q_EMIT openRequested(_server);
        return;
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
        Q_EMIT navigationKey(event->key());
        return;
    default:
        GlassCard::keyPressEvent(event);
    }
}

void Card::focusInEvent(QFocusEvent* event) {
    GlassCard::focusInEvent(event);
    update();
}

void Card::focusOutEvent(QFocusEvent* event) {
    GlassCard::focusOutEvent(event);
    update();
}

void Card::contextMenuEvent(QContextMenuEvent* event) {
    Q_EMIT menuRequested(_server.identifier(), event->globalPos());
}

// Remembers where the press began; mouseMoveEvent() measures the distance from there.
void Card::mousePressEvent(QMouseEvent* event) {
    _pressAt = event->position().toPoint();
    GlassCard::mousePressEvent(event);
}

void Card::mouseMoveEvent(QMouseEvent* event) {
    // Small movements still count as part of a click. With a start distance of 10, a move by 6
    // across and 3 down (9) stays with the base class, and 6 across and 4 down (10) starts the
    // drag.
    if (!(event->buttons() & Qt::LeftButton) ||
        (event->position().toPoint() - _pressAt).manhattanLength() <
            QApplication::startDragDistance()) {
        GlassCard::mouseMoveEvent(event);
        return;
    }
    // Dragged onto a group of the rail. Qt's drag runs until the drop; the press ends there.
    auto* mime = new QMimeData;
    // The identifier travels under the application's own type, which tells a server from other
    // dragged text. The name goes along as plain text.
    mime->setData(QString::fromLatin1(kServerMime), _server.identifier().toUtf8());
    mime->setText(_server.name());
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    drag->setPixmap(grab().scaledToWidth(180, Qt::SmoothTransformation));
    drag->exec(Qt::MoveAction);
}

// Does nothing while a fetch is under way or while the server has a status. These checks come
// before _everAsked and _lastAsked are set, so a skipped call does not count as a fetch.
void Card::refresh() {
    if (_fetching || !_server.status().isEmpty())
        return;
    _fetching = true;
    _everAsked = true;
    _lastAsked = _clock();
    // The follow-up is settled only by a fetch that starts at its time or later: with _followUpAt
    // at 5000, a fetch at 4000 leaves it standing and one at 5000 clears it. -1 means that none is
    // planned.
    if (_followUpAt >= 0 && _lastAsked >= _followUpAt)
        _followUpAt = -1;
    runTask(
        this, _live.readUsage(_server.identifier()),
        [this](VantorResources usage) {
            // Cleared in both outcomes; left set after a failure, it would make refresh() return
            // early from then on.
            _fetching = false;
            _state.usage = std::move(usage);
            _state.usageAt = _clock();
            _state.stale = false;
            showUsage();
        },
        [this](const std::exception_ptr&) {
            // The last figures stay, marked as such: never passed off as current.
            _fetching = false;
            _state.stale = true;
            showUsage();
        });
}

// A card that has never asked gives the smallest possible time and so comes before those that
// have. Otherwise the earlier time counts: a regular fetch at 20000 and a follow-up at 13000 give
// 13000.
qint64 Card::dueAt() const {
    if (!_everAsked)
        return std::numeric_limits<qint64>::min();
    const qint64 regular = _lastAsked + kRefreshEvery;
    return _followUpAt >= 0 ? std::min(regular, _followUpAt) : regular;
}

// An earlier refusal is cleared and the busy state shown before the request goes out, so the card
// reacts to the click without waiting for the panel. Success and failure both end in
// powerAnswered().
void Card::power(const QString& signal) {
    _powerError.clear();
    _powerBusy = true;
    showUsage();
    runTask(
        this, _live.power(_server.identifier(), signal), [this] { powerAnswered({}); },
        [this](const std::exception_ptr& error) { powerAnswered(cleanErr(error)); });
}

// An empty error stands for an accepted request. A refusal plans no fetch; its text stays in the
// note until the next power request clears it.
void Card::powerAnswered(const QString& error) {
    _powerBusy = false;
    _powerError = error;
    if (error.isEmpty()) {
        // The figures move now: look at once, and again when the panel has likely moved on. The
        // state comes from the daemon through the owner meanwhile.
        _followUpAt = _clock() + kAfterPower;
        _fetching = false; // an answer still under way predates the action
        refresh();
    }
    showUsage();
}

// A button is enabled only if no power action is under way, the server has no status, and
// LiveServers allows its signal in the present state.
void Card::showPowerButtons() {
    const bool busy = powerBusy();
    // A server held by its status (installing, suspended, …) takes no power signal.
    const bool held = !_server.status().isEmpty();
    const QString state = _state.powerState();
    for (Pwr* pwr : _powers) {
        const QString signal = pwr->property("signal").toString();
        pwr->setEnabled(!busy && !held && LiveServers::allows(state, signal));
        // The "busy" property holds what was last reported for this button, so the change is
        // announced once and not at each redraw.
        if (pwr->property("busy").toBool() != busy) {
            pwr->setProperty("busy", busy);
            a11y::busyChanged(pwr);
        }
    }
    // The same for the card as a whole: _busyTold is what was last announced, while
    // CardItem::state() reads powerBusy() directly. It is updated before the announcement.
    if (_busyTold != busy) {
        _busyTold = busy;
        a11y::busyChanged(this);
    }
}

QAccessibleInterface* Card::makeAccessible() {
    return new CardItem(this);
}

} // namespace home_detail
