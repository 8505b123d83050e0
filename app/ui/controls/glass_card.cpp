/*
 * Paints a rounded gradient panel and, while tappable, turns a left press and release into
 * tapped(). Press sets _pressed and starts the ripple; release undoes both and emits only if the
 * pointer is still over the card. Painting layers the fill, hover tint, ripple and border in that
 * order.
 */
#include "ui/controls/glass_card.h"

#include "theme.h"
#include "ui/controls/retire.h"
#include "ui/paint.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

using namespace palette;

GlassCard::GlassCard(QWidget* child, QMargins padding, QWidget* parent)
    : QWidget(parent), _ripple(new paint::Ripple(this, withAlpha(white(), 0x1A))) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(padding);
    layout->setSpacing(0);
    setChild(child);
    setTappable(false);
}

void GlassCard::setChild(QWidget* child) {
    replaceChild(layout(), _child, child);
}

void GlassCard::setTappable(bool tappable) {
    _tappable = tappable;
    setCursor(tappable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // WA_Hover makes Qt repaint on enter and leave, which the underMouse() tint in paintEvent
    // needs.
    setAttribute(Qt::WA_Hover, tappable);
}

void GlassCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in, the 1 px border pen covers whole pixels instead of straddling the widget's
    // edge.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath path = paint::roundedPath(r, 18);
    QLinearGradient fill(r.topLeft(), r.bottomLeft());
    fill.setColorAt(0, withAlpha(white(), 0x0D));
    fill.setColorAt(1, withAlpha(surface(), 0xEB));
    p.fillPath(path, fill);
    if (_tappable && underMouse())
        p.fillPath(path, withAlpha(white(), 0x08));
    _ripple->paint(p, path);
    p.setPen(QPen(hairline(), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}

void GlassCard::mousePressEvent(QMouseEvent* event) {
    if (!_tappable || event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    _pressed = true;
    _ripple->press(event->position());
    event->accept();
}

void GlassCard::mouseReleaseEvent(QMouseEvent* event) {
    // Without a press accepted here first, a release is passed on and cannot tap.
    if (!_tappable || event->button() != Qt::LeftButton || !_pressed) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    _pressed = false;
    _ripple->release();
    event->accept();
    if (rect().contains(event->position().toPoint()))
        Q_EMIT tapped(); // last: a receiver may retire this card
}
