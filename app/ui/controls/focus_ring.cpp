/*
 * Draws the shared focus ring, turns Enter into a click, and derives the Tab order from layouts.
 * For the order, a depth-first walk of a container's layouts gathers the Tab-focusable widgets,
 * and each is then chained after the one before it.
 */
#include "ui/controls/focus_ring.h"

#include "theme.h"
#include "ui/paint.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QLayout>
#include <QPainter>
#include <QWidget>

#include <algorithm>

namespace focus {

void drawRing(QPainter& painter, const QRectF& rect, qreal radius) {
    painter.save();
    painter.setOpacity(1);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette::secondary(), 2));
    painter.setBrush(Qt::NoBrush);
    // A 2 px pen straddles its path, so insetting by 1 keeps the stroke's outer edge on rect; the
    // radius shrinks by the same 1.
    painter.drawPath(
        paint::roundedPath(rect.adjusted(1, 1, -1, -1), std::max<qreal>(0, radius - 1)));
    painter.restore();
}

bool activate(QAbstractButton* button, QKeyEvent* event) {
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter)
        return false;
    if (event->modifiers() & ~Qt::KeypadModifier)
        return false;
    // A held key's repeats and a disabled button do not click, yet the key still counts as used.
    if (button->isEnabled() && !event->isAutoRepeat())
        button->click();
    event->accept();
    return true;
}

namespace {

void collect(QLayout* layout, std::vector<QWidget*>& out) {
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (QWidget* w = item->widget()) {
            if (w->focusPolicy() & Qt::TabFocus)
                out.push_back(w);
            // A widget is listed before whatever its own layout holds.
            if (w->layout())
                collect(w->layout(), out);
        } else if (QLayout* inner = item->layout()) {
            collect(inner, out);
        }
    }
}

} // namespace

std::vector<QWidget*> controlsInLayout(QWidget* container) {
    std::vector<QWidget*> controls;
    if (container->layout())
        collect(container->layout(), controls);
    return controls;
}

void orderByLayout(QWidget* container) {
    const std::vector<QWidget*> controls = controlsInLayout(container);
    for (std::size_t i = 1; i < controls.size(); ++i)
        QWidget::setTabOrder(controls[i - 1], controls[i]);
}

} // namespace focus
