/*
 * Lists a folder's entries as self-painted rows and turns clicks, keys, menu choices and file
 * drops into signals carrying row numbers or paths; the work itself is left to whoever is
 * connected. The model points at the caller's vector, the delegate reads the model through its
 * roles, and view and delegate share binRect(), so that a click hits what was painted.
 * Accessibility objects are made per row on demand, cached by row number and dropped when the
 * model's rows change. setRowsUsable() switches off both the model's item flags and the view's
 * mouse, key and menu handling.
 */
#include "ui/pages/server/files_list.h"

#include "core/text.h"
#include "theme.h"
#include "ui/controls/icons.h"

#include <QAccessibleWidget>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QWindow>

#include <algorithm>

// ---- FilesModel ----

void FilesModel::setEntries(const std::vector<VantorFile>* entries) {
    // The pointer is kept, not the entries, so the vector has to outlive its use here. Calling
    // this again with the same pointer still matters: the reset tells the view to forget its
    // indexes, selection and row count.
    beginResetModel();
    _entries = entries;
    endResetModel();
}

const VantorFile* FilesModel::entry(int row) const {
    // An invalid index has row -1 and so ends up here as null, which data() turns into an empty
    // value. With three entries, rows 0 to 2 give a pointer; it holds until the vector changes.
    if (_entries == nullptr || row < 0 || std::size_t(row) >= _entries->size())
        return nullptr;
    return &(*_entries)[std::size_t(row)];
}

void FilesModel::setUsable(bool usable) {
    if (usable == _usable)
        return;
    _usable = usable;
    // Flags have no signal of their own, so a data change over all rows makes the view ask again.
    // An empty model has no first or last index to name and is skipped.
    if (rowCount() > 0)
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, 0));
}

Qt::ItemFlags FilesModel::flags(const QModelIndex& index) const {
    // Without the enabled flag the view paints the row without State_Enabled, which is what the
    // delegate reads to fade it.
    if (!_usable || !index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

int FilesModel::rowCount(const QModelIndex& parent) const {
    // A list has rows only under the invalid root index; a row itself has no children.
    if (parent.isValid() || _entries == nullptr)
        return 0;
    return int(_entries->size());
}

QString FilesModel::detailText(const VantorFile& entry) {
    return entry.isFile() ? QString::number(entry.size()) + QStringLiteral(" B")
                          : QStringLiteral("Folder");
}

QVariant FilesModel::data(const QModelIndex& index, int role) const {
    const VantorFile* e = entry(index.row());
    if (e == nullptr)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return outside(e->name()).shown();
    case IsFileRole:
        return e->isFile();
    case DetailRole:
        return detailText(*e);
    default:
        // Unlisted roles give an invalid value, meaning "not given". FileRowItem::text() depends
        // on this when it asks for the accessible description and falls back on the detail.
        return {};
    }
}

// ---- FilesDelegate ----

QRect FilesDelegate::binRect(const QRect& row) {
    // Expects the row rectangle already inset by 2 pixels, as paint() and mouseReleaseEvent() pass
    // it. QRect::right() is the last pixel inside: a 300 by 52 row at (0, 2) has right 299, so the
    // bin starts at x 255 and y 2 + 8 = 10 and covers 255 to 290 across.
    return {row.right() - 44, row.top() + (row.height() - 36) / 2, 36, 36};
}

QSize FilesDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    // The same for all rows, which the view's setUniformItemSizes(true) counts on.
    return {200, kRowHeight};
}

void FilesDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const {
    // The painter is shared with the rows drawn after this one, so opacity, font and pen have to
    // be put back.
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    // Takes 2 pixels off top and bottom, so a 56 pixel row paints 52 and neighbouring highlights
    // stay 4 pixels apart. mouseReleaseEvent() repeats this inset and has to change with it.
    const QRect row = option.rect.adjusted(0, 2, 0, -2);
    const bool usable = option.state.testFlag(QStyle::State_Enabled);
    if (!usable)
        p->setOpacity(0.45);
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    // Unusable rows do not react to the mouse, so they get no hover fill.
    const bool hovered = usable && option.state.testFlag(QStyle::State_MouseOver);
    if (selected || hovered) {
        p->setPen(Qt::NoPen);
        p->setBrush(selected ? palette::withAlpha(palette::primary(), 0x2E) : palette::faintFill());
        p->drawRoundedRect(QRectF(row), 10, 10);
    }
    // The icons are rendered for the device's pixel ratio, so they stay sharp on scaled screens.
    const qreal dpr = p->device() ? p->device()->devicePixelRatioF() : 1.0;
    const bool isFile = index.data(FilesModel::IsFileRole).toBool();
    p->drawPixmap(row.left() + 14, row.top() + (row.height() - 22) / 2,
                  vantorIconPixmap(isFile ? QStringLiteral("file") : QStringLiteral("folder"),
                                   palette::secondary(), 22, dpr));
    const QRect bin = binRect(row);
    const int textLeft = row.left() + 50;
    // The text ends 8 pixels before the bin: in a row 300 wide starting at 0 that is 255 - 8 - 50
    // = 197. In a very narrow view the result would be negative, hence the floor of 0.
    const int textWidth = std::max(0, bin.left() - 8 - textLeft);
    const QFont nameFont = VantorTheme::uiFont(14, 500);
    const QFont detailFont = VantorTheme::uiFont(12);
    p->setFont(nameFont);
    p->setPen(palette::text());
    // Eliding in the middle keeps both the start of a long name and its extension readable.
    p->drawText(
        QRect(textLeft, row.top() + 8, textWidth, 20), Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetrics(nameFont).elidedText(index.data().toString(), Qt::ElideMiddle, textWidth));
    p->setFont(detailFont);
    p->setPen(palette::mutedText());
    p->drawText(QRect(textLeft, row.top() + 28, textWidth, 16), Qt::AlignLeft | Qt::AlignVCenter,
                index.data(FilesModel::DetailRole).toString());
    // Centres the 20 pixel icon in the 36 pixel square, with 8 on each side; the whole square
    // takes the click.
    p->drawPixmap(bin.left() + 8, bin.top() + 8,
                  vantorIconPixmap(QStringLiteral("delete"), palette::danger(), 20, dpr));
    p->restore();
}

// ---- what assistive technology reads ----

namespace {

// One string for both the offer in actionNames() and the comparison in doAction(), which have to
// match exactly.
const QString& deleteAction() {
    static const QString name = QStringLiteral("Delete");
    return name;
}

// One row of the listing: its name and detail as the model gives them to the painted row.
class FileRowItem : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    FileRowItem(FilesView* view, int row) : _view(view), _row(row) {}

    int row() const { return _row; }
    const FilesView* view() const { return _view; }

