/*
 * Draws the groups of a HomeStore as clickable entries that also take dropped servers.
 * GroupRail::refresh builds one GroupEntry per group and runs again on arrangementChanged, so an
 * entry holds only a snapshot of name, count and fold state. Clicks and drops do not alter that
 * snapshot: they go to the store, and its signal leads to new entries. The card grid uses
 * GroupEntry for its section headings as well, with drops turned off.
 */
#include "ui/pages/home/group_rail.h"

#include "core/task.h"
#include "theme.h"
#include "ui/controls/focus_ring.h"
#include "ui/controls/labels.h"
#include "ui/controls/link_button.h"
#include "ui/dialogs/prompt.h"
#include "view_state/home_store.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

using namespace palette;

namespace home_detail {

GroupEntry::GroupEntry(QString name, int count, bool collapsed, QWidget* parent)
    : QAbstractButton(parent), _name(std::move(name)), _count(count), _collapsed(collapsed) {
    // The parameter has been moved from by now, so the body reads _name.
    setObjectName(QStringLiteral("railGroup:") + _name);
    setProperty("collapsed", _collapsed);
    setAcceptDrops(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setToolTip(_name);
    setAccessibleName(_name);
    setAccessibleDescription(QString::number(_count) + (_count == 1 ? QStringLiteral(" server")
                                                                    : QStringLiteral(" servers")));
}

QSize GroupEntry::sizeHint() const {
    return {120, 32};
}

void GroupEntry::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (_dropping || underMouse()) {
        QPainterPath path;
        // The half-pixel inset keeps the outline's centre line inside the widget; on the edge
        // itself, half of the pen's width would be clipped.
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
        p.fillPath(path, faintFill());
        if (_dropping) {
            p.setPen(QPen(primary(), 1.5));
            p.drawPath(path);
        }
    }
    const QFont font = VantorTheme::uiFont(13, 500);
    const QFontMetrics fm(font);
    p.setFont(font);
    p.setPen(mutedText());
    // A chevron: right when folded, down when open.
    const QRect chevron(8, 0, 12, height());
    p.drawText(chevron, Qt::AlignCenter,
               _collapsed ? QStringLiteral("\u25B8") : QStringLiteral("\u25BE"));
    const QString count = QString::number(_count);
    const int countWidth = fm.horizontalAdvance(count);
    p.drawText(QRect(width() - 10 - countWidth, 0, countWidth, height()), Qt::AlignVCenter, count);
    const int left = chevron.right() + 8;
    // The count is measured first and the name gets what is left: at a width of 200 with a count 8
    // wide, left is 27 and room is 200 - 27 - 8 - 18 = 147, so the name ends 8 short of the count.
    const int room = width() - left - countWidth - 18;
    p.setPen(palette::text());
    p.drawText(QRect(left, 0, room, height()), Qt::AlignVCenter | Qt::AlignLeft,
               fm.elidedText(_name, Qt::ElideRight, room));
    if (hasFocus())
        focus::drawRing(p, rect(), 10);
}

void GroupEntry::keyPressEvent(QKeyEvent* event) {
    if (!focus::activate(this, event))
        QAbstractButton::keyPressEvent(event);
}

void GroupEntry::dragEnterEvent(QDragEnterEvent* event) {
    // Drags of other kinds stay unaccepted, so Qt delivers no drop for them and no outline
    // appears.
    if (!event->mimeData()->hasFormat(QString::fromLatin1(kServerMime)))
        return;
    event->acceptProposedAction();
    _dropping = true;
    update();
}

void GroupEntry::dragLeaveEvent(QDragLeaveEvent*) {
    _dropping = false;
    update();
}

void GroupEntry::dropEvent(QDropEvent* event) {
    // Qt sends no leave event after a drop, so the outline is cleared here.
    _dropping = false;
    update();
    const QByteArray id = event->mimeData()->data(QString::fromLatin1(kServerMime));
    if (id.isEmpty())
        return;
    event->acceptProposedAction();
    Q_EMIT serverDropped(QString::fromUtf8(id));
}

GroupRail::GroupRail(HomeStore& store, QWidget* parent) : QWidget(parent), _store(store) {
    setObjectName(QStringLiteral("groupRail"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(4);
    col->addWidget(vantorLabel(QStringLiteral("GROUPS"), VantorTheme::uiFont(11, 700, 0.8),
                               mutedText(), this));
    _entries = new QVBoxLayout;
    _entries->setContentsMargins(0, 0, 0, 0);
    _entries->setSpacing(2);
    col->addLayout(_entries);
    auto* add = new LinkButton(QStringLiteral("+ New group"), secondary(), this);
    add->setObjectName(QStringLiteral("railNewGroup"));
    add->setHorizontalPadding(0);
    connect(add, &QAbstractButton::clicked, this, [this] {
        runTask(this, dialogs::_prompt(this, QStringLiteral("Group name")),
                [this](std::optional<QString> name) {
                    if (name)
                        _store.addGroup(*name);
                });
    });
    col->addWidget(add, 0, Qt::AlignLeft);
    connect(&_store, &HomeStore::arrangementChanged, this, &GroupRail::refresh);
    refresh();
}

void GroupRail::refresh() {
    // takeAt hands over the layout item but does not delete its widget, so both are disposed of
    // here. The widget waits for the event loop, because a refresh can come while an entry's own
    // click is still being handled.
    while (QLayoutItem* item = _entries->takeAt(0)) {
        if (QWidget* w = item->widget())
            w->deleteLater();
        delete item;
    }
    for (const HomeStore::Group& g : _store.groups()) {
        auto* entry = new GroupEntry(g.name, int(g.servers.size()), g.collapsed, this);
        const QString name = g.name;
        connect(entry, &QAbstractButton::clicked, this, [this, name] {
            // The group is looked up again so that the click flips the state it has now, not the
            // one at build time; a group that is gone is left alone. The return matters, since
            // setCollapsed may change the list being walked.
            for (const HomeStore::Group& now : _store.groups())
                if (now.name == name) {
                    _store.setCollapsed(name, !now.collapsed);
                    return;
                }
        });
        connect(entry, &GroupEntry::serverDropped, this,
                [this, name](const QString& id) { _store.moveToGroup(id, name); });
        _entries->addWidget(entry);
    }
    // New entries join the focus chain after "New group", which is drawn below them.
    focus::orderByLayout(parentWidget() && parentWidget()->layout() ? parentWidget() : this);
}

QAccessibleInterface* GroupEntry::makeAccessible() {
    return a11y::button(this);
}

QAccessibleInterface* GroupRail::makeAccessible() {
    return a11y::text(this, QAccessible::List, [] { return QStringLiteral("Groups"); });
}

} // namespace home_detail
