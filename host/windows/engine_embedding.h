// The UI engine's Windows embedding library and the three native plug-in
// libraries, as the host program sees them: plain C functions exported by
// DLLs beside the program. The host calls nothing else of the engine.
#pragma once

#include <windows.h>

#include <stdbool.h>
#include <stdint.h>

#ifdef KESTRUM_ENGINE_BUILD
#define KESTRUM_ENGINE_EXPORT __declspec(dllexport)
#else
#define KESTRUM_ENGINE_EXPORT __declspec(dllimport)
#endif

#ifdef KESTRUM_PLUGIN_BUILD
#define KESTRUM_PLUGIN_EXPORT __declspec(dllexport)
#else
#define KESTRUM_PLUGIN_EXPORT __declspec(dllimport)
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct EngineViewControllerState *EngineViewControllerRef;
typedef struct EngineState *EngineRef;
typedef struct EngineViewState *EngineViewRef;
typedef struct EnginePluginRegistrarState *EnginePluginRegistrarRef;

// What the engine runs: its assets, the ICU data file and the application
// library, with the arguments handed to the application's entry point. Paths
// relative to the program's folder are resolved by the library.
typedef struct {
    const wchar_t *assetsPath;
    const wchar_t *icuDataPath;
    const wchar_t *applicationLibraryPath;
    // Null for the library's default entry point.
    const char *entryPointName;
    int entryPointArgumentCount;
    const char **entryPointArguments;
} EngineProjectProperties;

typedef void (*EngineFrameCallback)(void *userData);

// Creates the engine for the project and a view of the given size in
// physical pixels, and starts the engine. Null when nothing could be made.
KESTRUM_ENGINE_EXPORT EngineViewControllerRef EngineViewControllerCreate(int width, int height,
                                                                          const EngineProjectProperties *project);
// Stops the engine and releases the view.
KESTRUM_ENGINE_EXPORT void EngineViewControllerDestroy(EngineViewControllerRef controller);
// Either may be null after a failed creation.
KESTRUM_ENGINE_EXPORT EngineRef EngineViewControllerGetEngine(EngineViewControllerRef controller);
KESTRUM_ENGINE_EXPORT EngineViewRef EngineViewControllerGetView(EngineViewControllerRef controller);
// Offers a message of the top-level window to the engine; true when it
// handled the message and wrote the result.
KESTRUM_ENGINE_EXPORT bool EngineViewControllerHandleTopLevelWindowProc(EngineViewControllerRef controller,
                                                                        HWND window, UINT message, WPARAM wparam,
                                                                        LPARAM lparam, LRESULT *result);
KESTRUM_ENGINE_EXPORT void EngineViewControllerForceRedraw(EngineViewControllerRef controller);
KESTRUM_ENGINE_EXPORT HWND EngineViewGetNativeWindow(EngineViewRef view);
KESTRUM_ENGINE_EXPORT EnginePluginRegistrarRef EngineGetPluginRegistrar(EngineRef engine, const char *name);
// Calls the callback once, after the engine has drawn its next frame.
KESTRUM_ENGINE_EXPORT void EngineSetNextFrameCallback(EngineRef engine, EngineFrameCallback callback,
                                                      void *userData);
KESTRUM_ENGINE_EXPORT void EngineReloadSystemFonts(EngineRef engine);
KESTRUM_ENGINE_EXPORT UINT EngineDesktopGetDpiForMonitor(HMONITOR monitor);
// Brings the library's own output streams in step after the process's
// standard streams were reopened.
KESTRUM_ENGINE_EXPORT void EngineDesktopResyncOutputStreams(void);

// The native plug-in libraries: each registers itself with the registrar the
// engine hands out for its name.
KESTRUM_PLUGIN_EXPORT void SecureStoragePluginRegisterWithRegistrar(EnginePluginRegistrarRef registrar);
KESTRUM_PLUGIN_EXPORT void PrintingPluginRegisterWithRegistrar(EnginePluginRegistrarRef registrar);
KESTRUM_PLUGIN_EXPORT void UrlLauncherPluginRegisterWithRegistrar(EnginePluginRegistrarRef registrar);

#ifdef __cplusplus
}
#endif
