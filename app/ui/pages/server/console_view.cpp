/*
 * Limits how often a console pane redraws: state changes that arrive within one 16 ms frame are
 * gathered into a single catch-up. stateChanged() arms a single-shot timer, its timeout runs
 * catchUp(), and that updates the find results, refreshes the output widget and shows the marker
 * when lines arrived while the user was scrolled up. sync() takes the same path without the wait,
 * and find() goes through it first so that it searches current lines. The output widget reads the
 * match list through a pointer into the find object, so code that changes the matches also asks
 * the viewport to repaint.
 */
#include "ui/pages/server/console_view.h"

#include "core/turn_budget.h"
#include "theme.h"
#include "view_state/console_state.h"

#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>

ConsoleView::ConsoleView(const ConsoleState& state, QWidget* parent)
    : QWidget(parent), _state(state), _find(state) {
    _output = new ConsoleOutput(state, this);
    _output->setMarks(&_find.matches());

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1); // room for the hairline border
    layout->setSpacing(0);
    layout->addWidget(_output);

    _marker = new QPushButton(QStringLiteral("New output below \u2193"), this);
    _marker->setObjectName(QStringLiteral("newOutputMarker"));
    _marker->setCursor(Qt::PointingHandCursor);
    _marker->setFont(VantorTheme::uiFont(12, 600));
    _marker->setStyleSheet(
        QStringLiteral("QPushButton{background:%1;color:%2;border:none;border-radius:12px;"
                       "padding:4px 12px;}")
            .arg(palette::primary().name(), palette::onPrimary().name()));
    _marker->hide();
    connect(_marker, &QPushButton::clicked, this, &ConsoleView::scrollToBottom);
    connect(_output, &ConsoleOutput::followChanged, this, [this](bool following) {
        if (following)
            _marker->hide();
    });

    _frame.setSingleShot(true);
    _frame.setObjectName(QStringLiteral("consoleCatchUp"));
    _frame.setTimerType(Qt::PreciseTimer);
    connect(&_frame, &QTimer::timeout, this, &ConsoleView::catchUp);
    sync();
}

ConsoleView::~ConsoleView() = default;

void ConsoleView::scrollToBottom() {
    _output->scrollToBottom();
    _marker->hide();
}

void ConsoleView::stateChanged() {
    // A pending timeout reads the state when it fires, so it covers this change too; restarting
    // the timer would keep postponing the catch-up under steady output.
    if (_frame.isActive())
        return;
    const qint64 since = _sinceSync.isValid() ? _sinceSync.elapsed() : kFrameMs;
    // With 5 ms gone since the last catch-up the wait is 11 ms; with 40 ms gone, 16 - 40 is
    // clamped to 0.
    _frame.start(int(std::max<qint64>(0, kFrameMs - since)));
}

void ConsoleView::sync() {
    catchUp();
}

QString ConsoleView::shownText() const {
    return _output->showsPlaceholder() ? _output->placeholder() : _output->text().plainText();
}

void ConsoleView::catchUp() {
    // A direct sync() can come while the timer is pending; stopping it avoids a second catch-up
    // for the same change.
    _frame.stop();
    QElapsedTimer clock;
    clock.start();
    const bool grew = _state.end() != _seen;
    _seen = _state.end();
    if (grew && !_find.query().isEmpty()) {
        _find.update();
        _output->viewport()->update();
    }
    _output->refresh();
    if (grew && !_output->following()) {
        _marker->show();
        placeMarker();
    }
    turn_budget::spend(clock.nsecsElapsed());
    // Counted from the end of the catch-up, so that a costly one cannot take up the whole frame
    // and starve the socket.
    _sinceSync.start();
    Q_EMIT caughtUp();
}

int ConsoleView::find(const QString& text, bool backwards, bool refine) {
    sync();
    _find.setQuery(text);
    if (!text.isEmpty()) {
        // With columns 4 to 7 selected, the next match is sought from 7, while a refined search
        // starts again at 4, so that typing one more letter can extend the match already selected.
        const ConsolePosition from =
            backwards || refine ? _output->selectionStart() : _output->selectionEnd();
        if (const std::optional<ConsoleMatch> match = _find.step(from, backwards)) {
            _output->setSelection({match->line, match->start},
                                  {match->line, match->start + match->length});
            _output->ensureVisible(match->line);
        }
    }
    _output->viewport()->update();
    return int(_find.matches().size());
}

void ConsoleView::clearFind() {
    _find.clear();
    _output->viewport()->update();
}

void ConsoleView::placeMarker() {
    const QSize size = _marker->sizeHint();
    _marker->setGeometry((width() - size.width()) / 2, height() - size.height() - 12, size.width(),
                         size.height());
    _marker->raise();
}

void ConsoleView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeMarker();
}

void ConsoleView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette::consoleBackground());
    p.setPen(QPen(palette::hairline(), 1));
    p.setBrush(Qt::NoBrush);
    // A one-pixel pen is centred on its path, so the half-pixel inset puts the line on the
    // outermost pixels, which the layout's margin leaves uncovered.
    p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

QAccessibleInterface* ConsoleView::makeAccessible() {
    return a11y::text(this, QAccessible::Pane, [] { return QStringLiteral("Console"); });
}
