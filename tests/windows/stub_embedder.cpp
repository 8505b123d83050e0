// A stand-in for the engine's Windows embedding library, for the host's checks under Wine. It
// writes every call into the record (stub_record.h) and shows a plain child window where the
// engine's view would be.
//   VANTOR_STUB_DPI    the DPI it reports for every monitor (default: the system's)
//   VANTOR_STUB_FAIL   "engine", "controller" or "view": that step fails
//   VANTOR_STUB_FRAME  "manual": a frame is presented only when the view window receives
//                      stubPresentFrameMessage; otherwise right after each redraw request

#include "embedder.h"
#include "stub_protocol.h"
#include "stub_record.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Plays the engine's part for a host process: it creates an engine, a view controller and a plain
// child window, and logs the host's calls as text lines a check can read. The engine holds one
// pending frame callback. Its pointer is also kept in the view window's user data, so that a
// message to the window can find the callback. A redraw request posts the present message, the
// window procedure runs the callback, and a line then tells how the top-level window looked before
// and after. A controller owns its engine and tears down the window before the engine that window
// points to.
struct VantorEngine {
    // Null while no frame is awaited; filled by VantorEngineSetNextFrameCallback and emptied by
    // presentFrame.
    VantorVoidCallback callback = nullptr;
    void* userData = nullptr;
};

struct VantorView {
    // Stays null when the view step is told to fail or the window could not be created.
    HWND window = nullptr;
};

struct VantorViewController {
    // Owned: VantorViewControllerDestroy destroys it along with the controller.
    VantorEngine* engine = nullptr;
    VantorView view;
};

namespace {

// An unset variable and an empty one look the same to callers: both give an empty string.
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

bool failsAt(const char* step) {
    return environment("VANTOR_STUB_FAIL") == step;
}

std::string utf8(const wchar_t* text) {
    if (!text)
        return {};
    // With -1 as input length the count includes the terminator, so L"ab" gives 3. The final
    // resize cuts the string back to its 2 real bytes. If the conversion fails, length is 0 and
    // the one zero byte allocated below shrinks to an empty string.
    const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<size_t>(length > 0 ? length : 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), length, nullptr, nullptr);
    result.resize(std::strlen(result.c_str()));
    return result;
}

HWND topLevelOf(HWND window) {
    HWND root = GetAncestor(window, GA_ROOT);
    return root ? root : window;
}

// Delivers the pending callback at most once. With no callback waiting it returns without writing
// a line, so a frame line in the record means a callback really ran.
void presentFrame(HWND view) {
    auto* engine = reinterpret_cast<VantorEngine*>(GetWindowLongPtrW(view, GWLP_USERDATA));
    if (!engine || !engine->callback)
        return;
    HWND top = topLevelOf(view);
    // Must be read before the callback, which may itself show the window; the other states are
    // read afterwards.
    const bool shownBefore = IsWindowVisible(top);
    const VantorVoidCallback callback = engine->callback;
    void* const userData = engine->userData;
    // Emptied before the call, not after, so that a callback which registers the next one does not
    // have it wiped on return.
    engine->callback = nullptr;
    engine->userData = nullptr;
    callback(userData);
    recordLine("frame shownBefore=" + std::to_string(shownBefore) +
               " shownAfter=" + std::to_string(IsWindowVisible(top) != FALSE) +
               " minimized=" + std::to_string(IsIconic(top) != FALSE) +
               " maximized=" + std::to_string(IsZoomed(top) != FALSE) +
               " classIcon=" + std::to_string(GetClassLongPtrW(top, GCLP_HICON) != 0));
}

