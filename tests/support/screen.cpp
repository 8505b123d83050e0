/*
 * Gives screen tests the same surroundings on each run and measures what they draw. setUp() fixes
 * names, locale, assets, theme and motion, then calls freshProfile(), which can be called again
 * between cases. A QImage from screenshot() can go through regionOf() to find a widget's pixels
 * and on to lightnessSpread() to tell whether anything is drawn there.
 */
#include "screen.h"

#include "assets.h"
#include "theme.h"
#include "ui/controls/motion.h"

#include <QApplication>
#include <QDir>
#include <QLocale>
#include <QTemporaryDir>
#include <QWidget>

#include <algorithm>
#include <memory>

namespace screen_test {
namespace {
std::unique_ptr<QTemporaryDir>& profile() {
    static std::unique_ptr<QTemporaryDir> dir;
    return dir;
}
} // namespace

void setUp() {
    QCoreApplication::setOrganizationName(QStringLiteral("Vantor Hosting"));
    QCoreApplication::setApplicationName(QStringLiteral("Vantor Hosting"));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    assets::setRoot(qEnvironmentVariable("VANTOR_SOURCE_DIR") + QStringLiteral("/app"));
    // The application object must already exist and be a QApplication, since the cast result is
    // dereferenced.
    VantorTheme::apply(*qobject_cast<QApplication*>(QCoreApplication::instance()));
    motion::setEnabled(false);
    freshProfile();
}

void freshProfile() {
    // The new folder is made first; the assignment then destroys the old QTemporaryDir, which
    // removes its folder and contents.
    profile() = std::make_unique<QTemporaryDir>();
    if (!profile()->isValid())
        qFatal("No temporary profile folder can be made");
    qputenv("XDG_DATA_HOME", profile()->path().toUtf8());
    qputenv("XDG_CONFIG_HOME", profile()->path().toUtf8());
}

QImage screenshot(QWidget* widget, const QString& name) {
    const QImage image = widget->grab().toImage();
    const QString dir = qEnvironmentVariable("VANTOR_TEST_ARTIFACTS");
    if (!dir.isEmpty()) {
        QDir().mkpath(dir);
        const QString path = QDir(dir).filePath(name + QStringLiteral(".png"));
        if (!image.save(path))
            qWarning("The screenshot %s cannot be saved", qPrintable(path));
        else
            qInfo("screenshot: %s", qPrintable(path));
    }
    return image;
}

QRect regionOf(const QImage& image, const QWidget* shown, const QWidget* part) {
    const QRect logical(part->mapTo(shown, QPoint(0, 0)), part->size());
    const qreal ratio = image.devicePixelRatio();
    // Widgets measure in logical pixels, the image in device pixels: at ratio 2, a part at (10, 5)
    // sized 100x20 becomes (20, 10) sized 200x40.
    const QRect device(QPoint(qRound(logical.left() * ratio), qRound(logical.top() * ratio)),
                       QSize(qRound(logical.width() * ratio), qRound(logical.height() * ratio)));
    return device & image.rect();
}

int lightnessSpread(const QImage& image, const QRect& region) {
    // Both start outside 0 to 255, so the first pixel sets both. With no pixel inside the image,
    // lightest stays -1 and the result is 0.
    int lightest = -1, darkest = 256;
    const QRect inside = region & image.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const int l = image.pixelColor(x, y).lightness();
            lightest = std::max(lightest, l);
            darkest = std::min(darkest, l);
        }
    return lightest < 0 ? 0 : lightest - darkest;
}

} // namespace screen_test
