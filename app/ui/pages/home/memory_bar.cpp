#include "ui/pages/home/memory_bar.h"

#include "theme.h"
#include "ui/accessible.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace home_detail {

MemoryBar::MemoryBar(QWidget* parent) : QWidget(parent) {
    setFixedHeight(6);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void MemoryBar::setFill(double fill) {
    if (fill == _fill)
        return;
    _fill = fill;
    a11y::valueChanged(this, int(std::lround(std::clamp(fill, 0.0, 1.0) * 100)));
    update();
}

void MemoryBar::setWarning(bool warning) {
    if (warning == _warning)
        return;
    _warning = warning;
    update();
}

void MemoryBar::setDimmed(bool dimmed) {
    if (dimmed == _dimmed)
        return;
    _dimmed = dimmed;
    update();
}

void MemoryBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (_dimmed)
        p.setOpacity(0.4);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QRectF r(rect());
    const qreal radius = r.height() / 2;
    p.setBrush(palette::track());
    p.drawRoundedRect(r, radius, radius);
    // Never narrower than its own rounded ends.
    const qreal w = std::max(r.height(), r.width() * std::clamp(_fill, 0.0, 1.0));
    p.setBrush(_warning ? palette::danger() : palette::primary());
    p.drawRoundedRect(QRectF(r.left(), r.top(), std::min(w, r.width()), r.height()), radius,
                      radius);
}

} // namespace home_detail
