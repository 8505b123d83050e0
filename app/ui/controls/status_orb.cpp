/*
 * Draws a small round dot whose colour, glow and accessible name all follow one state string.
 * setState stores a new string, recolours the shadow and asks for a repaint, while paintEvent and
 * the accessible name read the stored string when they are called.
 */
#include "ui/controls/status_orb.h"

#include "theme.h"
#include "ui/accessible.h"
#include "ui/paint.h"

#include <QGraphicsDropShadowEffect>
#include <QPainter>

StatusOrb::StatusOrb(QString state, QWidget* parent) : QWidget(parent), _state(std::move(state)) {
    setFixedSize(10, 10);
    auto* glow = new QGraphicsDropShadowEffect(this);
    glow->setOffset(0, 0);
    glow->setBlurRadius(10);
    setGraphicsEffect(glow);
    // The state is already stored, so this sends no name change and serves to colour the glow. It
    // has to come after setGraphicsEffect, or setState would find no effect to colour.
    setState(_state);
}

void StatusOrb::setState(QString state) {
    const bool renamed = state != _state;
    _state = std::move(state);
    if (renamed)
        a11y::nameChanged(this);
    if (auto* glow = qobject_cast<QGraphicsDropShadowEffect*>(graphicsEffect()))
        glow->setColor(paint::atOpacity(color(), 0.7));
    update();
}

QColor StatusOrb::colorFor(const QString& state) {
    if (state == QLatin1String("running"))
        return palette::running();
    if (state == QLatin1String("starting") || state == QLatin1String("stopping") ||
        state == QLatin1String("installing") || state == QLatin1String("restoring_backup"))
        return palette::transition();
    return palette::danger();
}

void StatusOrb::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color());
    p.drawEllipse(QRectF(rect()));
}

QAccessibleInterface* StatusOrb::makeAccessible() {
    return a11y::text(this, QAccessible::StatusBar, [this] { return a11y::stateName(_state); });
}
