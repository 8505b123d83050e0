/*
 * Paints a segment sliding over a faint track, driven by a looping 0-to-1 animation whose ticks
 * only request repaints. Showing starts the animation if motion is enabled and hiding stops it;
 * paint takes the position from the animation while it runs and a fixed one otherwise.
 */
#include "ui/controls/busy_bar.h"

#include "theme.h"
#include "ui/controls/motion.h"

#include <QPainter>
#include <QVariantAnimation>

BusyBar::BusyBar(int width, QWidget* parent) : QWidget(parent), _anim(new QVariantAnimation(this)) {
    setFixedSize(width, 4);
    _anim->setStartValue(0.0);
    _anim->setEndValue(1.0);
    _anim->setDuration(1400);
    _anim->setLoopCount(-1);
    connect(_anim, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

void BusyBar::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (motion::enabled())
        _anim->start();
}

void BusyBar::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    _anim->stop();
}

void BusyBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    p.setPen(Qt::NoPen);
    p.setBrush(palette::withAlpha(palette::primary(), 0x3D));
    p.drawRoundedRect(r, 2, 2);
    // A segment that runs across and wraps around; still at 30-65 % without motion.
    const qreal t =
        _anim->state() == QAbstractAnimation::Running ? _anim->currentValue().toReal() : 0.45;
    const qreal segment = 0.35 * r.width();
    // At t = 0 the segment lies just left of the bar and at t = 1 just past its right edge, so the
    // loop's jump is unseen: for width 100, start goes from -35 to 100.
    const qreal start = -segment + t * (r.width() + segment);
    p.setClipRect(r);
    p.setBrush(palette::primary());
    p.drawRoundedRect(QRectF(r.left() + start, r.top(), segment, r.height()), 2, 2);
}

QAccessibleInterface* BusyBar::makeAccessible() {
    return a11y::busy(this);
}
