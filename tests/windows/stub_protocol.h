#pragma once

#include <windows.h>

// What the stub engine and the check that drives the host agree on.

// Sent to the stub's view window: the engine has presented a frame.
constexpr UINT stubPresentFrameMessage = WM_APP + 0x50;
// A top-level message the stub engine claims, with the result it gives.
constexpr UINT stubClaimedMessage = WM_APP + 0x51;
constexpr LRESULT stubClaimedResult = 0x5EED;

// Sent to the stub's view window: send WM_DPICHANGED to the top-level window from inside its
// process (a message whose parameter points into memory does not cross processes under Wine),
// suggesting the rectangle at (LOWORD, HIWORD of wparam) of size (LOWORD, HIWORD of lparam).
constexpr UINT stubDpiChangeMessage = WM_APP + 0x52;

constexpr const wchar_t* stubViewClassName = L"VantorStubView";
