#pragma once

// The workspace's transfers as rows (TransferRow), in the list's order, with each row's cross
// answered by the list. Hidden while the list is empty. Files and Backups each show one, over
// the same list.
//
// downloadTo() is how a screen downloads: the system's save dialog, then the list takes over.

#include "app_export.h"
#include "core/transfer_list.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <map>

class QVBoxLayout;
class TransferRow;

class VANTOR_APP_EXPORT TransfersView : public QWidget {
    Q_OBJECT
public:
    explicit TransfersView(TransferList& list, QWidget* parent = nullptr);

    // The rows shown, top to bottom.
    QList<TransferRow*> rows() const;

private:
    void addRow(int id);
    void showItem(int id);
    void dropRow(int id);

    QPointer<TransferList> _list;
    QVBoxLayout* _column = nullptr;
    std::map<int, TransferRow*> _rows;
};

// Asks where to save (`suggested` offered); once a place is chosen the list fetches the address
// and streams the file there. Nothing happens when the dialog is cancelled or `owner` has gone.
VANTOR_APP_EXPORT void downloadTo(QWidget* owner, TransferList& list, QString suggested,
                                  TransferList::SignedUrl signedUrl);
