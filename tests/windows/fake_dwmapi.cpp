// A stand-in for the window manager library (dwmapi.dll) that only records which window attribute
// the host sets, since Wine accepts the attribute and keeps nothing to read back. It sits beside
// the host and is loaded instead of Wine's own through a DLL override.

#include "stub_record.h"

#include <windows.h>

#include <string>

extern "C" __declspec(dllexport) HRESULT WINAPI
    DwmSetWindowAttribute(HWND window, DWORD attribute, LPCVOID value, DWORD size) {
    std::string line = "dwm window=" + std::to_string(reinterpret_cast<uintptr_t>(window)) +
                       " attribute=" + std::to_string(attribute) + " size=" + std::to_string(size);
    if (value && size == sizeof(BOOL))
        line += " value=" + std::to_string(*static_cast<const BOOL*>(value));
    recordLine(line);
    return S_OK;
}
