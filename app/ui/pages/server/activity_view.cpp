/*
 * Shows an activity log that grows page by page. ActivityState holds the entries, the filter and
 * the opened rows; the model offers them to the list by reference, and the delegate paints them.
 * The first load, a change of kind, scrolling and becoming visible lead to read(), whose answer
 * goes into the state first and is then announced by the model. A serial number taken with each
 * request keeps a late answer from being mixed into a newer list.
 */
#include "ui/pages/server/activity_view.h"

#include "core/task.h"
#include "core/text.h"
#include "theme.h"
#include "ui/controls/labels.h"
#include "ui/pages/server/load_error.h"
#include "ui/shell/pill_tabs.h"

#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>

// ---- ActivityModel ----

ActivityModel::ActivityModel(const ActivityState& state, QObject* parent)
    : QAbstractListModel(parent), _state(state) {}

// The list knows of _rows rows until a change is announced here, so call this after the state has
// changed. Growing from 50 to 100 entries announces rows 50 to 99 and leaves the rest alone. An
// equal count without `reset` announces nothing, so replaced entries need `reset`.
void ActivityModel::refresh(bool reset) {
    const int rows = int(_state.entries().size());
    if (reset || rows < _rows) {
        beginResetModel();
        _rows = rows;
        endResetModel();
    } else if (rows > _rows) {
        beginInsertRows({}, _rows, rows - 1);
        _rows = rows;
        endInsertRows();
    }
}

int ActivityModel::rowCount(const QModelIndex& parent) const {
    // A flat list: an entry has no children. The answer is _rows and not the state's size, since
    // Qt must not see rows before they are announced.
    return parent.isValid() ? 0 : _rows;
}

QVariant ActivityModel::data(const QModelIndex& index, int role) const {
    // Tested against the announced count, so entries must not shrink without a refresh() before
    // the list asks again.
    if (!index.isValid() || index.row() >= _rows)
        return {};
    const VantorActivity& entry = _state.entries()[std::size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return activity::sentence(entry);
    // A screen reader hears the same detail line that the delegate paints.
    case Qt::AccessibleDescriptionRole:
    case DetailRole:
        return ActivityState::detailText(entry, _now);
    case Qt::ToolTipRole:
        return ActivityState::exactTime(entry);
    case PropertiesRole:
        // A closed row answers with nothing, which is how the delegate tells closed from open. An
        // open row has at least one line, if need be "No details.", so a click is seen to do
        // something.
        if (!_state.expanded(index.row()))
            return {};
        {
            QStringList lines = activity::detailLines(entry.properties());
            if (lines.isEmpty())
                lines << QStringLiteral("No details.");
            // An event the app has no sentence for shows its raw name first.
            if (!activity::known(entry.event()))
                lines.prepend(QStringLiteral("event: ") + outsideLine(entry.event()));
            return lines;
        }
    default:
        return {};
    }
}

// ---- ActivityDelegate ----

QSize ActivityDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
    // A closed row is 56 high; one with three property lines is 56 + 3 * 18 + 8 = 118. paint() has
    // to keep to the same sums.
    const int extra = int(index.data(ActivityModel::PropertiesRole).toStringList().size());
    return {200, kRowHeight + (extra > 0 ? extra * kLineHeight + 8 : 0)};
}

void ActivityDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    // The list paints its rows with one painter, so font, pen and brush are put back for the next
    // row.
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const QRect row = option.rect.adjusted(0, 2, 0, -2);
    if (option.state.testFlag(QStyle::State_MouseOver)) {
        p->setPen(Qt::NoPen);
        p->setBrush(palette::faintFill());
        p->drawRoundedRect(QRectF(row), 10, 10);
    }
    const int left = row.left() + 16;
    const int width = std::max(0, row.width() - 32);
    const QFont sentenceFont = VantorTheme::uiFont(14, 500);
    const QFont detailFont = VantorTheme::uiFont(12);
    p->setFont(sentenceFont);
    p->setPen(palette::text());
    p->drawText(
        QRect(left, row.top() + 8, width, 20), Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetrics(sentenceFont).elidedText(index.data().toString(), Qt::ElideRight, width));
    p->setFont(detailFont);
    p->setPen(palette::mutedText());
    p->drawText(QRect(left, row.top() + 28, width, 16), Qt::AlignLeft | Qt::AlignVCenter,
                index.data(ActivityModel::DetailRole).toString());
    const QStringList lines = index.data(ActivityModel::PropertiesRole).toStringList();
    const QFontMetrics metrics(detailFont);
    // The lines start 52 below the inset row, 54 below the item's top. Three of them end at 108 in
    // an item of 118, which leaves 8 inside the hover fill.
    int y = row.top() + kRowHeight - 4;
    p->setPen(palette::secondary());
    for (const QString& line : lines) {
        p->drawText(QRect(left + 12, y, width - 12, kLineHeight), Qt::AlignLeft | Qt::AlignVCenter,
                    metrics.elidedText(line, Qt::ElideRight, width - 12));
        y += kLineHeight;
    }
    p->restore();
}

// ---- ActivityView ----

namespace {

// Keeps the order of the kinds, because a pill's index is passed to setKind() as the kind's index.
QStringList kindNames(const std::vector<activity::Kind>& kinds) {
    QStringList names;
    for (const activity::Kind& k : kinds)
        names << k.name;
    return names;
}

} // namespace

