/*
 * Puts the engine's view inside the Win32 window and ties the engine's lifetime to it. The base
 * class's create() calls createContent(), which starts the engine from the paths in m_project,
 * registers the plug-ins and hands the view over as child content. The window stays hidden until
 * the next-frame callback calls show(). While m_controller is set, handleMessage() offers messages
 * to the engine before the base class sees them.
 */
#include "engine_window.h"

#include <utility>

EngineProject EngineProject::fromDataFolder(const std::wstring &folder)
{
    EngineProject project;
    project.assetsPath = folder + L"\\assets";
    project.icuDataPath = folder + L"\\icudtl.dat";
    project.applicationLibraryPath = folder + L"\\app.so";
    return project;
}

EngineWindow::EngineWindow(EngineProject project) : m_project(std::move(project)) {}

EngineWindow::~EngineWindow()
{
    // Must happen here: once this destructor is done, the base destructor's virtual call reaches
    // only the empty base version, which would leave the engine running.
    releaseContent();
}

bool EngineWindow::createContent()
{
    if (!Win32Window::createContent())
        return false;

    // These pointers, like the paths below, borrow from the strings in m_project, which must stay
    // unchanged while the engine is being created.
    std::vector<const char *> arguments;
    for (const std::string &argument : m_project.entryPointArguments)
        arguments.push_back(argument.c_str());
    EngineProjectProperties properties{};
    properties.assetsPath = m_project.assetsPath.c_str();
    properties.icuDataPath = m_project.icuDataPath.c_str();
    properties.applicationLibraryPath = m_project.applicationLibraryPath.c_str();
    properties.entryPointName = nullptr;
    properties.entryPointArgumentCount = static_cast<int>(arguments.size());
    properties.entryPointArguments = arguments.empty() ? nullptr : arguments.data();

    const RECT frame = clientArea();
    releaseContent();
    m_controller = EngineViewControllerCreate(frame.right - frame.left, frame.bottom - frame.top, &properties);
    if (m_controller == nullptr)
        return false;
    EngineRef engine = EngineViewControllerGetEngine(m_controller);
    EngineViewRef view = EngineViewControllerGetView(m_controller);
    // On this failure m_controller stays set, and a later releaseContent() destroys it.
    if (engine == nullptr || view == nullptr)
        return false;
    registerPlugins(engine);
    setChildContent(EngineViewGetNativeWindow(view));
    EngineSetNextFrameCallback(engine, showWindowOnFirstFrame, this);
    // A frame may already have been drawn before the callback was set: ask
    // for another, so the window always becomes visible.
    EngineViewControllerForceRedraw(m_controller);
    return true;
}

void EngineWindow::releaseContent()
{
    if (m_controller != nullptr) {
        EngineViewControllerDestroy(m_controller);
        m_controller = nullptr;
    }
}

LRESULT EngineWindow::handleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    // Null while the window is being created, when messages arrive before createContent() has run,
    // and again after releaseContent().
    if (m_controller != nullptr) {
        LRESULT result = 0;
        if (EngineViewControllerHandleTopLevelWindowProc(m_controller, window, message, wparam, lparam, &result))
            return result;
    }
    // There is no return here, so the base class still gets the message.
    if (message == WM_FONTCHANGE && m_controller != nullptr)
        EngineReloadSystemFonts(EngineViewControllerGetEngine(m_controller));
    return Win32Window::handleMessage(window, message, wparam, lparam);
}

void showWindowOnFirstFrame(void *window)
{
    static_cast<EngineWindow *>(window)->show();
}

void registerPlugins(EngineRef engine)
{
    SecureStoragePluginRegisterWithRegistrar(EngineGetPluginRegistrar(engine, "SecureStoragePlugin"));
    PrintingPluginRegisterWithRegistrar(EngineGetPluginRegistrar(engine, "PrintingPlugin"));
    UrlLauncherPluginRegisterWithRegistrar(EngineGetPluginRegistrar(engine, "UrlLauncherPlugin"));
}
