/*
 * Blends colours and drives two kinds of motion for controls. lookAnimation() ties an animation to
 * a number the control paints from, and animateTo() gives it its end points and runs it. A Ripple
 * keeps its own pair of animations: press() starts the growth, release() the fade, and the host
 * calls paint() while painting itself to draw the current state.
 */
#include "ui/paint.h"

#include "ui/controls/motion.h"

#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace paint {

namespace {
constexpr int kChangeMs = 160;
} // namespace

QColor mix(const QColor& a, const QColor& b, qreal t) {
    t = std::clamp(t, 0.0, 1.0);
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t),
                            float(a.greenF() + (b.greenF() - a.greenF()) * t),
                            float(a.blueF() + (b.blueF() - a.blueF()) * t),
                            float(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

// Replaces the colour's own alpha instead of scaling it: 0.08 gives lround(20.4) = 20.
QColor atOpacity(const QColor& color, qreal opacity) {
    QColor c = color;
    c.setAlpha(int(std::lround(opacity * 255)));
    return c;
}

QPainterPath roundedPath(const QRectF& rect, qreal radius) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

// The host owns the animation, and *value must stay valid as long as it can run.
QVariantAnimation* lookAnimation(QWidget* host, qreal* value) {
    auto* anim = new QVariantAnimation(host);
    anim->setDuration(kChangeMs);
    anim->setEasingCurve(QEasingCurve::InOutCubic);
    QObject::connect(anim, &QVariantAnimation::valueChanged, host,
                     [host, value](const QVariant& v) {
                         *value = v.toReal();
                         host->update();
                     });
    return anim;
}

// Passing the current look as `from` lets a change be reversed midway without a jump.
void animateTo(QVariantAnimation* animation, qreal from, qreal to) {
    animation->stop();
    animation->setStartValue(from);
    animation->setEndValue(to);
    motion::run(animation);
}

Ripple::Ripple(QWidget* host, QColor color) : QObject(host), _host(host), _color(std::move(color)) {
    _grow.setDuration(320);
    _grow.setStartValue(0.0);
    _grow.setEndValue(1.0);
    _grow.setEasingCurve(QEasingCurve::OutCubic);
    _fade.setDuration(220);
    _fade.setStartValue(1.0);
    _fade.setEndValue(0.0);
    connect(&_grow, &QVariantAnimation::valueChanged, host, [this] { _host->update(); });
    connect(&_fade, &QVariantAnimation::valueChanged, host, [this](const QVariant& v) {
        _opacity = v.toReal();
        _host->update();
    });
}

void Ripple::press(QPointF at) {
    // With motion off _active stays false, so the matching release() does nothing either.
    if (!motion::enabled())
        return;
    _centre = at;
    _opacity = 1.0;
    _fade.stop();
    _grow.stop();
    _grow.start();
    _active = true;
}

void Ripple::release() {
    if (!_active)
        return;
    _active = false;
    _fade.stop();
    _fade.start();
}

void Ripple::paint(QPainter& painter, const QPainterPath& clip) const {
    if (_opacity <= 0 || (_grow.state() != QAbstractAnimation::Running && !_active &&
                          _fade.state() != QAbstractAnimation::Running))
        return;
    const QRectF r = clip.boundingRect();
    // Distance to the farthest corner, so the full circle covers the clip: in a 100 by 40 box
    // pressed at (20, 10) it is hypot(80, 30), about 85, and the radius grows from 17 to 85.
    const qreal reach = std::hypot(std::max(_centre.x() - r.left(), r.right() - _centre.x()),
                                   std::max(_centre.y() - r.top(), r.bottom() - _centre.y()));
    const qreal radius = reach * (0.2 + 0.8 * _grow.currentValue().toReal());
    painter.save();
    painter.setClipPath(clip);
    painter.setPen(Qt::NoPen);
    QColor c = _color;
    c.setAlphaF(float(c.alphaF() * _opacity));
    painter.setBrush(c);
    painter.drawEllipse(_centre, radius, radius);
    painter.restore();
}

} // namespace paint
