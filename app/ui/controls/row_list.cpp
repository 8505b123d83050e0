/*
 * Builds a scrolling column of cards and describes each card to assistive technology. A row sets
 * its title and detail in two labels beside a box for trailing widgets, and its accessible item
 * reads the same two texts back through title() and detail(). The list keeps its own record of the
 * row pointers, so that setRows can retire the old widgets before it inserts the new ones.
 */
#include "ui/controls/row_list.h"

#include "theme.h"
#include "ui/controls/elided_label.h"
#include "ui/controls/retire.h"

#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

// A row is an item of its list, named by its title and described by the line under it, as both
// are shown. A row that takes clicks can be pressed; its buttons are its children, each with its
// own action.
class RowItem : public QAccessibleWidget {
public:
    explicit RowItem(ListRow* row) : QAccessibleWidget(row, QAccessible::ListItem) {}

    QString text(QAccessible::Text kind) const override {
        // A name or description set on the widget itself wins; the shown texts stand in only while
        // those are empty.
        if (kind == QAccessible::Name && row()->accessibleName().isEmpty())
            return row()->title();
        if (kind == QAccessible::Description && row()->accessibleDescription().isEmpty())
            return row()->detail();
        return QAccessibleWidget::text(kind);
    }

    QStringList actionNames() const override {
        QStringList names = QAccessibleWidget::actionNames();
        if (row()->isTappable())
            names.prepend(pressAction());
        return names;
    }
    // The tooltip says what a click does ("Copy the password").
    QString localizedActionDescription(const QString& action) const override {
        if (action == pressAction() && !row()->toolTip().isEmpty())
            return row()->toolTip();
        return QAccessibleWidget::localizedActionDescription(action);
    }
    void doAction(const QString& action) override {
        if (action != pressAction()) {
            QAccessibleWidget::doAction(action);
            return;
        }
        // Tested again here because a client may ask for an action by name without reading
        // actionNames(), which lists the press for a disabled row too.
        if (row()->isTappable() && row()->isEnabled())
            a11y::later(row(), [r = row()] { Q_EMIT r->tapped(); });
    }

private:
    // The constructor takes nothing but a ListRow, so the cast down from widget() holds while the
    // row lives.
    ListRow* row() const { return static_cast<ListRow*>(widget()); }
};

} // namespace

ListRow::ListRow(const OutsideText& title, QString detail, QColor detailColor, QWidget* parent)
    : GlassCard(new QWidget, QMargins(18, 12, 10, 12), parent),
      _detailColor(std::move(detailColor)) {
    auto* line = new QHBoxLayout(child());
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(3);
    _title = new ElidedLabel(title, VantorTheme::uiFont(15, 600), palette::text());
    _title->setObjectName(QStringLiteral("rowTitle"));
    texts->addWidget(_title);
    _detail = new ElidedLabel(std::move(detail), VantorTheme::uiFont(12), _detailColor);
    _detail->setObjectName(QStringLiteral("rowDetail"));
    texts->addWidget(_detail);
    // Stretch 1 gives the texts the spare width, which keeps the trailing widgets at the right
    // end.
    line->addLayout(texts, 1);
    _trailing = new QHBoxLayout;
    _trailing->setContentsMargins(0, 0, 0, 0);
    _trailing->setSpacing(4);
    line->addLayout(_trailing);
}

void ListRow::addTrailing(QWidget* widget) {
    _trailing->addWidget(widget, 0, Qt::AlignVCenter);
}

QString ListRow::title() const {
    return _title->text();
}

QString ListRow::detail() const {
    return _detail->text();
}

QAccessibleInterface* ListRow::makeAccessible() {
    return new RowItem(this);
}

RowList::RowList(QWidget* parent) : QScrollArea(parent), _content(new QWidget) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    _content->setAutoFillBackground(false);
    _column = new QVBoxLayout(_content);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(10);
    // Takes up the spare height, so that a few rows stay together at the top instead of spreading
    // out.
    _column->addStretch(1);
    setWidget(_content);
}

void RowList::setRows(const QList<QWidget*>& rows) {
    // Losing its parent in retire() also takes a row out of the layout, which leaves the stretch
    // alone there. Index i then puts row i above it: three rows take 0, 1 and 2, and the stretch
    // ends up at 3. Pass new widgets only, as one kept from the old list would still be deleted
    // later.
    for (QWidget* row : std::as_const(_rows))
        retire(row); // also from inside a click on one of the rows' own buttons
    _rows = rows;
    for (qsizetype i = 0; i < _rows.size(); ++i)
        _column->insertWidget(int(i), _rows[i]);
}
