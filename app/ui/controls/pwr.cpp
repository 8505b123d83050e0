/*
 * Paints a compact push button by hand and leaves the click logic to QAbstractButton. A left press
 * starts the ripple and the base class's released() signal ends it, while a key press goes to
 * focus::activate first and reaches the base class only when that returns false. Caption, border,
 * fill and ripple all take their colour from the one given at construction.
 */
#include "ui/controls/pwr.h"

#include "theme.h"
#include "ui/controls/focus_ring.h"
#include "ui/paint.h"

#include <QMouseEvent>
#include <QPainter>

Pwr::Pwr(QString label, QColor color, QWidget* parent)
    : QAbstractButton(parent),
      _color(std::move(color)),
      _ripple(new paint::Ripple(this, paint::atOpacity(_color, 0.2))) {
    setText(label);
    setFont(VantorTheme::uiFont(12, 700));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFixedHeight(34);
    connect(this, &QAbstractButton::released, this, [this] { _ripple->release(); });
}

QSize Pwr::sizeHint() const {
    return {fontMetrics().horizontalAdvance(text()) + 32, 34};
}

void Pwr::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        _ripple->press(event->position());
    QAbstractButton::mousePressEvent(event);
}

void Pwr::keyPressEvent(QKeyEvent* event) {
    if (!focus::activate(this, event))
        QAbstractButton::keyPressEvent(event);
}

void Pwr::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        p.setOpacity(0.5);
    // Half a pixel in on each side, so that the 1 px border covers whole pixels and stays inside
    // the widget: at a height of 34 the path runs from 0.5 to 33.5.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath path = paint::roundedPath(r, 12);
    p.fillPath(path, paint::atOpacity(_color, underMouse() && isEnabled() ? 0.14 : 0.08));
    _ripple->paint(p, path);
    p.setPen(QPen(paint::atOpacity(_color, hasFocus() ? 0.8 : 0.35), 1));
    p.drawPath(path);
    p.setPen(_color);
    p.setFont(font());
    p.drawText(r, Qt::AlignCenter, text());
    if (hasFocus())
        focus::drawRing(p, rect(), 12);
}

QAccessibleInterface* Pwr::makeAccessible() {
    return a11y::button(this);
}
