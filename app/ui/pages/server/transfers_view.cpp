/*
 * Mirrors a TransferList as a column of rows keyed by transfer id. The constructor builds rows for
 * what the list already holds, and from then on the list's signals add, refresh and drop them.
 * State flows one way: a row's cross only asks the list to cancel, and the row changes when the
 * list reports back.
 */
#include "ui/pages/server/transfers_view.h"

#include "core/task.h"
#include "ui/controls/transfer_row.h"
#include "ui/dialogs/file_choice.h"

#include <QVBoxLayout>

TransfersView::TransfersView(TransferList& list, QWidget* parent) : QWidget(parent), _list(&list) {
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(6);
    // Transfers outlive this view, so some may be running or finished already; addRow() ends with
    // showItem() to bring such a row up to date.
    for (const TransferList::Item& item : list.items())
        addRow(item.id);
    connect(&list, &TransferList::added, this, &TransfersView::addRow);
    connect(&list, &TransferList::changed, this, &TransfersView::showItem);
    connect(&list, &TransferList::removed, this, &TransfersView::dropRow);
    setVisible(!_rows.empty());
}

QList<TransferRow*> TransfersView::rows() const {
    // Children are kept in the order they were created, which is the order addRow() puts them in
    // the column.
    return findChildren<TransferRow*>(Qt::FindDirectChildrenOnly);
}

void TransfersView::addRow(int id) {
    const TransferList::Item* item = _list->item(id);
    if (item == nullptr)
        return;
    auto* row = new TransferRow(outside(item->name), this);
    connect(row, &TransferRow::cancelRequested, this, [this, id] {
        if (_list)
            _list->cancel(id);
    });
    _rows[id] = row;
    _column->addWidget(row);
    showItem(id);
    show();
}

void TransfersView::showItem(int id) {
    const auto it = _rows.find(id);
    const TransferList::Item* item = _list->item(id);
    if (it == _rows.end() || item == nullptr)
        return;
    TransferRow* row = it->second;
    using Phase = TransferList::Phase;
    if (item->phase == Phase::Waiting)
        return; // as a row starts
    // An ended row keeps the bar where the bytes stopped.
    row->setProgress(item->done, item->total);
    // An item in none of these three phases gets its progress and nothing more.
    if (item->phase == Phase::Done)
        row->setDone();
    else if (item->phase == Phase::Failed)
        row->setFailed(item->failure);
    else if (item->phase == Phase::Cancelled)
        row->setCancelled();
}

void TransfersView::dropRow(int id) {
    const auto it = _rows.find(id);
    if (it == _rows.end())
        return;
    TransferRow* row = it->second;
    // Forgotten before the widget goes, so a later change for this id finds no row.
    _rows.erase(it);
    _column->removeWidget(row);
    row->hide();
    // Out of rows() at once; deleted later, as its own cross may be what removed it.
    row->setParent(nullptr);
    row->deleteLater();
    setVisible(!_rows.empty());
}

namespace {

QCoro::Task<> chooseAndDownload(QWidget* owner, QPointer<TransferList> list, QString suggested,
                                TransferList::SignedUrl signedUrl) {
    // The tab or the list can be destroyed while the dialog is open. Both pointers then turn null
    // and are checked before use.
    QPointer<QWidget> self(owner);
    const std::optional<QString> target = co_await dialogs::chooseSavePath(owner, suggested);
    if (!self || !list || !target)
        co_return;
    list->download(*target, std::move(signedUrl));
}

} // namespace

void downloadTo(QWidget* owner, TransferList& list, QString suggested,
                TransferList::SignedUrl signedUrl) {
    runTask(owner, chooseAndDownload(owner, &list, std::move(suggested), std::move(signedUrl)));
}
