/*
 * Prepares the process for screen tests and saves pictures of widgets. setUp() fixes names,
 * locale, assets, theme and motion and ends with freshProfile(), which points the XDG data and
 * config folders at a new temporary folder and can be called again between cases.
 */
#include "screen_support.h"

#include "assets.h"
#include "theme.h"
#include "ui/controls/motion.h"

#include <QApplication>
#include <QDir>
#include <QLocale>
#include <QTemporaryDir>
#include <QWidget>

#include <memory>

namespace ui_test {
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
    // Needs a QApplication to exist already, because the cast result is dereferenced.
    VantorTheme::apply(*qobject_cast<QApplication*>(QCoreApplication::instance()));
    motion::setEnabled(false);
    freshProfile();
}

void freshProfile() {
    // Replacing the old QTemporaryDir deletes its folder, and with it what earlier cases stored
    // there.
    profile() = std::make_unique<QTemporaryDir>();
    qputenv("XDG_DATA_HOME", profile()->path().toUtf8());
    qputenv("XDG_CONFIG_HOME", profile()->path().toUtf8());
}

QString screenshot(QWidget* widget, const QString& name) {
    const QString dir = qEnvironmentVariable("VANTOR_TEST_ARTIFACTS");
    if (dir.isEmpty())
        return QString();
    QDir().mkpath(dir);
    const QString path = QDir(dir).filePath(name + QStringLiteral(".png"));
    widget->grab().save(path);
    return path;
}

} // namespace ui_test
