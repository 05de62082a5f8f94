// The Windows program: prepares the process, opens the main window with the
// UI engine inside and runs the message loop until the window closes.
#include "engine_window.h"
#include "utils.h"

#include <windows.h>
#include <objbase.h>

int APIENTRY wWinMain(HINSTANCE, HINSTANCE, wchar_t *, int)
{
    // Output goes to the console the program was started from; under a
    // debugger without one, to a console of its own.
    if (!::AttachConsole(ATTACH_PARENT_PROCESS) && ::IsDebuggerPresent())
        createAndAttachConsole();

    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

    EngineProject project = EngineProject::fromDataFolder(L"data");
    project.entryPointArguments = commandLineArguments();

    auto *window = new EngineWindow(project);
    if (!window->create(L"Kestrum", Win32Window::Point{10, 10}, Win32Window::Size{1280, 720})) {
        delete window;
        return EXIT_FAILURE;
    }
    window->setQuitOnClose(true);

    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0)) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }

    ::CoUninitialize();
    delete window;
    return EXIT_SUCCESS;
}
