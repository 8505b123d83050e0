/*
 * Runs a top-level window whose messages reach a C++ object. createWindow passes the object to
 * CreateWindowW, windowProc stores it in the window at WM_NCCREATE, and later messages go through
 * that pointer to the virtual handleMessage. Subclasses add their content in onWindowCreated and
 * release it in onWindowDestroyed. All objects share one window class, registered by the first
 * createWindow and removed when the count of live objects is zero.
 */
#include "win32_window.h"

#include "embedder.h"
#include "resource.h"

#include <dwmapi.h>

namespace {

constexpr const wchar_t* windowClassName = L"HOST_RUNNER_WIN32_WINDOW";
constexpr const wchar_t* themeKey =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
constexpr const wchar_t* lightThemeValue = L"AppsUseLightTheme";
// Older SDK headers lack the name; the value is fixed from Windows 10 20H1 on.
constexpr DWORD immersiveDarkModeAttribute = 20;

// Touched on the main thread only: the window class lives while any Win32Window does.
int activeWindowCount = 0;
bool windowClassRegistered = false;

void unregisterWindowClass() {
    UnregisterClassW(windowClassName, GetModuleHandleW(nullptr));
    windowClassRegistered = false;
}

// Lets the title bar and frame scale with the monitor (Windows 10 1607 on; absent before).
void enableFrameDpiScaling(HWND window) {
    HMODULE user32 = LoadLibraryA("User32.dll");
    if (!user32)
        return;
    using EnableNonClientDpiScaling = BOOL(WINAPI*)(HWND);
    auto enable = reinterpret_cast<EnableNonClientDpiScaling>(
        reinterpret_cast<void*>(GetProcAddress(user32, "EnableNonClientDpiScaling")));
    if (enable)
        enable(window);
    // Gives back only the reference taken by LoadLibraryA above.
    FreeLibrary(user32);
}

// The fraction is cut off, not rounded: 1280 at 1.5 gives 1920, and 10 at 1.25 gives 12.
int scaled(int value, double scale) {
    return static_cast<int>(value * scale);
}

} // namespace

Win32Window::Win32Window() {
    ++activeWindowCount;
}

Win32Window::~Win32Window() {
    // The count drops first, so that destroyWindow sees zero for the last object and removes the
    // window class. Virtual calls made from here reach this class's own versions, as the subclass
    // part is already gone.
    --activeWindowCount;
    destroyWindow();
}

bool Win32Window::createWindow(const std::wstring& title, const Point& origin, const Size& size) {
    // A second call on the same object replaces its window.
    destroyWindow();

    if (!windowClassRegistered) {
        // No background brush: the content window covers the whole client area.
        WNDCLASSW windowClass{};
        windowClass.style = CS_HREDRAW | CS_VREDRAW;
        windowClass.lpfnWndProc = windowProc;
        windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.hIcon = LoadIconW(windowClass.hInstance, MAKEINTRESOURCEW(IDI_APP_ICON));
        windowClass.lpszClassName = windowClassName;
        RegisterClassW(&windowClass);
        windowClassRegistered = true;
    }

    const POINT target{origin.x, origin.y};
    // An origin outside every monitor still gets a scale, that of the nearest one.
    HMONITOR monitor = MonitorFromPoint(target, MONITOR_DEFAULTTONEAREST);
    // 96 DPI is a scale of 1, so a monitor at 144 DPI gives 1.5.
    const double scale = VantorGetDpiForMonitor(monitor) / 96.0;

    // The last argument hands this object to windowProc, which sets _windowHandle before the call
    // returns; onWindowCreated can therefore rely on the handle.
    HWND window = CreateWindowW(windowClassName, title.c_str(), WS_OVERLAPPEDWINDOW,
                                scaled(origin.x, scale), scaled(origin.y, scale),
                                scaled(size.width, scale), scaled(size.height, scale), nullptr,
                                nullptr, GetModuleHandleW(nullptr), this);
    if (!window)
        return false;
    applySystemTheme(window);
    return onWindowCreated();
}

void Win32Window::showWindow() {
    if (_windowHandle)
        ShowWindow(_windowHandle, SW_SHOWNORMAL);
}

void Win32Window::destroyWindow() {
    // Subclasses let go of their content while the window still exists. DestroyWindow below sends
    // WM_DESTROY, which enters this method again, so onWindowDestroyed can run more than once for
    // a window and must allow for that.
    onWindowDestroyed();
    if (_windowHandle) {
        DestroyWindow(_windowHandle);
        _windowHandle = nullptr;
    }
    if (activeWindowCount == 0)
        unregisterWindowClass();
}

void Win32Window::attachContent(HWND content) {
    _contentHandle = content;
    // The parent is set first because MoveWindow places a child relative to its parent's client
    // area.
    SetParent(content, _windowHandle);
    const RECT frame = clientArea();
    MoveWindow(content, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top,
               TRUE);
    SetFocus(_contentHandle);
}

RECT Win32Window::clientArea() const {
    RECT frame{};
    GetClientRect(_windowHandle, &frame);
    return frame;
}

LRESULT Win32Window::handleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_DESTROY:
        // The handle is cleared before the nested destroyWindow, which would otherwise call
        // DestroyWindow on a window already being destroyed.
        _windowHandle = nullptr;
        destroyWindow();
        if (_quitWhenClosed)
            PostQuitMessage(0);
        return 0;
    case WM_SIZE:
        // Sizes can arrive before any content is attached.
        if (_contentHandle) {
            const RECT frame = clientArea();
            MoveWindow(_contentHandle, frame.left, frame.top, frame.right - frame.left,
                       frame.bottom - frame.top, TRUE);
        }
        return 0;
    case WM_ACTIVATE:
        // Keyboard input belongs to the content, so the frame passes the focus on.
        if (_contentHandle)
            SetFocus(_contentHandle);
        return 0;
    case WM_DPICHANGED: {
        // The system proposes a rectangle for the new DPI. Taking it changes the window's size,
        // and the resulting WM_SIZE fits the content.
        const auto* suggested = reinterpret_cast<const RECT*>(lparam);
        SetWindowPos(window, nullptr, suggested->left, suggested->top,
                     suggested->right - suggested->left, suggested->bottom - suggested->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_DWMCOLORIZATIONCOLORCHANGED:
        applySystemTheme(window);
        return 0;
    default:
        return DefWindowProcW(window, message, wparam, lparam);
    }
}

LRESULT CALLBACK Win32Window::windowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lparam);
        auto* self = static_cast<Win32Window*>(creation->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        enableFrameDpiScaling(window);
        self->_windowHandle = window;
        // The default handling must still run: a zero result here would make CreateWindowW fail.
        return DefWindowProcW(window, message, wparam, lparam);
    }
    if (auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(window, GWLP_USERDATA)))
        return self->handleMessage(window, message, wparam, lparam);
    // Messages sent before WM_NCCREATE find no stored object and get the default handling.
    return DefWindowProcW(window, message, wparam, lparam);
}

void Win32Window::applySystemTheme(HWND window) {
    DWORD light = 0;
    DWORD size = sizeof(light);
    // If the value cannot be read, the title bar stays as it is.
    if (RegGetValueW(HKEY_CURRENT_USER, themeKey, lightThemeValue, RRF_RT_REG_DWORD, nullptr,
                     &light, &size) != ERROR_SUCCESS)
        return;
    // The value 0 means dark apps; any other counts as light.
    const BOOL dark = light == 0 ? TRUE : FALSE;
    DwmSetWindowAttribute(window, immersiveDarkModeAttribute, &dark, sizeof(dark));
}
