#pragma once

#include "app_export.h"
#include "core/text.h"
#include "core/transfer_list.h"
#include "ui/accessible.h"

#include <QString>
#include <QWidget>

class IconBtn;

// TransferRow: one file on its way up or down. The name at the left, what has moved ("3.1 MB of
// 200 MB", "Waiting", "Done", or a failure in the danger colour) at the right, a thin bar under
// them, and a cross that asks to cancel (or, once the transfer has ended, to dismiss the row).
// The row only shows: whoever runs the transfer feeds it and answers cancelRequested().
// Object names: the cross is "transferCancel".
class VANTOR_APP_EXPORT TransferRow : public QWidget, public a11y::Control {
    Q_OBJECT
public:
    using Phase = TransferList::Phase;

    // `name` is a file's name from the server or the disk: shown escaped.
    explicit TransferRow(const OutsideText& name, QWidget* parent = nullptr);

    // Bytes moved and the file's size (-1 when not known yet); the phase becomes Running.
    void setProgress(qint64 done, qint64 total);
    void setDone();
    void setFailed(QString message);
    void setCancelled();

    // The name as shown: escaped.
    const QString& name() const { return _name; }
    Phase phase() const { return _phase; }
    // The text at the right, as shown.
    QString statusText() const;

    // "1.5 MB": bytes in B, KB, MB or GB (1024-based), one decimal above bytes.
    static QString sizeText(qint64 bytes);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    QAccessibleInterface* makeAccessible() override;

Q_SIGNALS:
    void cancelRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QString _name;
    QString _failure;
    qint64 _done = 0;
    qint64 _total = -1;
    Phase _phase = Phase::Waiting;
    IconBtn* _cancel;
};
