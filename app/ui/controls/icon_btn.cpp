/*
 * Paints a centred icon over a tinted disc that appears on hover, press or focus. Clicking comes
 * from the button base class; a key is offered to focus::activate first, and only one it declines
 * reaches the base handler.
 */
#include "ui/controls/icon_btn.h"

#include "theme.h"
#include "ui/controls/focus_ring.h"
#include "ui/controls/icons.h"

#include <QPainter>

IconBtn::IconBtn(QString iconName, QColor color, QString toolTip, QWidget* parent)
    : QAbstractButton(parent), _iconName(std::move(iconName)), _color(std::move(color)) {
    setFixedSize(40, 40);
    setCursor(Qt::PointingHandCursor);
    // Tab focus but not click focus: a mouse click does not bring up the ring.
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
    if (!toolTip.isEmpty()) {
        setToolTip(toolTip);
        setAccessibleName(toolTip);
    }
}

QSize IconBtn::sizeHint() const {
    return {40, 40};
}

void IconBtn::keyPressEvent(QKeyEvent* event) {
    if (!focus::activate(this, event))
        QAbstractButton::keyPressEvent(event);
}

void IconBtn::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (isEnabled() && (underMouse() || isDown() || hasFocus())) {
        p.setPen(Qt::NoPen);
        p.setBrush(palette::withAlpha(_color, isDown() ? 0x26 : 0x14));
        p.drawEllipse(QRectF(rect()));
    }
    if (!isEnabled())
        p.setOpacity(0.5);
    const int size = 20;
    p.drawPixmap((width() - size) / 2, (height() - size) / 2,
                 vantorIconPixmap(_iconName, _color, size, devicePixelRatioF()));
    // Half the width as radius, 20 on the 40 px square, makes the ring a circle.
    if (hasFocus())
        focus::drawRing(p, rect(), width() / 2.0);
}

QAccessibleInterface* IconBtn::makeAccessible() {
    return a11y::button(this);
}