// The `server` argument is moved from, so the later lines test _server. It has to stay declared
// before _state, which is built from it.
ActivityView::ActivityView(QString server, VantorApi& api, QWidget* parent)
    : QWidget(parent),
      _server(std::move(server)),
      _api(api),
      _state(_server.isEmpty() ? activity::accountKinds() : activity::serverKinds()) {
    setObjectName(_server.isEmpty() ? QStringLiteral("accountActivity")
                                    : QStringLiteral("activityTab"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(8);
    _kinds = new PillTabs(kindNames(_state.kinds()), 0, this);
    _kinds->setObjectName(QStringLiteral("activityKinds"));
    connect(_kinds, &PillTabs::changed, this, &ActivityView::setKind);
    col->addWidget(_kinds);
    _loadError = loadErrorLine(this);
    col->addWidget(_loadError);

    _model = new ActivityModel(_state, this);
    _list = new QListView(this);
    _list->setObjectName(QStringLiteral("activityList"));
    _list->setAccessibleName(QStringLiteral("Activity"));
    _list->setModel(_model);
    // The list does not own its delegate; the parent given here deletes it.
    _list->setItemDelegate(new ActivityDelegate(_list));
    _list->setFrameShape(QFrame::NoFrame);
    _list->setMouseTracking(true);
    // Scrolling by pixel makes the bar count in pixels, which readMoreIfNear() needs to compare it
    // with heights.
    _list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    _list->setSelectionMode(QAbstractItemView::NoSelection);
    _list->viewport()->setAutoFillBackground(false);
    // Laid out in one pass: a batched layout starts over from the top on every page added and
    // pulls the scroll position back while it catches up. Rows are all alike until one is
    // opened, so the pass is cheap then.
    _list->setUniformItemSizes(true);
    connect(_list, &QListView::clicked, this,
            [this](const QModelIndex& index) { toggle(index.row()); });
    connect(_list->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { readMoreIfNear(); });
    col->addWidget(_list, 1);

    _status = vantorLabel(QString(), TextSlot::SmallBody, this);
    _status->setObjectName(QStringLiteral("activityStatus"));
    col->addWidget(_status);
    // Asked for directly, since readMoreIfNear() does nothing while the view is hidden, as it is
    // here.
    read(1);
}

void ActivityView::setKind(int kind) {
    _kinds->setIndex(kind);
    // The state changes before the model, which reads from it. The reset is forced because the new
    // entries may be as many as the old ones.
    _state.setKind(kind);
    _list->setUniformItemSizes(true);
    _model->refresh(true);
    clearLoadError(_loadError);
    read(1);
}

void ActivityView::toggle(int row) {
    _state.toggle(row);
    // With uniform sizes the list uses one row's height for the others, so this has to be off
    // while a row is open. sizeHintChanged then has the list lay out again.
    _list->setUniformItemSizes(!_state.anyExpanded());
    const QModelIndex index = _model->index(row);
    Q_EMIT _list->itemDelegate()->sizeHintChanged(index);
    _list->update(index);
}

void ActivityView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A page that arrived while the view was hidden asked for no further one; this makes up for
    // it.
    readMoreIfNear();
}

void ActivityView::readMoreIfNear() {
    const std::optional<int> page = _state.nextPage();
    if (!page || !isVisible())
        return;
    // The list lays its rows out in batches, so the scroll bar may not know them all yet: the
    // rows' own height is the least there is below.
    const QScrollBar* bar = _list->verticalScrollBar();
    const int view = _list->viewport()->height();
    // With a view of 600 and a bar still at maximum 0, 50 rows count as 2800. At the top 2200
    // remain below, more than two views, so nothing is read; at 1000 there remain 1200, and the
    // next page is asked for.
    const int content =
        std::max(bar->maximum() + view, _model->rowCount() * ActivityDelegate::kRowHeight);
    if (content - (bar->value() + view) <= 2 * view)
        read(*page);
}

void ActivityView::read(int page) {
    // Anything but the page the state wants next is dropped, so scroll events can call this
    // freely.
    if (_state.nextPage() != page)
        return;
    _state.asked(page);
    updateStatus();
    // Taken after asked(), so that it stands for the request about to be sent.
    const quint64 serial = _state.serial();
    runTask(
        this, _api.activity(_server, page, _state.filter()),
        [this, serial](ActivityPage answer) {
            // An answer the state does not accept changes nothing on screen, neither the error
            // line nor the status.
            if (!_state.take(serial, std::move(answer)))
                return;
            clearLoadError(_loadError);
            // The time comes before the refresh, because the detail text is worked out from it and
            // setNow() tells the list nothing.
            _model->setNow(_api.now());
            _model->refresh(false);
            updateStatus();
            // A short page may leave the view unfilled: no scrolling would ask for more.
            QMetaObject::invokeMethod(this, &ActivityView::readMoreIfNear, Qt::QueuedConnection);
        },
        [this, serial](const std::exception_ptr& failure) {
            // The state hears of a failure under its own serial, but the error line appears just
            // when that serial is still the current one.
            _state.failed(serial);
            if (serial == _state.serial())
                showLoadError(_loadError, QStringLiteral("Activity"), failure);
            updateStatus();
        });
}

// Loading is tested first. When it is over and more pages remain, for instance between two pages,
// the line is empty.
void ActivityView::updateStatus() {
    QString text;
    if (_state.loading())
        text = QStringLiteral("Loading\u2026");
    else if (_state.complete() && _state.entries().empty())
        text = QStringLiteral("Nothing here yet.");
    else if (_state.complete())
        text = QStringLiteral("That is everything.");
    _status->setText(text);
}
