#include "ui/controls/focus_ring.h"

#include "theme.h"
#include "ui/paint.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QPainter>

namespace focus {

void drawRing(QPainter& painter, const QRectF& rect, qreal radius) {
    painter.save();
    painter.setOpacity(1);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette::secondary(), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(
        paint::roundedPath(rect.adjusted(1, 1, -1, -1), std::max<qreal>(0, radius - 1)));
    painter.restore();
}

bool activate(QAbstractButton* button, QKeyEvent* event) {
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter)
        return false;
    if (event->modifiers() & ~Qt::KeypadModifier)
        return false;
    if (button->isEnabled() && !event->isAutoRepeat())
        button->click();
    event->accept();
    return true;
}

} // namespace focus