LRESULT CALLBACK viewProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        RECT area;
        GetClientRect(window, &area);
        HBRUSH fill = CreateSolidBrush(RGB(0x12, 0x16, 0x22));
        FillRect(dc, &area, fill);
        DeleteObject(fill);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, RGB(0xE8, 0xEC, 0xF4));
        DrawTextW(dc, L"stub engine view", -1, &area, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        // BeginPaint and EndPaint validate the window; without the pair, WM_PAINT would keep
        // coming back.
        EndPaint(window, &paint);
        return 0;
    }
    case WM_SETFOCUS:
        recordLine("focus");
        return 0;
    case stubDpiChangeMessage: {
        // Both words are unsigned, so only positions from 0 to 65535 can be asked for. Position
        // 10, 20 with size 800, 600 becomes the rectangle 10, 20, 810, 620.
        const int left = LOWORD(wparam);
        const int top = HIWORD(wparam);
        RECT suggested{left, top, left + LOWORD(lparam), top + HIWORD(lparam)};
        // Sent rather than posted: the rectangle lives on this stack frame and must last until the
        // host has handled the message. Both words carry the new DPI, 144, which is 150% of 96.
        SendMessageW(topLevelOf(window), WM_DPICHANGED, MAKEWPARAM(144, 144),
                     reinterpret_cast<LPARAM>(&suggested));
        return 0;
    }
    case stubPresentFrameMessage:
        presentFrame(window);
        return 0;
    default:
        return DefWindowProcW(window, message, wparam, lparam);
    }
}

HWND createViewWindow(int width, int height, VantorEngine* engine) {
    // Registration is done once per process and tried again on the next call if it failed.
    static bool registered = false;
    if (!registered) {
        WNDCLASSW viewClass{};
        viewClass.lpfnWndProc = viewProc;
        viewClass.hInstance = GetModuleHandleW(nullptr);
        viewClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        viewClass.lpszClassName = stubViewClassName;
        registered = RegisterClassW(&viewClass) != 0;
    }
    // A child of the message-only window until the host gives it a parent, as an engine's view is.
    HWND view = CreateWindowExW(0, stubViewClassName, L"", WS_CHILD | WS_VISIBLE, 0, 0, width,
                                height, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), nullptr);
    // Set only after creation, so messages that arrive while the window is being created find no
    // engine; presentFrame checks for that.
    if (view)
        SetWindowLongPtrW(view, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(engine));
    return view;
}

} // namespace

