// VantorHosting on Linux: the same start-up as the Windows host, on a Qt window.

#include "engine_project.h"
#include "linux_window.h"

#include <QApplication>

#include <memory>
#include <utility>

int main(int argc, char** argv) {
    // Taken before Qt removes its own options from argv: the application gets them unchanged.
    EngineProject project = projectFromDataFolder(argumentsAfterProgram(argc, argv));

    QApplication application(argc, argv);
    // The window's close ends the run (setQuitWhenClosed), not Qt's last-window rule.
    QApplication::setQuitOnLastWindowClosed(false);

    auto window = std::make_unique<LinuxHostWindow>(std::move(project));
    if (!window->createWindow(QStringLiteral("Vantor Hosting"), QPoint(10, 10), QSize(1280, 720)))
        return 1;
    window->setQuitWhenClosed(true);

    const int result = QApplication::exec();
    window.reset();
    return result;
}
