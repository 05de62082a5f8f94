// The main window: hosts the UI engine's view, which runs the application
// library, and shows itself once the engine has drawn its first frame.
#pragma once

#include "engine_embedding.h"
#include "win32_window.h"

#include <string>
#include <vector>

// What the engine runs: paths relative to the program's folder, and the
// arguments handed to the application's entry point.
struct EngineProject {
    std::wstring assetsPath;
    std::wstring icuDataPath;
    std::wstring applicationLibraryPath;
    std::vector<std::string> entryPointArguments;

    // The engine's files in the folder "data" beside the program.
    static EngineProject fromDataFolder(const std::wstring &folder);
};

class EngineWindow : public Win32Window {
public:
    explicit EngineWindow(EngineProject project);
    ~EngineWindow() override;

protected:
    LRESULT handleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override;
    bool createContent() override;
    void releaseContent() override;

private:
    friend void showWindowOnFirstFrame(void *window);

    EngineProject m_project;
    EngineViewControllerRef m_controller = nullptr;
};

// The engine's next-frame callback: shows the window it was given.
void showWindowOnFirstFrame(void *window);

// Registers the secure-storage, printing and URL-launcher plug-ins, in
// that order.
void registerPlugins(EngineRef engine);