extern "C" {

// The line is written before the failure check, so an attempt that is told to fail still shows
// what the host passed.
VantorEngineRef VantorEngineCreate(const VantorEngineProperties* properties) {
    std::string line = "engine-create";
    line += " assets=" + hexOf(utf8(properties->assetsPath));
    line += " icu=" + hexOf(utf8(properties->icuDataPath));
    line += " aot=" + hexOf(utf8(properties->aotLibraryPath));
    line += " entry=" + hexOf(properties->entrypoint ? properties->entrypoint : "");
    line += " argc=" + std::to_string(properties->entrypointArgc);
    if (!properties->entrypointArgv) {
        line += " argv=null";
    } else {
        line += " argv=";
        for (int i = 0; i < properties->entrypointArgc; ++i) {
            // Arguments are hex encoded, so a comma can only be a separator.
            if (i > 0)
                line += ',';
            line += hexOf(properties->entrypointArgv[i]);
        }
    }
    // The command line as the process got it, in UTF-16 code units: shows that a case meant to
    // carry invalid UTF-16 really does.
    line += " commandLine=";
    // Four digits per unit, so "A" becomes 0041 and an unpaired surrogate stays visible as it is.
    for (const wchar_t* unit = GetCommandLineW(); *unit; ++unit) {
        char digits[8];
        std::snprintf(digits, sizeof digits, "%04x", static_cast<unsigned>(*unit));
        line += digits;
    }
    // What the manifest made of the process, read where the engine would first care about it.
    line += " dpiAwareness=" + std::to_string(static_cast<int>(GetAwarenessFromDpiAwarenessContext(
                                   GetThreadDpiAwarenessContext())));
    recordLine(line);
    if (failsAt("engine")) {
        std::fprintf(stderr, "stub engine: engine creation fails as asked\n");
        return nullptr;
    }
    return new VantorEngine;
}

bool VantorEngineDestroy(VantorEngineRef engine) {
    recordLine("engine-destroy");
    const bool given = engine != nullptr;
    delete engine;
    return given;
}

// There is one slot: a second call before the frame replaces the first callback.
void VantorEngineSetNextFrameCallback(VantorEngineRef engine, VantorVoidCallback callback,
                                      void* userData) {
    recordLine("next-frame-callback");
    engine->callback = callback;
    engine->userData = userData;
}

void VantorEngineReloadSystemFonts(VantorEngineRef) {
    recordLine("fonts-reload");
}

// Takes over the engine. When the controller step fails the engine is destroyed here, so the
// caller must not destroy it again. When the view step fails a controller still comes back, but
// VantorViewControllerGetView returns null for it.
VantorViewControllerRef VantorViewControllerCreate(int width, int height, VantorEngineRef engine) {
    recordLine("controller-create width=" + std::to_string(width) + " height=" +
               std::to_string(height) + " engine=" + std::to_string(engine != nullptr));
    if (!engine)
        return nullptr;
    if (failsAt("controller")) {
        std::fprintf(stderr, "stub engine: view controller creation fails as asked\n");
        VantorEngineDestroy(engine);
        return nullptr;
    }
    auto* controller = new VantorViewController;
    controller->engine = engine;
    if (!failsAt("view"))
        controller->view.window = createViewWindow(width, height, engine);
    return controller;
}

void VantorViewControllerDestroy(VantorViewControllerRef controller) {
    // Whether the view still stands in the host's window: released on the window's destroy message
    // it does; released only when the host exits, the window took it down before.
    const bool inWindow = controller && controller->view.window &&
                          IsWindow(controller->view.window) &&
                          GetParent(controller->view.window) != nullptr;
    recordLine("controller-destroy viewInWindow=" + std::to_string(inWindow));
    if (!controller)
        return;
    // The host's window may already have destroyed its child, hence the IsWindow check. The window
    // goes before the engine because its user data points there.
    if (controller->view.window && IsWindow(controller->view.window))
        DestroyWindow(controller->view.window);
    VantorEngineDestroy(controller->engine);
    delete controller;
}

VantorEngineRef VantorViewControllerGetEngine(VantorViewControllerRef controller) {
    return controller ? controller->engine : nullptr;
}

VantorViewRef VantorViewControllerGetView(VantorViewControllerRef controller) {
    // The pointer leads into the controller and is valid only as long as the controller is.
    return controller && controller->view.window ? &controller->view : nullptr;
}

void VantorViewControllerForceRedraw(VantorViewControllerRef controller) {
    HWND view = controller->view.window;
    recordLine("redraw shown=" + std::to_string(IsWindowVisible(topLevelOf(view)) != FALSE));
    InvalidateRect(view, nullptr, TRUE);
    // Posted, so the callback runs from the host's message loop after this call has returned,
    // never inside it.
    if (environment("VANTOR_STUB_FRAME") != "manual")
        PostMessageW(view, stubPresentFrameMessage, 0, 0);
}

uintptr_t VantorViewGetNativeWindow(VantorViewRef view) {
    recordLine("native-window");
    return reinterpret_cast<uintptr_t>(view->window);
}

// The result is written only when true is returned; on false the host has to handle the message
// itself.
bool VantorViewControllerHandleTopLevelWindowProc(VantorViewControllerRef, HWND, UINT message,
                                                  WPARAM, LPARAM, LRESULT* result) {
    if (message != stubClaimedMessage)
        return false;
    recordLine("claimed");
    *result = stubClaimedResult;
    return true;
}

UINT VantorGetDpiForMonitor(HMONITOR monitor) {
    // Unset or non-numeric text turns into 0, which selects the screen's own value below; "144"
    // gives 144 whichever monitor is asked about.
    UINT dpi = static_cast<UINT>(std::atoi(environment("VANTOR_STUB_DPI").c_str()));
    if (dpi == 0) {
        HDC screen = GetDC(nullptr);
        dpi = static_cast<UINT>(GetDeviceCaps(screen, LOGPIXELSX));
        ReleaseDC(nullptr, screen);
    }
    recordLine("dpi monitor=" + std::to_string(monitor != nullptr) +
               " value=" + std::to_string(dpi));
    return dpi;
}

void VantorResyncOutputStreams(void) {
    recordLine("resync");
}

} // extern "C"
