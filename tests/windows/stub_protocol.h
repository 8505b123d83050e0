#pragma once

#include <windows.h>

// What the stub engine and the check that drives the host agree on.

// Sent to the stub's view window: the engine has presented a frame.
constexpr UINT stubPresentFrameMessage = WM_APP + 0x50;
// A top-level message the stub engine claims, with the result it gives.
constexpr UINT stubClaimedMessage = WM_APP + 0x51;
constexpr LRESULT stubClaimedResult = 0x5EED;

constexpr const wchar_t* stubViewClassName = L"VantorStubView";
