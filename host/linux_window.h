#pragma once

#include "embedder.h"
#include "engine_project.h"

#include <QObject>
#include <QPoint>
#include <QSize>
#include <QString>

#include <memory>

class QWidget;

// The main window of the Linux launcher: a top-level Qt window that holds the engine's view over
// its whole client area and owns the view controller. It stays hidden until the engine has drawn
// its first frame.
class LinuxHostWindow {
public:
    explicit LinuxHostWindow(EngineProject project);
    ~LinuxHostWindow();
    LinuxHostWindow(const LinuxHostWindow&) = delete;
    LinuxHostWindow& operator=(const LinuxHostWindow&) = delete;

    // Origin and size in logical pixels; the size is the client area's. False when the engine or
    // its view cannot be created.
    bool createWindow(const QString& title, QPoint origin, QSize size);
    void showWindow();
    void destroyWindow();
    void setQuitWhenClosed(bool quit) { _quitWhenClosed = quit; }

private:
    class TopLevel;
    struct ControllerDeleter {
        void operator()(VantorViewController* controller) const {
            VantorViewControllerDestroy(controller);
        }
    };

    bool onWindowCreated();
    void onWindowDestroyed();
    void onClosed();
    void attachContent(QWidget* content);

    EngineProject _project;
    bool _quitWhenClosed = false;
    std::unique_ptr<TopLevel> _window;
    std::unique_ptr<VantorViewController, ControllerDeleter> _viewController;
    QObject _context; // cancels queued work when this object goes
};
