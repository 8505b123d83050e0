#ifndef VANTOR_EMBEDDER_H
#define VANTOR_EMBEDDER_H

/* The engine's embedding interface: what a host program uses to start the application library and
 * show its view. A C interface of opaque handles and plain functions, so that a host needs nothing
 * of the engine's inner types, and so that the Windows host and the Linux launcher call the same
 * operations. Every call belongs on the thread that runs the event loop. */

#include <stdbool.h>
#include <stdint.h>

#ifdef _WIN32
#include <windows.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VantorEngine* VantorEngineRef;
typedef struct VantorViewController* VantorViewControllerRef;
typedef struct VantorView* VantorViewRef;

typedef void (*VantorVoidCallback)(void* userData);

/* File paths in the system's own form: UTF-16 on Windows, where a path need not be valid in any
 * narrower encoding, bytes elsewhere. */
#ifdef _WIN32
typedef wchar_t VantorPathChar;
#else
typedef char VantorPathChar;
#endif

/* The engine's start-up properties. Relative paths are taken from the folder of the running
 * program, not the current directory. The engine copies everything it keeps. */
typedef struct VantorEngineProperties {
    const VantorPathChar* assetsPath;     /* the asset folder handed to the application */
    const VantorPathChar* icuDataPath;    /* kept for hosts that ship one; Qt brings its own */
    const VantorPathChar* aotLibraryPath; /* the application library, loaded at run time */
    const char* entrypoint; /* UTF-8 symbol to call; null or "" means VANTOR_APP_ENTRY_SYMBOL */
    int entrypointArgc;     /* arguments for the application's entry, without the program path */
    const char* const* entrypointArgv; /* UTF-8; null when entrypointArgc is 0 */
} VantorEngineProperties;

/* Makes the QApplication when none exists yet (it then lives as long as this engine), loads the
 * application library and resolves its entry. Returns null, with the reason on stderr, when the
 * library or its entry cannot be loaded. */
VantorEngineRef VantorEngineCreate(const VantorEngineProperties* properties);

/* Frees an engine that no view controller has taken over. Returns false for a null engine. */
bool VantorEngineDestroy(VantorEngineRef engine);

/* The callback runs once, on the event loop, after the view's next frame has been painted.
 * Setting another before it ran replaces it. */
void VantorEngineSetNextFrameCallback(VantorEngineRef engine, VantorVoidCallback callback,
                                      void* userData);

/* Picks up fonts installed since start. */
void VantorEngineReloadSystemFonts(VantorEngineRef engine);

/* Takes the engine over (also when it fails: the engine is then destroyed), creates the view of
 * width x height physical pixels and calls the application's entry into it. Returns null, with the
 * reason on stderr, when the engine is null or the entry reports a failure. */
VantorViewControllerRef VantorViewControllerCreate(int width, int height, VantorEngineRef engine);

/* Destroys the view, then the engine. */
void VantorViewControllerDestroy(VantorViewControllerRef controller);

VantorEngineRef VantorViewControllerGetEngine(VantorViewControllerRef controller);
VantorViewRef VantorViewControllerGetView(VantorViewControllerRef controller);

/* Schedules a new frame, also while the view is not on screen yet (it is then drawn off screen). */
void VantorViewControllerForceRedraw(VantorViewControllerRef controller);

/* The view's native window (an HWND on Windows), for hosts that embed it with the window system's
 * own calls. Giving it out turns the view into a native child window. */
uintptr_t VantorViewGetNativeWindow(VantorViewRef view);

#ifdef _WIN32
/* Offers a message of the host's top-level window to the engine first. Returns true, with the
 * message's result in *result, when the engine handled it; the host handles it otherwise. */
bool VantorViewControllerHandleTopLevelWindowProc(VantorViewControllerRef controller, HWND window,
                                                  UINT message, WPARAM wparam, LPARAM lparam,
                                                  LRESULT* result);

/* The monitor's DPI: 96 at 100 % scaling. */
UINT VantorGetDpiForMonitor(HMONITOR monitor);

/* Makes the engine's own output follow standard output and error after the host reopened them
 * (for instance on a console it has just attached). */
void VantorResyncOutputStreams(void);
#endif

#ifdef __cplusplus
} /* extern "C" */

class QWidget;
/* The view as a widget, for hosts that place it in a Qt window of their own. */
extern "C" QWidget* VantorViewGetWidget(VantorViewRef view);
#endif

#endif /* VANTOR_EMBEDDER_H */