    bool isValid() const override { return index().isValid(); }
    // A row has no QObject, so Qt cannot find this interface through one; accessibleRow()
    // registers it by hand and keeps its id.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return _view ? _view->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override {
        return _view ? QAccessible::queryAccessibleInterface(_view.data()) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text kind) const override {
        const QModelIndex at = index();
        switch (kind) {
        case QAccessible::Name: {
            // A model may give a separate name for assistive technology; without one, the
            // displayed text is read out.
            const QString name = at.data(Qt::AccessibleTextRole).toString();
            return name.isEmpty() ? at.data(Qt::DisplayRole).toString() : name;
        }
        case QAccessible::Description: {
            const QString description = at.data(Qt::AccessibleDescriptionRole).toString();
            return description.isEmpty() ? at.data(FilesModel::DetailRole).toString() : description;
        }
        default:
            return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override {}

    QRect rect() const override {
        if (!_view)
            return {};
        const QRect local = _view->visualRect(index());
        // A row number that is no longer valid gives an empty rectangle, which must not be mapped
        // to a place on the screen.
        if (local.isEmpty())
            return {};
        // visualRect() is in viewport coordinates, while accessibility clients expect screen
        // coordinates.
        return {_view->viewport()->mapToGlobal(local.topLeft()), local.size()};
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override {
        QAccessible::State s;
        const QModelIndex at = index();
        // For a vanished view or row only `invalid` is set, as the checks below need both.
        if (!_view || !at.isValid()) {
            s.invalid = true;
            return s;
        }
        s.selectable = true;
        s.focusable = true;
        s.selected = _view->selectionModel() && _view->selectionModel()->isSelected(at);
        s.focused = _view->hasFocus() && _view->currentIndex() == at;
        s.disabled = !_view->rowsUsable();
        s.invisible = !_view->isVisible();
        // Scrolled-out rows remain children of the list and are merely marked. In an unscrolled
        // viewport 400 high, row 8 starts at 8 * 56 = 448 and counts as off screen.
        s.offscreen = !_view->viewport()->rect().intersects(_view->visualRect(at));
        return s;
    }

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ActionInterface)
            return static_cast<QAccessibleActionInterface*>(this);
        return nullptr;
    }

    QStringList actionNames() const override { return {pressAction(), deleteAction()}; }
    QString localizedActionDescription(const QString& action) const override {
        if (action == pressAction())
            return QStringLiteral("Opens the folder or the file");
        if (action == deleteAction())
            return QStringLiteral("Asks to delete it");
        return QAccessibleActionInterface::localizedActionDescription(action);
    }
    QStringList keyBindingsForAction(const QString& action) const override {
        if (action == pressAction())
            return {QStringLiteral("Return")};
        if (action == deleteAction())
            return {QStringLiteral("Delete")};
        return {};
    }
    void doAction(const QString& action) override {
        // Checked at the time of the call, since a client may hold this interface while the rows
        // become unusable.
        if (!_view || !_view->rowsUsable() || !isValid())
            return;
        // Opening a folder resets the rows, which deletes this interface: the work runs after
        // the call, on a row that a reset in between leaves invalid.
        const QPersistentModelIndex at(index());
        FilesView* view = _view.data();
        if (action == pressAction())
            a11y::later(view, [view, at] {
                // The persistent index follows its row through insertions and removals, so the
                // number is read when the work runs, not when it is queued.
                if (at.isValid())
                    Q_EMIT view->openRequested(at.row());
            });
        else if (action == deleteAction())
            a11y::later(view, [view, at] {
                if (at.isValid())
                    Q_EMIT view->deleteRequested({at.row()});
            });
    }

private:
    QModelIndex index() const {
        // The model returns an invalid index for a row past its end, so isValid() also turns false
        // when the list has become shorter.
        if (!_view || !_view->model())
            return {};
        return _view->model()->index(_row, 0);
    }

    // Becomes null when the view is destroyed; the null checks in this class depend on that.
    QPointer<FilesView> _view;
    int _row;
};

// The listing: a list whose children are its rows, nothing else.
class FilesAccessible : public QAccessibleWidget {
public:
    explicit FilesAccessible(FilesView* view) : QAccessibleWidget(view, QAccessible::List) {}

    QString text(QAccessible::Text kind) const override {
        // A name set on the widget wins; this is only the default.
        if (kind == QAccessible::Name && view()->accessibleName().isEmpty())
            return QStringLiteral("Files");
        return QAccessibleWidget::text(kind);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.multiSelectable = true;
        s.extSelectable = true;
        return s;
    }

    // QAccessibleWidget would count child widgets such as the viewport. The child methods below
    // replace its versions together, so that an index means a row in all of them.
    int childCount() const override { return view()->model() ? view()->model()->rowCount() : 0; }
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= childCount())
            return nullptr;
        return view()->accessibleRow(index);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        const auto* item = dynamic_cast<const FileRowItem*>(child);
        // Interfaces of another kind, rows of another listing and rows that no longer exist all
        // give -1.
        return item && item->view() == view() && item->isValid() ? item->row() : -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        // The point arrives in screen coordinates; outside the rows indexAt() finds nothing and
        // the result is null.
        const QModelIndex at = view()->indexAt(view()->viewport()->mapFromGlobal(QPoint(x, y)));
        return at.isValid() ? child(at.row()) : nullptr;
    }
    QAccessibleInterface* focusChild() const override {
        const QModelIndex current = view()->currentIndex();
        // The current row counts as focused only while the view itself has the keyboard focus.
        return view()->hasFocus() && current.isValid() ? child(current.row()) : nullptr;
    }

private:
    // The cast holds because the constructor accepts nothing but a FilesView.
    FilesView* view() const { return static_cast<FilesView*>(widget()); }
};

} // namespace

// ---- FilesView ----

