/*
 * Puts the engine's view into a Win32Window. Creation hands a new engine to a view controller
 * sized to the client area, attaches its view as the content and forces a first frame, whose
 * callback shows the window. From then on the controller sees messages before the base class does,
 * until the window's destruction drops it.
 */
#include "host_window.h"

#include <utility>
#include <vector>

HostWindow::HostWindow(EngineProject project) : _project(std::move(project)) {}

bool HostWindow::onWindowCreated() {
    if (!Win32Window::onWindowCreated())
        return false;
    const RECT frame = clientArea();

    // The properties point into this list, so it has to live through VantorEngineCreate.
    std::vector<const char*> argv;
    const VantorEngineProperties properties = engineProperties(_project, argv);
    VantorEngineRef engine = VantorEngineCreate(&properties);
    // The controller takes the engine over, also when it fails.
    _viewController.reset(
        VantorViewControllerCreate(frame.right - frame.left, frame.bottom - frame.top, engine));
    if (!_viewController || !VantorViewControllerGetEngine(_viewController.get()) ||
        !VantorViewControllerGetView(_viewController.get()))
        return false;

    attachContent(reinterpret_cast<HWND>(
        VantorViewGetNativeWindow(VantorViewControllerGetView(_viewController.get()))));
    // Set before the redraw is forced, so that the frame it brings finds the callback in place.
    VantorEngineSetNextFrameCallback(
        VantorViewControllerGetEngine(_viewController.get()),
        [](void* self) { static_cast<HostWindow*>(self)->showWindow(); }, this);
    VantorViewControllerForceRedraw(_viewController.get());
    return true;
}

void HostWindow::onWindowDestroyed() {
    // Also runs at the start of createWindow, when there is no controller yet; the reset then does
    // nothing.
    _viewController.reset();
    Win32Window::onWindowDestroyed();
}

LRESULT HostWindow::handleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // CreateWindowW sends messages before the controller exists; those go straight to the base
    // class.
    if (_viewController) {
        LRESULT result = 0;
        if (VantorViewControllerHandleTopLevelWindowProc(_viewController.get(), window, message,
                                                         wparam, lparam, &result))
            return result;
    }
    if (message == WM_FONTCHANGE && _viewController)
        VantorEngineReloadSystemFonts(VantorViewControllerGetEngine(_viewController.get()));
    return Win32Window::handleMessage(window, message, wparam, lparam);
}
