#pragma once

// The Files tab's listing: a model over the tab's sorted entries and a list view that paints each
// row itself (icon, name, size or "Folder", bin). Only rows in view are painted, and no widget
// exists per row, so a folder of 100,000 entries lists and scrolls like one of ten.

#include "app_export.h"
#include "core/models.h"
#include "ui/accessible.h"

#include <QAbstractListModel>
#include <QHash>
#include <QListView>
#include <QStyledItemDelegate>

#include <vector>

class VANTOR_APP_EXPORT FilesModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { IsFileRole = Qt::UserRole + 1, DetailRole };

    using QAbstractListModel::QAbstractListModel;
    // Shows `entries` (owned by the caller, who calls this again after changing them).
    void setEntries(const std::vector<VantorFile>* entries);
    const VantorFile* entry(int row) const;
    // Unusable rows are neither enabled nor selectable (they paint faded).
    void setUsable(bool usable);
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // A file's size as digits and " B"; "Folder" for a folder, whatever size it reports.
    static QString detailText(const VantorFile& entry);

private:
    const std::vector<VantorFile>* _entries = nullptr;
    bool _usable = true;
};

class VANTOR_APP_EXPORT FilesDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 56;
    using QStyledItemDelegate::QStyledItemDelegate;

    // The bin's square inside a row's rectangle.
    static QRect binRect(const QRect& row);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// A click on a row (without Ctrl or Shift) opens it, a click on its bin deletes it; Ctrl and
// Shift clicks select. Enter opens, F2 renames, Delete deletes the selection; the context menu
// offers the same. Local files and folders dropped on it are handed on.
// While the rows are not usable (another folder is loading) they are drawn faded and do nothing.
// Assistive technology reads it as a list whose items are the rows, named as shown; an item's
// "press" opens it as Enter does and its "Delete" asks to delete it.
class VANTOR_APP_EXPORT FilesView : public QListView, public a11y::Control {
    Q_OBJECT
public:
    explicit FilesView(QWidget* parent = nullptr);
    ~FilesView() override;

    void setRowsUsable(bool usable);
    bool rowsUsable() const { return _usable; }
    // Selected rows in order; the current row when nothing is selected.
    QList<int> selectedRows() const;

    void setModel(QAbstractItemModel* model) override;
    QAccessibleInterface* makeAccessible() override;
    // The interface of row `row`, made when assistive technology first asks for it and kept
    // until the rows change: a folder may hold 100,000 entries, so none exists up front.
    QAccessibleInterface* accessibleRow(int row);

Q_SIGNALS:
    void openRequested(int row);
    void deleteRequested(QList<int> rows);
    void renameRequested(int row);
    void downloadRequested(int row);
    void localDropped(QStringList paths);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    bool isFileRow(int row) const;
    void dropAccessibleRows();

    QPersistentModelIndex _pressed;
    bool _pressedPlain = false;
    bool _usable = true;
    QHash<int, QAccessible::Id> _accessibleRows;
    QList<QMetaObject::Connection> _modelWatch;
};
