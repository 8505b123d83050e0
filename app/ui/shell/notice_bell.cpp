/*
 * Shows a NoticeList in two places: a bell with an unread badge and a panel that lists the
 * notices. Both listen to the list's changed() signal, on which the bell refreshes its words and
 * badge and the panel rebuilds its rows. openBeside() places the panel and starts watching the
 * whole application for mouse presses; dismiss() undoes that and marks every notice read. A click
 * on a row dismisses the panel first and then emits opened() with the notice's id.
 */
#include "ui/shell/notice_bell.h"

#include "theme.h"
#include "ui/controls/focus_ring.h"
#include "ui/controls/icons.h"
#include "view_state/notice_list.h"

#include <QApplication>
#include <QBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>

#include <algorithm>

using namespace palette;

namespace {

QString unreadWords(int unread) {
    if (unread == 0)
        return QStringLiteral("Notices");
    return unread == 1 ? QStringLiteral("Notices, 1 unread")
                       : QStringLiteral("Notices, %1 unread").arg(unread);
}

// One notice in the list: its title, its text and its time; a dot while unread. Painted, so
// the title (which holds a server's name, escaped) is drawn as plain text only.
class NoticeRow : public QAbstractButton, public a11y::Control {
public:
    NoticeRow(const Notice& notice, QWidget* parent) : QAbstractButton(parent), _notice(notice) {
        setObjectName(QStringLiteral("noticeRow"));
        setProperty("noticeId", QVariant::fromValue(notice.id));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        setAttribute(Qt::WA_Hover);
        setAccessibleName(notice.title);
        setAccessibleDescription(notice.text);
        // The rows' layout gets the panel's width less its 1 px margin on either side, hence the
        // 2.
        setMinimumHeight(heightFor(NoticePanel::kWidth - 2));
    }
    QSize sizeHint() const override { return {NoticePanel::kWidth - 2, heightFor(width())}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override { return heightFor(w); }
    QAccessibleInterface* makeAccessible() override { return a11y::button(this); }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (!focus::activate(this, event))
            QAbstractButton::keyPressEvent(event);
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (underMouse() || isDown() || hasFocus())
            p.fillRect(rect(), faintFill());
        const QRect area = rect().adjusted(kLeft, kPad, -kPad, -kPad);
        if (!_notice.read) {
            p.setPen(Qt::NoPen);
            p.setBrush(primary());
            // Centred in the left margin at x = 22 / 2 = 11, and at y = 10 + 9 = 19, beside the
            // title line.
            p.drawEllipse(QPointF(kLeft / 2.0, kPad + 9), 4, 4);
        }
        const QColor accent = _notice.event == WatchNotice::Event::Crashed ? danger()
                              : _notice.event == WatchNotice::Event::Back  ? running()
                                                                           : transition();
        p.setPen(accent);
        p.setFont(VantorTheme::uiFont(13, 700));
        const QFontMetrics titleMetrics(p.font());
        const QString time = QLocale().toString(_notice.at.time(), QLocale::ShortFormat);
        // The time is drawn before the title because its width decides how much room the title
        // has; save() and restore() bring back the title's font and accent colour afterwards.
        p.save();
        p.setFont(VantorTheme::uiFont(11));
        p.setPen(mutedText());
        const int timeWidth = p.fontMetrics().horizontalAdvance(time);
        p.drawText(QRect(area.right() - timeWidth, area.top(), timeWidth, titleMetrics.height()),
                   Qt::AlignRight | Qt::AlignVCenter, time);
        p.restore();
        // Leaves 8 px between title and time; a title too long for the rest ends in an ellipsis.
        const QRect titleRect(area.left(), area.top(), area.width() - timeWidth - 8,
                              titleMetrics.height());
        p.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
                   titleMetrics.elidedText(_notice.title, Qt::ElideRight, titleRect.width()));
        p.setPen(palette::text());
        p.setFont(VantorTheme::uiFont(12));
        // The 3 px under the title and the margins of `area` must match heightFor(), or the text
        // is cut off or leaves a gap.
        p.drawText(area.adjusted(0, titleMetrics.height() + 3, 0, 0),
                   Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, _notice.text);
        if (hasFocus())
            focus::drawRing(p, QRectF(rect()).adjusted(2, 2, -2, -2), 8);
    }

private:
    static constexpr int kLeft = 22, kPad = 10;
    // Measures the text at the width paintEvent() wraps it to: a row 300 wide leaves 300 - 22 - 10
    // = 268. The floor of 80 keeps a row that has no real width yet from wrapping into a very tall
    // column. With a title 17 high and a text 30 high the result is 10 + 17 + 3 + 30 + 10 = 70.
    int heightFor(int w) const {
        const QFontMetrics title(VantorTheme::uiFont(13, 700));
        const QFontMetrics body(VantorTheme::uiFont(12));
        const QRect box = body.boundingRect(QRect(0, 0, std::max(80, w - kLeft - kPad), 1000),
                                            Qt::TextWordWrap, _notice.text);
        return kPad + title.height() + 3 + box.height() + kPad;
    }
    // A copy, so the row can still paint itself after the list has changed.
    Notice _notice;
};

} // namespace

