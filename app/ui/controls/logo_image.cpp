#include "ui/controls/logo_image.h"

#include "assets.h"

#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QPainter>

namespace {

// The logo at the size it is drawn, made once per file and size: the full picture is large
// (decoded, 512 px square is a megabyte) and scaling it smoothly at every paint is slow.
const QImage& logoAt(const QString& file, int pixels) {
    static QHash<QPair<QString, int>, QImage> images;
    const QPair<QString, int> key(file, pixels);
    auto it = images.find(key);
    if (it == images.end()) {
        // Read as PNG by Qt's own reader: left to guess, the reader loads every image format
        // plugin to ask it first. Another kind of picture under the name is still recognised.
        QImage image;
        for (const bool guess : {false, true}) {
            QImageReader reader(file, QByteArrayLiteral("png"));
            reader.setAutoDetectImageFormat(guess);
            reader.setScaledSize(QSize(pixels, pixels));
            reader.setQuality(100); // smooth scaling where the reader scales itself
            image = reader.read();
            if (!image.isNull())
                break;
        }
        it = images.insert(key, image);
    }
    return *it;
}

} // namespace

LogoImage::LogoImage(int size, QWidget* parent) : QWidget(parent), _size(size) {
    setFixedSize(size, size);
}

void LogoImage::paintEvent(QPaintEvent*) {
    const qreal dpr = devicePixelRatioF();
    const int pixels = qMax(1, qRound(_size * dpr));
    const QImage& image = logoAt(assets::path(QStringLiteral("assets/logo.png")), pixels);
    if (image.isNull())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setRenderHint(QPainter::Antialiasing);
    p.drawImage(QRectF(0, 0, _size, _size), image);
}
