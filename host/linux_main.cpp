// VantorHosting on Linux: the same start-up as the Windows host, on a Qt window.

#include "engine_project.h"
#include "linux_window.h"

#include <QApplication>

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <memory>
#include <string>
#include <thread>
#include <utility>

namespace {

// The program's folder, as the engine resolves the project's paths against it; read before Qt
// can say it.
std::string programFolder() {
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return {};
    const std::string exe(path, size_t(n));
    return exe.substr(0, exe.rfind('/'));
}

// Maps and binds the application library and its libraries on another core while Qt connects
// to the display, about a tenth of the time to the first frame; the engine's own load then finds
// it in memory. Should this load fail, the engine's says why. Dropped once the engine holds it.
class LibraryPreload {
public:
    explicit LibraryPreload(std::string path)
        : _thread([this, path = std::move(path)] {
              _handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
          }) {}
    ~LibraryPreload() {
        _thread.join();
        if (_handle)
            dlclose(_handle);
    }
    LibraryPreload(const LibraryPreload&) = delete;
    LibraryPreload& operator=(const LibraryPreload&) = delete;

private:
    void* _handle = nullptr;
    std::thread _thread;
};

} // namespace

int main(int argc, char** argv) {
    // Taken before Qt removes its own options from argv: the application gets them unchanged.
    EngineProject project = projectFromDataFolder(argumentsAfterProgram(argc, argv));
    std::unique_ptr<LibraryPreload> preload;
    if (const std::string folder = programFolder(); !folder.empty())
        preload = std::make_unique<LibraryPreload>(folder + '/' + project.aotLibraryPath);

    QApplication application(argc, argv);
    // The window's close ends the run (setQuitWhenClosed), not Qt's last-window rule.
    QApplication::setQuitOnLastWindowClosed(false);

    auto window = std::make_unique<LinuxHostWindow>(std::move(project));
    const bool created =
        window->createWindow(QStringLiteral("Vantor Hosting"), QPoint(10, 10), QSize(1280, 720));
    preload.reset();
    if (!created)
        return 1;
    window->setQuitWhenClosed(true);

    const int result = QApplication::exec();
    window.reset();
    return result;
}