// ---------------------------------------------------------------------------------------------

NoticeBell::NoticeBell(NoticeList& list, QWidget* parent) : QAbstractButton(parent), _list(&list) {
    setObjectName(QStringLiteral("noticeBell"));
    setFixedSize(40, 40);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
    connect(&list, &NoticeList::changed, this, &NoticeBell::sync);
    // Sets the words and the property for notices that were there before the bell.
    sync();
}

int NoticeBell::unread() const {
    return _list ? _list->unread() : 0;
}

void NoticeBell::sync() {
    const QString words = unreadWords(unread());
    setProperty("unread", unread());
    setToolTip(words);
    setAccessibleName(words);
    // Announced after the new name is set, so that whoever asks for the name in response gets the
    // new one.
    a11y::nameChanged(this);
    update();
}

QSize NoticeBell::sizeHint() const {
    return {40, 40};
}

QAccessibleInterface* NoticeBell::makeAccessible() {
    return a11y::button(this);
}

void NoticeBell::keyPressEvent(QKeyEvent* event) {
    if (!focus::activate(this, event))
        QAbstractButton::keyPressEvent(event);
}

void NoticeBell::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (underMouse() || isDown() || hasFocus()) {
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(mutedText(), isDown() ? 0x26 : 0x14));
        p.drawEllipse(QRectF(rect()));
    }
    const int size = 20;
    p.drawPixmap((width() - size) / 2, (height() - size) / 2,
                 vantorIconPixmap(QStringLiteral("bell"),
                                  unread() > 0 ? palette::text() : mutedText(), size,
                                  devicePixelRatioF()));
    if (const int n = unread(); n > 0) {
        const QString count = n > 9 ? QStringLiteral("9+") : QString::number(n);
        p.setFont(VantorTheme::uiFont(10, 700));
        // A badge is at least as wide as it is high: a digit 6 wide needs 14 and gets 16, a circle
        // with the radius of 8. "9+" at 12 wide gets 20 and becomes a pill. It grows to the left,
        // as its right edge stays 2 px from the bell's.
        const int w = std::max(16, p.fontMetrics().horizontalAdvance(count) + 8);
        const QRectF badge(width() - w - 2, 3, w, 16);
        p.setPen(Qt::NoPen);
        p.setBrush(danger());
        p.drawRoundedRect(badge, 8, 8);
        p.setPen(white());
        p.drawText(badge, Qt::AlignCenter, count);
    }
    if (hasFocus())
        focus::drawRing(p, rect(), width() / 2.0);
}

// ---------------------------------------------------------------------------------------------

NoticePanel::NoticePanel(NoticeList& list, QWidget* parent) : QWidget(parent), _list(&list) {
    setObjectName(QStringLiteral("noticePanel"));
    setFixedWidth(kWidth);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(1, 12, 1, 8);
    col->setSpacing(6);
    auto* header = new QLabel(QStringLiteral("Notices"), this);
    header->setFont(VantorTheme::uiFont(14, 700));
    header->setStyleSheet(QStringLiteral("color: %1; padding-left: 16px;").arg(text().name()));
    col->addWidget(header);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Transparent, so the rounded surface painted by the panel shows behind the rows.
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget "
                                         "{ background: transparent; }"));
    _body = new QWidget;
    _rows = new QVBoxLayout(_body);
    _rows->setContentsMargins(0, 0, 0, 0);
    _rows->setSpacing(0);
    // The scroll area takes ownership of _body, which is why it was created without a parent.
    scroll->setWidget(_body);
    col->addWidget(scroll, 1);
    connect(&list, &NoticeList::changed, this, &NoticePanel::rebuild);
    // Without an explicit hide() the panel would appear together with its parent.
    hide();
    if (parent)
        parent->installEventFilter(this);
}

