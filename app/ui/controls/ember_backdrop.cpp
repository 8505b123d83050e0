#include "ui/controls/ember_backdrop.h"

#include "theme.h"
#include "ui/controls/retire.h"

#include <QPaintEvent>
#include <QPainter>
#include <QRadialGradient>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

using namespace palette;

std::vector<QPointF> EmberBackdrop::dotGridPoints(const QSizeF& size) {
    constexpr int kStep = 28;
    std::vector<QPointF> points;
    if (size.width() <= 0 || size.height() <= 0)
        return points;
    for (int y = 0; y < size.height(); y += kStep)
        for (int x = 0; x < size.width(); x += kStep)
            points.emplace_back(x, y);
    return points;
}

EmberBackdrop::EmberBackdrop(QWidget* child, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (child)
        setChild(child);
}

void EmberBackdrop::setChild(QWidget* child) {
    replaceChild(layout(), _child, child);
}

namespace {

constexpr int kDotStep = 28;

// One cell of the dot grid with its dot in the middle, at the device's pixel ratio: tiled over
// the page it draws every dot of dotGridPoints at the cost of one blend per pixel, where
// drawing each dot as a shape costs a thousand paths per frame.
const QPixmap& dotTile(qreal dpr) {
    static QPixmap tile;
    if (tile.isNull() || !qFuzzyCompare(tile.devicePixelRatio(), dpr)) {
        tile = QPixmap((QSizeF(kDotStep, kDotStep) * dpr).toSize());
        tile.setDevicePixelRatio(dpr);
        tile.fill(Qt::transparent);
        QPainter p(&tile);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(faintFill());
        p.drawEllipse(QPointF(kDotStep / 2, kDotStep / 2), 1.0, 1.0);
    }
    return tile;
}

// The three background layers over `area`, drawn where `p` is clipped to. Painted at each paint
// rather than kept in a window-sized picture: each page's backdrop would hold megabytes that
// the window's own back buffer already holds.
void paintBackdrop(QPainter& p, const QRectF& area, qreal dpr) {
    p.fillRect(area, pageBackground());
    const qreal w = area.width(), h = area.height();
    if (w <= 0 || h <= 0)
        return;

    // Alignment (0, -1.05): the centre sits 2.5 % of the height above the top edge.
    const QPointF centre(area.left() + w / 2, area.top() + h / 2 - 1.05 * (h / 2));
    QRadialGradient glow(centre, 1.15 * std::min(w, h));
    glow.setColorAt(0, withAlpha(primary(), 0x38));
    glow.setColorAt(1, withAlpha(pageBackground(), 0x00));
    p.fillRect(area, glow);

    // Dots at x, y = 0, 28, ... below the width and height: the tile's dot sits in its middle,
    // and the tiles stop half a cell after the last dot.
    const auto span = [](qreal length) {
        return std::ceil(length / kDotStep) * kDotStep - kDotStep / 2.0;
    };
    const QRectF dots(area.topLeft(), QSizeF(span(w), span(h)));
    p.drawTiledPixmap(dots.intersected(area), dotTile(dpr), QPointF(kDotStep / 2, kDotStep / 2));
}

} // namespace

void EmberBackdrop::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    p.setClipRegion(event->region());
    paintBackdrop(p, QRectF(rect()), devicePixelRatioF());
}

void EmberBackdrop::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    update();
}

QAccessibleInterface* EmberBackdrop::makeAccessible() {
    return a11y::plain(this, QAccessible::Pane);
}
