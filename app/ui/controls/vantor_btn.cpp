/*
 * Paints a large gradient button whose caption and enabled state are derived from a label, a busy
 * flag and an actionable flag. Each setter stores its value and calls sync(), which works out the
 * results from all three, so the setters may be called in any order. Painting and the size hint
 * use the derived text(), not the stored label.
 */
#include "ui/controls/vantor_btn.h"

#include "theme.h"
#include "ui/accessible.h"
#include "ui/controls/focus_ring.h"
#include "ui/paint.h"

#include <QGraphicsDropShadowEffect>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>

using namespace palette;

VantorBtn::VantorBtn(QString label, bool busy, QWidget* parent)
    : QAbstractButton(parent),
      _label(std::move(label)),
      _busy(busy),
      _ripple(new paint::Ripple(this, withAlpha(white(), 0x30))) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(48);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setFont(VantorTheme::uiFont(15, 800, -0.2));
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(withAlpha(primary(), 0x47));
    shadow->setOffset(0, 10);
    shadow->setBlurRadius(28);
    setGraphicsEffect(shadow);
    connect(this, &QAbstractButton::released, this, [this] { _ripple->release(); });
    // Brings the caption and the enabled state in line with the constructor's arguments: a button
    // built busy starts disabled.
    sync();
}

void VantorBtn::setActionable(bool actionable) {
    _actionable = actionable;
    sync();
}

void VantorBtn::setLabel(QString label) {
    _label = std::move(label);
    sync();
}

void VantorBtn::setBusy(bool busy) {
    _busy = busy;
    sync();
}

// The one place that sets text, enabled state and the "busy" property. The label survives a busy
// spell in _label, so it comes back when the flag is cleared, and a button without an action stays
// disabled even then.
void VantorBtn::sync() {
    setText(_busy ? QStringLiteral("Working…") : _label);
    // Disabled, the button emits no click, so a busy one ignores them.
    setEnabled(!_busy && _actionable);
    // A property that was never set reads as false, so an idle button's first call announces
    // nothing; after that only a real change of the flag does.
    if (property("busy").toBool() != _busy) {
        setProperty("busy", _busy);
        a11y::busyChanged(this);
    }
    update();
}

QSize VantorBtn::sizeHint() const {
    return {fontMetrics().horizontalAdvance(text()) + 48, 48};
}

QSize VantorBtn::minimumSizeHint() const {
    return {96, 48};
}

void VantorBtn::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        _ripple->press(event->position());
    QAbstractButton::mousePressEvent(event);
}

void VantorBtn::keyPressEvent(QKeyEvent* event) {
    if (!focus::activate(this, event))
        QAbstractButton::keyPressEvent(event);
}

void VantorBtn::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        p.setOpacity(0.6);
    const QRectF r = rect();
    const QPainterPath face = paint::roundedPath(r, 12);
    QLinearGradient fill(r.topLeft(), r.bottomLeft());
    fill.setColorAt(0, secondary());
    fill.setColorAt(1, primary());
    p.fillPath(face, fill);
    if (isEnabled() && underMouse())
        p.fillPath(face, withAlpha(white(), 0x14));
    _ripple->paint(p, face);
    p.setPen(onPrimary());
    p.setFont(font());
    // Inside the class a plain text() is the button's caption; the colour of the same name needs
    // its palette:: prefix.
    p.drawText(r, Qt::AlignCenter, text());
    // On the accent-coloured face the ring is drawn in the text colour, or it would not show.
    if (hasFocus()) {
        p.setOpacity(1);
        p.setPen(QPen(palette::text(), 2));
        p.setBrush(Qt::NoBrush);
        // One pixel in, so that the 2 px pen stays inside the widget; the radius drops from 12 to
        // 11 to keep the ring parallel to the edge.
        p.drawPath(paint::roundedPath(r.adjusted(1, 1, -1, -1), 11));
    }
}

QAccessibleInterface* VantorBtn::makeAccessible() {
    return a11y::button(this);
}