FilesView::FilesView(QWidget* parent) : QListView(parent) {
    // The view does not take ownership of a delegate, so it is made a child to be deleted along
    // with it.
    setItemDelegate(new FilesDelegate(this));
    // Lets the view measure one row instead of all of them, which counts in large folders.
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DropOnly);
    viewport()->setAttribute(Qt::WA_Hover);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
}

FilesView::~FilesView() {
    // The rows' interfaces belong to no widget, so nothing else removes them.
    dropAccessibleRows();
}

void FilesView::setModel(QAbstractItemModel* model) {
    // Connections to the previous model have to go first, or its later changes would still drop
    // rows made for the new one.
    for (const QMetaObject::Connection& c : std::as_const(_modelWatch))
        disconnect(c);
    _modelWatch.clear();
    dropAccessibleRows();
    QListView::setModel(model);
    if (model == nullptr)
        return;
    // A row's interface knows its row by number; any change of the rows makes the numbers stale.
    const auto drop = [this] { dropAccessibleRows(); };
    _modelWatch = {
        connect(model, &QAbstractItemModel::modelReset, this, drop),
        connect(model, &QAbstractItemModel::layoutChanged, this, drop),
        connect(model, &QAbstractItemModel::rowsInserted, this, drop),
        connect(model, &QAbstractItemModel::rowsRemoved, this, drop),
        connect(model, &QAbstractItemModel::rowsMoved, this, drop),
    };
}

QAccessibleInterface* FilesView::makeAccessible() {
    return new FilesAccessible(this);
}

QAccessibleInterface* FilesView::accessibleRow(int row) {
    // A row not asked for yet gives id 0, under which Qt finds no interface, so a new one is made
    // below.
    if (QAccessibleInterface* kept = QAccessible::accessibleInterface(_accessibleRows.value(row)))
        return kept;
    auto* item = new FileRowItem(this, row);
    // Registering hands the object to Qt's accessibility cache. It is freed through its id in
    // dropAccessibleRows(), not with delete.
    _accessibleRows.insert(row, QAccessible::registerAccessibleInterface(item));
    return item;
}

void FilesView::dropAccessibleRows() {
    // The ids are the only hold on these objects, so they are released before the table is
    // cleared.
    for (const QAccessible::Id id : std::as_const(_accessibleRows))
        QAccessible::deleteAccessibleInterface(id);
    _accessibleRows.clear();
}

void FilesView::setRowsUsable(bool usable) {
    _usable = usable;
    // The rows paint faded through their flags; the view itself stays scrollable.
    if (auto* files = qobject_cast<FilesModel*>(model()))
        files->setUsable(usable);
    // clear() also drops the current row, so once the rows are usable again no key acts on a row
    // left over from before.
    if (!usable && selectionModel())
        selectionModel()->clear();
    viewport()->update();
}

bool FilesView::isFileRow(int row) const {
    return model() && model()->index(row, 0).data(FilesModel::IsFileRole).toBool();
}

QList<int> FilesView::selectedRows() const {
    QList<int> rows;
    if (!selectionModel())
        return rows;
    for (const QModelIndex& index : selectionModel()->selectedRows())
        rows.append(index.row());
    // The selection model does not promise row order: selecting row 5 and then row 2 must still
    // give 2, 5.
    std::sort(rows.begin(), rows.end());
    // Lets Delete work on the row the keyboard is at even when nothing is selected.
    if (rows.isEmpty() && currentIndex().isValid())
        rows.append(currentIndex().row());
    return rows;
}

void FilesView::mousePressEvent(QMouseEvent* event) {
    // The press is swallowed before the base class sees it, so the selection cannot change either.
    if (!_usable) {
        event->accept();
        return;
    }
    // Noted for mouseReleaseEvent(), which acts only if the button comes up over the same row.
    // Being persistent, the index turns invalid when the model is reset in between, and the
    // release then matches nothing.
    _pressed = indexAt(event->position().toPoint());
    _pressedPlain = event->button() == Qt::LeftButton &&
                    !(event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier));
    QListView::mousePressEvent(event);
}

