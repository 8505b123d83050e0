/*
 * Shows one transfer as a painted card with a name, a status text and a bar. The setters record
 * the phase and the byte counts and ask for a repaint; statusText() turns these into words for
 * both the painting and the accessible description. The cross is a child button whose clicks leave
 * as cancelRequested() in whatever phase the row is, so the receiver needs phase() to tell a
 * cancel from a dismissal.
 */
#include "ui/controls/transfer_row.h"

#include "theme.h"
#include "ui/controls/icon_btn.h"
#include "ui/paint.h"

#include <QPainter>

namespace {
constexpr int kHeight = 52;
constexpr int kButton = 40;
} // namespace

TransferRow::TransferRow(const OutsideText& name, QWidget* parent)
    : QWidget(parent),
      _name(name.shown()),
      _cancel(new IconBtn(QStringLiteral("close"), palette::mutedText(), QStringLiteral("Cancel"),
                          this)) {
    _cancel->setObjectName(QStringLiteral("transferCancel"));
    connect(_cancel, &QAbstractButton::clicked, this, &TransferRow::cancelRequested);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(_name);
}

QSize TransferRow::sizeHint() const {
    return {420, kHeight};
}

QSize TransferRow::minimumSizeHint() const {
    return {160, kHeight};
}

QString TransferRow::sizeText(qint64 bytes) {
    if (bytes < 1024)
        return QString::number(bytes) + QStringLiteral(" B");
    static const char* const units[] = {"KB", "MB", "GB", "TB"};
    double value = double(bytes) / 1024.0;
    int unit = 0;
    // The first division has already made KB, and each further one moves up a unit: 1572864 bytes
    // start as 1536 KB and end as "1.5 MB". The limit of 3 keeps the index inside the table, so
    // larger sizes stay in TB.
    while (value >= 1024.0 && unit < 3) {
        value /= 1024.0;
        ++unit;
    }
    return QString::number(value, 'f', 1) + QLatin1Char(' ') + QLatin1String(units[unit]);
}

QString TransferRow::statusText() const {
    switch (_phase) {
    case Phase::Waiting:
        return QStringLiteral("Waiting");
    case Phase::Running:
        // A negative total means the size is unknown, and the moved bytes stand alone; an empty
        // file has a total of 0 and reads "0 B of 0 B".
        return _total >= 0 ? sizeText(_done) + QStringLiteral(" of ") + sizeText(_total)
                           : sizeText(_done);
    case Phase::Done:
        return QStringLiteral("Done");
    case Phase::Failed:
        return _failure;
    case Phase::Cancelled:
        return QStringLiteral("Cancelled");
    }
    return {};
}

void TransferRow::setProgress(qint64 done, qint64 total) {
    _done = done;
    _total = total;
    // Set whatever the phase was before, so progress must not be fed in after the transfer has
    // ended.
    _phase = Phase::Running;
    update();
}

void TransferRow::setDone() {
    _phase = Phase::Done;
    // The last progress report may have fallen short of the size; with a known size the count is
    // brought up to it.
    if (_total >= 0)
        _done = _total;
    _cancel->setToolTip(QStringLiteral("Dismiss"));
    update();
}

void TransferRow::setFailed(QString message) {
    _phase = Phase::Failed;
    _failure = std::move(message);
    // The painted status can be cut short, so the tooltip carries the whole message.
    setToolTip(_failure);
    _cancel->setToolTip(QStringLiteral("Dismiss"));
    update();
}

void TransferRow::setCancelled() {
    _phase = Phase::Cancelled;
    _cancel->setToolTip(QStringLiteral("Dismiss"));
    update();
}

void TransferRow::resizeEvent(QResizeEvent*) {
    // Against the right edge and centred in height: in a row of 420 by 52 the cross goes to x 380,
    // y 6.
    _cancel->move(width() - kButton, (height() - kButton) / 2);
}

void TransferRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(palette::hairline(), 1.0));
    p.setBrush(palette::faintFill());
    p.drawRoundedRect(card, 10, 10);

    const int left = 14;
    // Text and bar end 4 px before the cross: at a width of 420 that is 376, which leaves 362 px
    // from the left inset.
    const int right = width() - kButton - 4;
    const QFont nameFont = VantorTheme::uiFont(13, 500);
    const QFont statusFont = VantorTheme::uiFont(12);
    const QString status = statusText();
    // The status keeps its room (half the row, more for a failure's words); the name is elided
    // into the rest.
    const QFontMetrics statusMetrics(statusFont);
    // Of those 362 px a status gets at most 181, a failure's message 253.
    const int tenths = _phase == Phase::Failed ? 7 : 5;
    // A pixel to spare: the advance is rounded, and eliding to exactly it can cut the last word.
    const int statusWidth =
        std::min(statusMetrics.horizontalAdvance(status) + 2, (right - left) * tenths / 10);
    const QRect statusRect(right - statusWidth, 8, statusWidth, 20);
    // Keeps 12 px between name and status; in a very narrow row the width stops at 0 instead of
    // going negative.
    const QRect nameRect(left, 8, std::max(0, statusRect.left() - 12 - left), 20);

    p.setFont(nameFont);
    p.setPen(palette::text());
    p.drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(nameFont).elidedText(_name, Qt::ElideMiddle, nameRect.width()));
    p.setFont(statusFont);
    p.setPen(_phase == Phase::Failed ? palette::danger() : palette::mutedText());
    p.drawText(statusRect, Qt::AlignRight | Qt::AlignVCenter,
               statusMetrics.elidedText(status, Qt::ElideRight, statusRect.width()));

    const QRectF bar(left, 34, right - left, 4);
    p.setPen(Qt::NoPen);
    p.setBrush(palette::track());
    p.drawRoundedRect(bar, 2, 2);
    // An unknown or zero total leaves the share at 0 and avoids a division by zero. 50 of 200
    // bytes give 0.25, and the clamp holds the bar inside its track when more bytes than the
    // stated size arrive. A failed or cancelled row keeps the share it had reached.
    qreal share = 0;
    if (_phase == Phase::Done)
        share = 1;
    else if (_total > 0)
        share = std::clamp(qreal(_done) / qreal(_total), qreal(0), qreal(1));
    if (share > 0) {
        p.setBrush(_phase == Phase::Failed ? palette::danger() : palette::primary());
        p.drawRoundedRect(QRectF(bar.left(), bar.top(), bar.width() * share, bar.height()), 2, 2);
    }
}

// Named after its file (the accessible name set at construction); what has moved is the
// description.
QAccessibleInterface* TransferRow::makeAccessible() {
    return a11y::text(
        this, QAccessible::ListItem, [] { return QString(); }, [this] { return statusText(); });
}
