#include "ui/controls/logo_image.h"

#include "assets.h"

#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QPainter>

#include <future>
#include <utility>
#include <vector>

namespace {

using Key = QPair<QString, int>; // file, pixels

QImage read(const QString& file, int pixels) {
    // Read as PNG by Qt's own reader: left to guess, the reader loads every image format plugin
    // to ask it first. Another kind of picture under the name is still recognised.
    for (const bool guess : {false, true}) {
        QImageReader reader(file, QByteArrayLiteral("png"));
        reader.setAutoDetectImageFormat(guess);
        reader.setScaledSize(QSize(pixels, pixels));
        reader.setQuality(100); // smooth scaling where the reader scales itself
        QImage image = reader.read();
        if (!image.isNull())
            return image;
    }
    return {};
}

// The logo at the size it is drawn, made once per file and size: the full picture is large
// (decoded, 512 px square is a megabyte) and scaling it smoothly at every paint is slow. Sizes
// being read on the worker wait in `coming` until first asked for.
struct Logos {
    QHash<Key, QImage> images;
    QHash<Key, std::shared_future<QImage>> coming;
    std::future<void> worker; // waited for at exit
};

Logos& logos() {
    static Logos l;
    return l;
}

const QImage& logoAt(const QString& file, int pixels) {
    Logos& l = logos();
    const Key key(file, pixels);
    auto it = l.images.find(key);
    if (it == l.images.end()) {
        const auto pending = l.coming.constFind(key);
        it = l.images.insert(key, pending != l.coming.cend() ? pending->get() : read(file, pixels));
        l.coming.remove(key);
    }
    return *it;
}

QString logoFile() {
    return assets::path(QStringLiteral("assets/logo.png"));
}

} // namespace

void LogoImage::prepare(std::initializer_list<int> sizes) {
    Logos& l = logos();
    if (l.worker.valid())
        return;
    const qreal dpr = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    const QString file = logoFile();
    // In the order given, one after the other: the first is wanted first.
    std::vector<std::pair<int, std::promise<QImage>>> jobs;
    for (const int size : sizes) {
        const Key key(file, qMax(1, qRound(size * dpr)));
        if (l.images.contains(key) || l.coming.contains(key))
            continue;
        jobs.emplace_back(key.second, std::promise<QImage>());
        l.coming.insert(key, jobs.back().second.get_future().share());
    }
    if (jobs.empty())
        return;
    l.worker = std::async(std::launch::async, [file, jobs = std::move(jobs)]() mutable {
        for (auto& [pixels, made] : jobs)
            made.set_value(read(file, pixels));
    });
}

LogoImage::LogoImage(int size, QWidget* parent) : QWidget(parent), _size(size) {
    setFixedSize(size, size);
}

void LogoImage::paintEvent(QPaintEvent*) {
    const qreal dpr = devicePixelRatioF();
    const int pixels = qMax(1, qRound(_size * dpr));
    const QImage& image = logoAt(logoFile(), pixels);
    if (image.isNull())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setRenderHint(QPainter::Antialiasing);
    p.drawImage(QRectF(0, 0, _size, _size), image);
}

QAccessibleInterface* LogoImage::makeAccessible() {
    return a11y::text(this, QAccessible::Graphic, [] { return QStringLiteral("Vantor Hosting"); });
}
