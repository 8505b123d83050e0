#include "ui/controls/ember_backdrop.h"

#include "theme.h"
#include "ui/controls/retire.h"

#include <QPainter>
#include <QRadialGradient>
#include <QVBoxLayout>

#include <algorithm>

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

// The three background layers over `area`.
void paintBackdrop(QPainter& p, const QRectF& area) {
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

    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(faintFill());
    for (const QPointF& dot : EmberBackdrop::dotGridPoints(area.size()))
        p.drawEllipse(dot + area.topLeft(), 1.0, 1.0);
    p.restore();
}

} // namespace

void EmberBackdrop::paintEvent(QPaintEvent*) {
    const qreal dpr = devicePixelRatioF();
    const QSize px = (QSizeF(size()) * dpr).toSize();
    if (_cache.size() != px) {
        _cache = QPixmap(px);
        _cache.setDevicePixelRatio(dpr);
        QPainter cp(&_cache);
        paintBackdrop(cp, QRectF(QPointF(0, 0), QSizeF(size())));
    }
    QPainter p(this);
    p.drawPixmap(0, 0, _cache);
}

void EmberBackdrop::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    update();
}
