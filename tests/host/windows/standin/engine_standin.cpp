// A stand-in for the UI engine's embedding library. It records every call,
// paints a plain view window and, once the host has asked for a frame, plays
// the part of the engine's first frame. With KESTRUM_STANDIN_SCRIPT=close it
// then checks the window the way a user's system would change it (a resize,
// a theme change, a font change) and closes it.
#include "engine_embedding.h"
#include "standin_log.h"

#include <cstdio>
#include <cstdlib>
#include <string>

// Holds one pending frame callback with its user data; a null callback means that no frame is
// awaited.
struct EngineState {
    EngineFrameCallback frameCallback = nullptr;
    void *frameUserData = nullptr;
};

struct EngineViewState {
    HWND window = nullptr;
};

struct EnginePluginRegistrarState {
    std::string name;
};

// The engine and view live inside the controller, so the references that the getters hand out are
// valid only until the controller is destroyed. The two flags let a test make either getter return
// null although the controller itself exists.
struct EngineViewControllerState {
    EngineState engine;
    EngineViewState view;
    bool hasEngine = true;
    bool hasView = true;
};

namespace {

constexpr UINT frameDrawn = WM_APP + 1;
constexpr const wchar_t viewClassName[] = L"KestrumStandInView";

// The view's window procedure has no pointer to its controller, so the latest one created is kept
// here. Destroying that controller clears it.
EngineViewControllerState *g_controller = nullptr;

std::string utf8Of(const wchar_t *text)
{
    if (!text)
        return {};
    // With a length of -1 the count includes the terminating zero: "ab" gives 3, and 2 bytes are
    // kept. A size of 1 is an empty text and 0 is a failed conversion, and both return an empty
    // string.
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1)
        return {};
    std::string out(static_cast<size_t>(size - 1), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    return out;
}

// The format may use up to four %ld fields; printf ignores the arguments that a shorter format
// leaves over.
void logf(const char *format, long a = 0, long b = 0, long c = 0, long d = 0)
{
    char line[256];
    std::snprintf(line, sizeof line, format, a, b, c, d);
    standinLog(line);
}

void logWindow(const char *what, HWND top)
{
    RECT frame{};
    ::GetWindowRect(top, &frame);
    wchar_t className[128] = {};
    ::GetClassNameW(top, className, 128);
    wchar_t title[128] = {};
    ::GetWindowTextW(top, title, 128);
    // Class name and title are logged as hexadecimal, so spaces or letters outside ASCII in them
    // cannot break up the line.
    standinLog(std::string(what) + " class=" + hexOf(utf8Of(className)) + " title=" + hexOf(utf8Of(title)));
    logf("window x=%ld y=%ld width=%ld height=%ld", frame.left, frame.top, frame.right - frame.left,
         frame.bottom - frame.top);
}

// Client rectangles start at 0,0, so right and bottom are the width and height. Equal child and
// client sizes in the log mean that the view fills its parent.
void logChild(const char *what, HWND view)
{
    RECT child{};
    ::GetClientRect(view, &child);
    RECT client{};
    ::GetClientRect(::GetParent(view), &client);
    char line[200];
    std::snprintf(line, sizeof line, "%s child=%ldx%ld client=%ldx%ld", what, child.right, child.bottom,
                  client.right, client.bottom);
    standinLog(line);
}

void playFirstFrame(HWND view)
{
    // Without a waiting callback nothing is logged or played, so a redraw after the first frame
    // has no further effect.
    if (!g_controller || !g_controller->engine.frameCallback)
        return;
    HWND top = ::GetAncestor(view, GA_ROOT);
    // Logged on both sides of the callback, so the log tells whether the window was still hidden
    // until the first frame and shown by it.
    logf("frame visible-before=%ld", ::IsWindowVisible(top) ? 1 : 0);
    EngineFrameCallback callback = g_controller->engine.frameCallback;
    // Cleared before the call so that it runs once, and so that a new callback set from inside it
    // is not wiped afterwards.
    g_controller->engine.frameCallback = nullptr;
    callback(g_controller->engine.frameUserData);
    logf("shown visible=%ld", ::IsWindowVisible(top) ? 1 : 0);
    logWindow("top", top);
    logChild("filled", view);

    // The messages below are sent, so each has been handled before the next step runs. Only the
    // close is posted: it waits in the queue until this function, which runs inside the view's own
    // window procedure, has returned.
    if (standinSetting("KESTRUM_STANDIN_SCRIPT") != "close")
        return;
    ::SetWindowPos(top, nullptr, 0, 0, 900, 500, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    logChild("resized", view);
    // Stands for a move to a monitor at 120 DPI, with a suggested place of 1600 by 900 at 100,120.
    // A host that takes the suggestion logs just those numbers in the "moved" line.
    RECT suggested{100, 120, 1700, 1020};
    ::SendMessageW(top, WM_DPICHANGED, MAKEWPARAM(120, 120), reinterpret_cast<LPARAM>(&suggested));
    RECT moved{};
    ::GetWindowRect(top, &moved);
    logf("moved x=%ld y=%ld width=%ld height=%ld", moved.left, moved.top, moved.right - moved.left,
         moved.bottom - moved.top);
    ::SendMessageW(top, WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0);
    ::SendMessageW(top, WM_FONTCHANGE, 0, 0);
    ::PostMessageW(top, WM_CLOSE, 0, 0);
}

LRESULT CALLBACK viewProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case frameDrawn:
        playFirstFrame(window);
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = ::BeginPaint(window, &paint);
        RECT area;
        ::GetClientRect(window, &area);
        HBRUSH fill = ::CreateSolidBrush(RGB(0xF4, 0xF7, 0xFA));
        ::FillRect(dc, &area, fill);
        ::DeleteObject(fill);
        ::SetBkMode(dc, TRANSPARENT);
        ::DrawTextW(dc, L"Engine view (stand-in)", -1, &area, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        ::EndPaint(window, &paint);
        return 0;
    }
    default:
        return ::DefWindowProcW(window, message, wparam, lparam);
    }
}

