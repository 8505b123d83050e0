/*
 * Renders named SVG icons as single-colour pixmaps through two caches: parsed renderers by name,
 * kept for the process, and finished pixmaps in QPixmapCache. A request tries the pixmap cache
 * first and draws only on a miss.
 */
#include "ui/controls/icons.h"

#include "assets.h"

#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>

#include <cmath>

namespace {

QSvgRenderer* iconRenderer(const QString& name) {
    static QHash<QString, QSvgRenderer*> renderers;
    auto it = renderers.find(name);
    if (it != renderers.end())
        return it.value();
    auto* renderer =
        new QSvgRenderer(assets::path(QStringLiteral("assets/icons/%1.svg").arg(name)));
    if (!renderer->isValid()) {
        delete renderer;
        renderer = nullptr;
    }
    // Null is stored too, so a missing or invalid icon is loaded only once; its pixmap stays
    // transparent.
    renderers.insert(name, renderer);
    return renderer;
}

} // namespace

QPixmap vantorIconPixmap(const QString& name, const QColor& color, int size, qreal dpr) {
    const QString key =
        QStringLiteral("icon:%1:%2:%3:%4").arg(name).arg(color.rgba(), 8, 16).arg(size).arg(dpr);
    QPixmap cached;
    if (QPixmapCache::find(key, &cached))
        return cached;
    // Rounded up to whole device pixels: size 15 at dpr 1.25 is 18.75, so 19.
    const int px = int(std::ceil(size * dpr));
    QImage image(px, px, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    if (QSvgRenderer* renderer = iconRenderer(name)) {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        renderer->render(&p, QRectF(0, 0, px, px));
        // SourceIn keeps the alpha of the drawn icon and replaces its colours with the requested
        // one.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(image.rect(), color);
    }
    QPixmap pixmap = QPixmap::fromImage(image);
    pixmap.setDevicePixelRatio(dpr);
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}
