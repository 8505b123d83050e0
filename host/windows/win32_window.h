#pragma once

#include <windows.h>

#include <string>

// A top-level window scaled to its monitor's DPI, with a child content window over its whole client
// area and a title bar that follows the system's light or dark app theme. Subclasses handle its
// messages and add what lives in it.
class Win32Window {
public:
    struct Point {
        int x;
        int y;
    };
    struct Size {
        int width;
        int height;
    };

    Win32Window();
    virtual ~Win32Window();
    Win32Window(const Win32Window&) = delete;
    Win32Window& operator=(const Win32Window&) = delete;

    // Creates the window hidden. Origin and size in logical pixels; the size is the whole
    // window's, frame included. False when the window or what onWindowCreated adds fails.
    bool createWindow(const std::wstring& title, const Point& origin, const Size& size);
    void showWindow();
    void destroyWindow();
    void attachContent(HWND content);
    RECT clientArea() const;
    HWND windowHandle() const { return _windowHandle; }
    void setQuitWhenClosed(bool quitWhenClosed) { _quitWhenClosed = quitWhenClosed; }

protected:
    virtual LRESULT handleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    virtual bool onWindowCreated() { return true; }
    virtual void onWindowDestroyed() {}

private:
    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    static void applySystemTheme(HWND window);

    bool _quitWhenClosed = false;
    HWND _windowHandle = nullptr;
    HWND _contentHandle = nullptr;
};
