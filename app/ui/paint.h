#pragma once

// Painting helpers that several controls share: colour blends, rounded shapes, the press ripple
// and the short animation of a control's "active" look.

#include <QColor>
#include <QObject>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QVariantAnimation>

class QPainter;
class QWidget;

namespace paint {

// The colour a share `t` (held to 0..1) of the way from `a` to `b`, alpha included.
QColor mix(const QColor& a, const QColor& b, qreal t);
// Alpha as a fraction of full opacity ("at 8 % opacity").
QColor atOpacity(const QColor& color, qreal opacity);
QPainterPath roundedPath(const QRectF& rect, qreal radius);

// A one-shot 0 → 1 animation of the "active" look of `host` over 160 ms: each step stores the
// value in *value and repaints the host.
QVariantAnimation* lookAnimation(QWidget* host, qreal* value);
// Runs `animation` from `from` to `to` (at once when motion is off).
void animateTo(QVariantAnimation* animation, qreal from, qreal to);

// The ink that spreads from the pointer while a control is pressed.
class Ripple : public QObject {
public:
    Ripple(QWidget* host, QColor color);

    void press(QPointF at);
    void release();
    // Draws the ink clipped to `clip`; nothing when no ripple runs.
    void paint(QPainter& painter, const QPainterPath& clip) const;

private:
    QWidget* _host;
    QColor _color;
    QPointF _centre;
    qreal _opacity = 0;
    bool _active = false;
    QVariantAnimation _grow, _fade;
};

} // namespace paint
