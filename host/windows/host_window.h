#pragma once

#include "embedder.h"
#include "engine_project.h"
#include "win32_window.h"

#include <memory>

// The main window: owns the engine's view controller, shows the engine's view over its client area
// and stays hidden until the engine has drawn its first frame.
class HostWindow : public Win32Window {
public:
    explicit HostWindow(EngineProject project);

protected:
    LRESULT handleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override;
    bool onWindowCreated() override;
    void onWindowDestroyed() override;

private:
    struct ControllerDeleter {
        void operator()(VantorViewControllerRef controller) const {
            VantorViewControllerDestroy(controller);
        }
    };

    EngineProject _project;
    std::unique_ptr<VantorViewController, ControllerDeleter> _viewController;
};