HWND makeViewWindow(int width, int height)
{
    // A window class can be registered only once under a name and module, so later views reuse the
    // first registration.
    static bool registered = false;
    HINSTANCE module = ::GetModuleHandleW(L"kestrum_engine.dll");
    if (!registered) {
        WNDCLASSW viewClass{};
        viewClass.lpfnWndProc = viewProcedure;
        viewClass.hInstance = module;
        viewClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
        viewClass.lpszClassName = viewClassName;
        ::RegisterClassW(&viewClass);
        registered = true;
    }
    // A child window needs a parent, and the host's window is not known yet. It starts under the
    // message-only window, off screen, and appears once the host moves it into a visible window.
    return ::CreateWindowExW(0, viewClassName, L"", WS_CHILD | WS_VISIBLE, 0, 0, width, height, HWND_MESSAGE,
                             nullptr, module, nullptr);
}

} // namespace

extern "C" {

// Everything the host passed is logged before any failure is played, so the "create" line is there
// even when null is returned.
EngineViewControllerRef EngineViewControllerCreate(int width, int height, const EngineProjectProperties *project)
{
    std::string line = "create width=" + std::to_string(width) + " height=" + std::to_string(height);
    line += " assets=" + hexOf(utf8Of(project->assetsPath));
    line += " icu=" + hexOf(utf8Of(project->icuDataPath));
    line += " library=" + hexOf(utf8Of(project->applicationLibraryPath));
    line += std::string(" entry=") + (project->entryPointName ? project->entryPointName : "default");
    line += " args=" + std::to_string(project->entryPointArgumentCount);
    for (int i = 0; i < project->entryPointArgumentCount; ++i)
        line += " " + hexOf(project->entryPointArguments[i]);
    standinLog(line);

    // "controller" makes creation itself fail, "engine" keeps the view but hides the engine, and
    // "view" creates no window at all. Any other text, or none, gives a complete controller.
    const std::string failure = standinSetting("KESTRUM_STANDIN_FAIL");
    if (failure == "controller")
        return nullptr;
    auto *controller = new EngineViewControllerState;
    controller->hasEngine = failure != "engine";
    controller->hasView = failure != "view";
    if (controller->hasView)
        controller->view.window = makeViewWindow(width, height);
    g_controller = controller;
    return controller;
}

// The call is logged even for null. The window goes before the controller that holds its handle,
// and the global pointer is cleared only if it names this controller, so a newer one stays in
// place.
void EngineViewControllerDestroy(EngineViewControllerRef controller)
{
    standinLog("destroy");
    if (controller && controller->view.window)
        ::DestroyWindow(controller->view.window);
    if (g_controller == controller)
        g_controller = nullptr;
    delete controller;
}

EngineRef EngineViewControllerGetEngine(EngineViewControllerRef controller)
{
    return controller && controller->hasEngine ? &controller->engine : nullptr;
}

EngineViewRef EngineViewControllerGetView(EngineViewControllerRef controller)
{
    return controller && controller->hasView ? &controller->view : nullptr;
}

// False tells the host that the message was not handled here, so its own window procedure has to
// deal with it.
bool EngineViewControllerHandleTopLevelWindowProc(EngineViewControllerRef, HWND, UINT, WPARAM, LPARAM, LRESULT *)
{
    return false;
}

// The frame is posted rather than played here, so it arrives through the host's message loop after
// this call has returned. Without a view window only the log line is left.
void EngineViewControllerForceRedraw(EngineViewControllerRef controller)
{
    standinLog("redraw");
    if (controller && controller->view.window)
        ::PostMessageW(controller->view.window, frameDrawn, 0, 0);
}

HWND EngineViewGetNativeWindow(EngineViewRef view)
{
    return view ? view->window : nullptr;
}

EnginePluginRegistrarRef EngineGetPluginRegistrar(EngineRef, const char *name)
{
    standinLog(std::string("registrar ") + name);
    // One registrar serves every plug-in: the reference stays valid for the life of the process,
    // but each call overwrites the name.
    static EnginePluginRegistrarState registrar;
    registrar.name = name;
    return &registrar;
}

// The engine must not be null. A second call before the frame replaces the first callback.
void EngineSetNextFrameCallback(EngineRef engine, EngineFrameCallback callback, void *userData)
{
    standinLog("frame-callback");
    engine->frameCallback = callback;
    engine->frameUserData = userData;
}

void EngineReloadSystemFonts(EngineRef)
{
    standinLog("reload-fonts");
}

// Without the setting the answer is 96, the Windows default; a setting of "144" gives 144. The
// monitor is logged only as given or not, since its handle differs between runs.
UINT EngineDesktopGetDpiForMonitor(HMONITOR monitor)
{
    const std::string setting = standinSetting("KESTRUM_STANDIN_DPI");
    const UINT dpi = setting.empty() ? 96 : static_cast<UINT>(std::strtoul(setting.c_str(), nullptr, 10));
    logf("dpi monitor=%ld value=%ld screen=%ldx%ld", monitor ? 1 : 0, static_cast<long>(dpi),
         ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN));
    return dpi;
}

void EngineDesktopResyncOutputStreams(void)
{
    standinLog("resync-streams");
}

} // extern "C"
