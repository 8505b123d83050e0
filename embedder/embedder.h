#pragma once

// The engine's embedding interface: what a host program uses to start the application library and
// show its view. Opaque handles and plain functions, so that a host needs nothing of the engine's
// inner types. Every call belongs on the thread that runs the Qt event loop.

#include <cstdint>

class QWidget;

extern "C" {

struct VantorEngine;
struct VantorViewController;
struct VantorView;

typedef VantorEngine* VantorEngineRef;
typedef VantorViewController* VantorViewControllerRef;
typedef VantorView* VantorViewRef;

typedef void (*VantorVoidCallback)(void* userData);

// The engine's start-up properties. Texts are UTF-8; relative paths are taken from the folder of
// the running program, not the current directory. The engine copies everything it keeps.
struct VantorEngineProperties {
    const char* assetsPath;     // the asset folder handed to the application
    const char* icuDataPath;    // kept for hosts that ship one; Qt brings its own, so unused here
    const char* aotLibraryPath; // the application library, loaded at run time
    const char* entrypoint;     // symbol to call; null or "" means VANTOR_APP_ENTRY_SYMBOL
    int entrypointArgc;         // arguments for the application's entry, without the program path
    const char* const* entrypointArgv; // null when entrypointArgc is 0
};

// Makes the QApplication when none exists yet (it then lives as long as this engine), loads the
// application library and resolves its entry. Returns null, with the reason on stderr, when the
// library or its entry cannot be loaded.
VantorEngineRef VantorEngineCreate(const VantorEngineProperties* properties);

// Frees an engine that no view controller has taken over. Returns false for a null engine.
bool VantorEngineDestroy(VantorEngineRef engine);

// The callback runs once, on the event loop, after the view's next frame has been painted.
// Setting another before it ran replaces it.
void VantorEngineSetNextFrameCallback(VantorEngineRef engine, VantorVoidCallback callback,
                                      void* userData);

// Picks up fonts installed since start.
void VantorEngineReloadSystemFonts(VantorEngineRef engine);

// Takes the engine over (also when it fails: the engine is then destroyed), creates the view of
// width x height physical pixels and calls the application's entry into it. Returns null, with the
// reason on stderr, when the engine is null or the entry reports a failure.
VantorViewControllerRef VantorViewControllerCreate(int width, int height, VantorEngineRef engine);

// Destroys the view, then the engine.
void VantorViewControllerDestroy(VantorViewControllerRef controller);

VantorEngineRef VantorViewControllerGetEngine(VantorViewControllerRef controller);
VantorViewRef VantorViewControllerGetView(VantorViewControllerRef controller);

// Schedules a new frame, also while the view is not on screen yet (it is then drawn off screen).
void VantorViewControllerForceRedraw(VantorViewControllerRef controller);

// The view as a widget, for hosts that place it in a Qt window of their own.
QWidget* VantorViewGetWidget(VantorViewRef view);

// The view's native window, for hosts that embed it with the window system's own calls.
// Giving it out turns the view into a native child window.
std::uintptr_t VantorViewGetNativeWindow(VantorViewRef view);
}