QAccessibleInterface* NoticePanel::makeAccessible() {
    return a11y::text(this, QAccessible::Dialog, [] { return QStringLiteral("Notices"); });
}

void NoticePanel::rebuild() {
    while (QLayoutItem* item = _rows->takeAt(0)) {
        if (QWidget* w = item->widget())
            w->deleteLater();
        // takeAt() hands the item over to the caller, and deleting it does not delete its widget.
        // The stretch at the end is an item without a widget.
        delete item;
    }
    if (!_list)
        return;
    if (_list->notices().empty()) {
        auto* none = new QLabel(QStringLiteral("No notices yet. Watched servers that crash, go "
                                               "offline or run short of memory are told here."),
                                _body);
        none->setObjectName(QStringLiteral("noticesEmpty"));
        none->setWordWrap(true);
        none->setFont(VantorTheme::uiFont(12));
        none->setStyleSheet(
            QStringLiteral("color: %1; padding: 8px 16px 12px 16px;").arg(mutedText().name()));
        _rows->addWidget(none);
    }
    for (const Notice& n : _list->notices()) {
        auto* row = new NoticeRow(n, _body);
        // Taken by value, since `n` refers into the list and may be gone when the row is clicked.
        const quint64 id = n.id;
        connect(row, &QAbstractButton::clicked, this, [this, id] {
            // Closed before the signal, so receivers find the panel hidden and the notices marked
            // read.
            dismiss();
            Q_EMIT opened(id);
        });
        _rows->addWidget(row);
    }
    // Takes up the spare height, so that a few rows stay together at the top.
    _rows->addStretch(1);
}

void NoticePanel::openBeside(QWidget* anchor, bool below) {
    QWidget* area = parentWidget();
    if (!area || !anchor)
        return;
    // Must come before the height is worked out, which is taken from the rows' container.
    rebuild();
    // Below the bar's bell, or beside the rail's with its foot level with the bell's.
    const QRect bell(anchor->mapTo(area, QPoint(0, 0)), anchor->size());
    // Keeps 8 px to both sides of the parent. The inner max() serves a parent too narrow for that:
    // the upper bound would drop below 8, which std::clamp() does not allow, so the panel then
    // starts at 8.
    const int x = std::clamp(below ? bell.right() - kWidth : bell.right() + 12, 8,
                             std::max(8, area->width() - kWidth - 8));
    const int top = below ? bell.bottom() + 8 : 8;
    const int wanted = _body->sizeHint().height() + 12 + 30 + 14;
    // As high as the rows need, but ending 8 px above the parent's foot and never under 120. With
    // rows of 200, `wanted` is 256; below a bell ending at 52, `top` is 60 and a parent 700 high
    // allows 632, so the height is 256. Beside a bell whose bottom is 650, the same panel starts
    // at 650 - 256 = 394.
    const int h = std::max(120, std::min(wanted, area->height() - top - 8));
    const int y = below ? top : std::max(8, bell.bottom() - h);
    setGeometry(x, y, kWidth, h);
    _anchor = anchor;
    // Presses on other widgets do not reach the panel by themselves; a filter on the application
    // sees them all.
    qApp->installEventFilter(this);
    show();
    raise();
    // Keys go to the widget with the focus, so Escape works straight after opening.
    setFocus(Qt::PopupFocusReason);
}

void NoticePanel::dismiss() {
    // The parent's resizes lead here even while the panel is closed. Without this return they
    // would mark notices read that nobody has seen.
    if (isHidden())
        return;
    hide();
    qApp->removeEventFilter(this);
    if (_list)
        _list->markAllRead();
}

void NoticePanel::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        dismiss();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool NoticePanel::eventFilter(QObject* watched, QEvent* event) {
    // A press anywhere else closes the list, as a menu closes; the bell's own click toggles it.
    if (event->type() == QEvent::MouseButtonPress && isVisible()) {
        auto* w = qobject_cast<QWidget*>(watched);
        // The anchor is left out because the press would close the panel and the click that
        // follows would find it closed and open it again. A watched object that is not a widget,
        // such as a native window, gives a null `w` and is passed over.
        if (w && w != this && !isAncestorOf(w) && w != _anchor)
            dismiss();
    }
    // The geometry was worked out once from the parent's old size and is not kept up to date.
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        dismiss();
    // The event is not consumed: a press that closes the panel still reaches the widget under the
    // pointer.
    return QWidget::eventFilter(watched, event);
}

void NoticePanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    p.fillPath(path, surface());
    p.setPen(hairline());
    p.drawPath(path);
}