void FilesView::mouseReleaseEvent(QMouseEvent* event) {
    // The base class finishes its own handling first, because a receiver of the signals below may
    // replace the rows.
    QListView::mouseReleaseEvent(event);
    if (!_usable || !_pressedPlain || event->button() != Qt::LeftButton)
        return;
    const QPoint at = event->position().toPoint();
    const QModelIndex index = indexAt(at);
    // Moving to another row or to empty space before letting go cancels the click.
    if (!index.isValid() || index != _pressed)
        return;
    // Cleared before the signal, so one press leads to at most one request. The second release of
    // a double click finds it cleared and emits nothing, as the double click handler does not set
    // it again.
    _pressedPlain = false;
    // Uses the inset from paint(). In row 0 of an unscrolled view with rows 300 wide the bin
    // covers y 10 to 45, so a click at (270, 20) deletes and one at (270, 5) opens.
    if (FilesDelegate::binRect(visualRect(index).adjusted(0, 2, 0, -2)).contains(at))
        Q_EMIT deleteRequested({index.row()});
    else
        Q_EMIT openRequested(index.row());
}

void FilesView::mouseDoubleClickEvent(QMouseEvent* event) {
    // The first click has opened the row already.
    event->accept();
}

void FilesView::keyPressEvent(QKeyEvent* event) {
    // With unusable rows, or when no row qualifies, the key goes on to the base class, so
    // scrolling keys still work.
    if (_usable) {
        const QModelIndex current = currentIndex();
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (current.isValid()) {
                Q_EMIT openRequested(current.row());
                return;
            }
            break;
        case Qt::Key_F2:
            if (current.isValid()) {
                Q_EMIT renameRequested(current.row());
                return;
            }
            break;
        case Qt::Key_Delete: {
            // Deleting takes all selected rows, while opening and renaming above act on the
            // current row alone.
            const QList<int> rows = selectedRows();
            if (!rows.isEmpty()) {
                Q_EMIT deleteRequested(rows);
                return;
            }
            break;
        }
        default:
            break;
        }
    }
    QListView::keyPressEvent(event);
}

void FilesView::contextMenuEvent(QContextMenuEvent* event) {
    if (!_usable)
        return;
    const QModelIndex index = indexAt(event->pos());
    if (!index.isValid())
        return;
    if (!selectionModel()->isSelected(index))
        selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
    setCurrentIndex(index);
    const QList<int> rows = selectedRows();
    const int row = index.row();
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("filesMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    if (rows.size() == 1) {
        menu->addAction(QStringLiteral("Open"), this, [this, row] { Q_EMIT openRequested(row); });
        // A folder gets no download entry.
        if (isFileRow(row))
            menu->addAction(QStringLiteral("Download…"), this,
                            [this, row] { Q_EMIT downloadRequested(row); });
        menu->addAction(QStringLiteral("Rename…"), this,
                        [this, row] { Q_EMIT renameRequested(row); })
            ->setShortcut(QKeySequence(Qt::Key_F2));
    }
    const QString deleteText = rows.size() == 1
                                   ? QStringLiteral("Delete")
                                   : QStringLiteral("Delete %1 items").arg(rows.size());
    // popup() returns at once and the choice comes later, so the actions hold their own copies of
    // the row numbers. The menu deletes itself on closing; outside it, keyPressEvent() handles F2
    // and Delete.
    menu->addAction(deleteText, this, [this, rows] { Q_EMIT deleteRequested(rows); })
        ->setShortcut(QKeySequence(Qt::Key_Delete));
    menu->popup(event->globalPos());
}

namespace {
// Keeps the URLs that name local files and skips the rest: a drag with one local file and one web
// address gives one path. An empty result means the drag is refused.
QStringList localPaths(const QMimeData* mime) {
    QStringList paths;
    if (mime == nullptr || !mime->hasUrls())
        return paths;
    for (const QUrl& url : mime->urls())
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    return paths;
}
} // namespace

void FilesView::dragEnterEvent(QDragEnterEvent* event) {
    if (!localPaths(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

// Moves are answered by the same test as the entry. The base class is left out of all three drop
// handlers, as it would ask the model whether it accepts the data.
void FilesView::dragMoveEvent(QDragMoveEvent* event) {
    if (!localPaths(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void FilesView::dropEvent(QDropEvent* event) {
    const QStringList paths = localPaths(event->mimeData());
    if (paths.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    Q_EMIT localDropped(paths);
}
