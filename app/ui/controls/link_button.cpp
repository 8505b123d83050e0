/*
 * Paints a caption over a rounded tint that appears on hover, press or focus. Width follows the
 * caption and padding, and keys go through focus::activate before the base class, so Enter clicks
 * as well as Space.
 */
#include "ui/controls/link_button.h"

#include "theme.h"
#include "ui/controls/focus_ring.h"
#include "ui/paint.h"

#include <QPainter>

LinkButton::LinkButton(QString text, QColor color, QWidget* parent)
    : QAbstractButton(parent), _color(std::move(color)) {
    setText(text);
    setFont(VantorTheme::uiFont(14, 600));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);
}

void LinkButton::setHorizontalPadding(int padding) {
    _padding = padding;
    // The padding is part of sizeHint, so the layout must be told to ask again; a repaint alone
    // would keep the old width.
    updateGeometry();
    update();
}

QSize LinkButton::sizeHint() const {
    // A 50 px caption with the default padding of 12 asks for 74 by 36.
    return {fontMetrics().horizontalAdvance(text()) + 2 * _padding, 36};
}

void LinkButton::keyPressEvent(QKeyEvent* event) {
    if (!focus::activate(this, event))
        QAbstractButton::keyPressEvent(event);
}

void LinkButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    if (isEnabled() && (underMouse() || isDown() || hasFocus()))
        p.fillPath(paint::roundedPath(r, r.height() / 2),
                   palette::withAlpha(_color, isDown() ? 0x26 : 0x14));
    p.setPen(isEnabled() ? _color : palette::withAlpha(_color, 0x80));
    p.setFont(font());
    p.drawText(r, Qt::AlignCenter, text());
    if (hasFocus())
        focus::drawRing(p, r, r.height() / 2);
}

QAccessibleInterface* LinkButton::makeAccessible() {
    return a11y::button(this);
}
