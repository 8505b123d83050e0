/*
 * Paints a navigation button whose look glides between inactive and active. The "active" property
 * switches at once, while _t follows it through the animation and weighs the colours and fills in
 * paintEvent(). The sizes in sizeHint() and the offsets in paintEvent() describe the same layout
 * and have to change together.
 */
#include "ui/shell/nav_entry.h"

#include "theme.h"
#include "ui/controls/focus_ring.h"
#include "ui/controls/icons.h"
#include "ui/paint.h"

#include <QPainter>

#include <cmath>

using namespace palette;

NavEntry::NavEntry(QString icon, QString label, bool active, bool compact, QWidget* parent)
    : QAbstractButton(parent),
      _icon(std::move(icon)),
      _compact(compact),
      _t(active ? 1 : 0),
      _anim(paint::lookAnimation(this, &_t)) {
    setText(label);
    setFont(VantorTheme::uiFont(14, 600));
    setCursor(Qt::PointingHandCursor);
    // Tab focus only: a mouse click does not take the focus and so brings up no focus ring.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(compact ? QSizePolicy::Fixed : QSizePolicy::Expanding, QSizePolicy::Fixed);
    setProperty("active", active);
}

void NavEntry::setActive(bool active) {
    if (property("active").toBool() == active)
        return;
    setProperty("active", active);
    // Starts from the present _t, which may lie between 0 and 1 if the last change is still
    // running.
    paint::animateTo(_anim, _t, active ? 1 : 0);
}

void NavEntry::setIconOnly(bool iconOnly) {
    _iconOnly = iconOnly;
    setToolTip(iconOnly ? text() : QString());
    updateGeometry();
    update();
}

QSize NavEntry::sizeHint() const {
    if (_iconOnly)
        return {12 + 18 + 12, _compact ? 38 : 42};
    // Left margin, icon, gap, label and right margin: a label 60 wide gives 12 + 18 + 10 + 60 + 14
    // = 114.
    const int w = 12 + 18 + 10 + fontMetrics().horizontalAdvance(text()) + 14;
    return {w, _compact ? 38 : 42};
}

void NavEntry::keyPressEvent(QKeyEvent* event) {
    if (!focus::activate(this, event))
        QAbstractButton::keyPressEvent(event);
}

void NavEntry::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in on each side, so the 1 px outline falls on whole pixels and is not cut at
    // the edge.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath path = paint::roundedPath(r, 12);
    p.fillPath(path, withAlpha(primary(), int(std::lround(0x24 * _t))));
    // The hover fill fades out as the active fill comes in, so the two never add up at full
    // strength.
    if (_t < 1 && underMouse())
        p.fillPath(path, withAlpha(faintFill(), int(faintFill().alpha() * (1 - _t))));
    if (_t > 0) {
        p.setPen(QPen(withAlpha(primary(), int(std::lround(0x55 * _t))), 1));
        p.drawPath(path);
    }
    const int iconSize = 18;
    const qreal dpr = devicePixelRatioF();
    const QColor iconColor = paint::mix(mutedText(), secondary(), _t);
    p.drawPixmap(QPointF(12, (height() - iconSize) / 2.0),
                 vantorIconPixmap(_icon, iconColor, iconSize, dpr));
    if (!_iconOnly) {
        p.setPen(paint::mix(mutedText(), palette::text(), _t));
        p.setFont(font());
        p.drawText(r.adjusted(12 + iconSize + 10, 0, -8, 0), Qt::AlignLeft | Qt::AlignVCenter,
                   text());
    }
    if (hasFocus())
        focus::drawRing(p, rect(), 12);
}

QAccessibleInterface* NavEntry::makeAccessible() {
    return a11y::button(this, QAccessible::PageTab);
}
