#include "ui/controls/logo_image.h"

#include "assets.h"

#include <QHash>
#include <QImage>
#include <QPainter>

LogoImage::LogoImage(int size, QWidget* parent) : QWidget(parent), _size(size) {
    setFixedSize(size, size);
}

void LogoImage::paintEvent(QPaintEvent*) {
    static QHash<QString, QImage> images;
    const QString file = assets::path(QStringLiteral("assets/logo.png"));
    auto it = images.find(file);
    if (it == images.end())
        it = images.insert(file, QImage(file));
    if (it->isNull())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setRenderHint(QPainter::Antialiasing);
    p.drawImage(QRectF(0, 0, _size, _size), *it);
}
