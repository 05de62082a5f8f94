/*
 * Wraps one top-level window in an object and routes its messages there. create() registers the
 * shared window class when needed and passes the object along with the creation call;
 * windowProcedure() stores that pointer in the window and from then on forwards messages to the
 * virtual handleMessage(). Derived classes add their content through createContent() and
 * releaseContent(). Closing by the user and destroy() both end in WM_DESTROY, so the teardown is
 * written to be entered twice.
 */
#include "win32_window.h"

#include "engine_embedding.h"
#include "resources/resource.h"

#include <dwmapi.h>

namespace {

constexpr const wchar_t windowClassName[] = L"KESTRUM_MAIN_WINDOW";

// Older SDK headers lack the name; the value is what Windows 10 and 11 read.
constexpr DWORD useImmersiveDarkMode = 20;

constexpr const wchar_t personalizeKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

// The fraction is cut off, not rounded: 10 at a factor of 1.25 is 12.5 and gives 12.
int scaled(unsigned value, double factor)
{
    return static_cast<int>(value * factor);
}

void enableNonClientDpiScaling(HWND window)
{
    HMODULE user32 = ::LoadLibraryA("User32.dll");
    if (user32 == nullptr)
        return;
    using EnableNonClientDpiScaling = BOOL(WINAPI *)(HWND);
    // Looked up at run time because Windows releases before 10 version 1607 do not export it;
    // linking to it directly would keep the program from starting there.
    auto enable = reinterpret_cast<EnableNonClientDpiScaling>(
        reinterpret_cast<void *>(::GetProcAddress(user32, "EnableNonClientDpiScaling")));
    if (enable != nullptr)
        enable(window);
    ::FreeLibrary(user32);
}

} // namespace

// Counts Win32Window objects, not open windows: an object counts from its constructor on, even
// before create().
int Win32Window::s_liveWindows = 0;
bool Win32Window::s_classRegistered = false;

Win32Window::Win32Window()
{
    ++s_liveWindows;
}

Win32Window::~Win32Window()
{
    // Lowered before destroy(), so that the last object finds zero there and reaches the step that
    // unregisters the class.
    --s_liveWindows;
    destroy();
}

bool Win32Window::create(const wchar_t *title, const Point &origin, const Size &size)
{
    // Lets create() be called again on the same object: the earlier content and window go first.
    destroy();
    HINSTANCE module = ::GetModuleHandleW(nullptr);
    if (!s_classRegistered) {
        WNDCLASSW windowClass{};
        windowClass.style = CS_HREDRAW | CS_VREDRAW;
        windowClass.lpfnWndProc = windowProcedure;
        windowClass.cbClsExtra = 0;
        windowClass.cbWndExtra = 0;
        windowClass.hInstance = module;
        windowClass.hIcon = ::LoadIconW(module, MAKEINTRESOURCEW(IDI_APP_ICON));
        windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
        // With no background brush the system does not erase the client area, which the child
        // content is meant to cover.
        windowClass.hbrBackground = nullptr;
        windowClass.lpszMenuName = nullptr;
        windowClass.lpszClassName = windowClassName;
        ::RegisterClassW(&windowClass);
        s_classRegistered = true;
    }

    const POINT target{static_cast<LONG>(origin.x), static_cast<LONG>(origin.y)};
    // The unscaled origin picks the monitor; a point outside every screen gets the nearest one.
    HMONITOR monitor = ::MonitorFromPoint(target, MONITOR_DEFAULTTONEAREST);
    // At 144 DPI the scale is 1.5, so an origin of 10,10 and a size of 1280 x 720 become 15,15 and
    // 1920 x 1080.
    const double scale = EngineDesktopGetDpiForMonitor(monitor) / 96.0;

    // The last argument carries this object to WM_NCCREATE, where m_window is set before the call
    // returns. The style lacks WS_VISIBLE, so the window starts hidden.
    HWND window = ::CreateWindowExW(0, windowClassName, title, WS_OVERLAPPEDWINDOW, scaled(origin.x, scale),
                                    scaled(origin.y, scale), scaled(size.width, scale), scaled(size.height, scale),
                                    nullptr, nullptr, module, this);
    if (window == nullptr)
        return false;
    updateTitleBarTheme(window);
    return createContent();
}

bool Win32Window::show()
{
    return ::ShowWindow(m_window, SW_SHOWNORMAL) != 0;
}

void Win32Window::destroy()
{
    releaseContent();
    // DestroyWindow sends WM_DESTROY before it returns, and that handler clears m_window and calls
    // destroy() again. The null check keeps the inner call from destroying the same window a
    // second time.
    if (m_window != nullptr) {
        ::DestroyWindow(m_window);
        m_window = nullptr;
    }
    if (s_liveWindows == 0 && s_classRegistered) {
        ::UnregisterClassW(windowClassName, nullptr);
        s_classRegistered = false;
    }
}

void Win32Window::setChildContent(HWND content)
{
    m_childContent = content;
    ::SetParent(content, m_window);
    const RECT frame = clientArea();
    ::MoveWindow(content, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top, TRUE);
    ::SetFocus(content);
}

void Win32Window::setQuitOnClose(bool quitOnClose)
{
    m_quitOnClose = quitOnClose;
}

RECT Win32Window::clientArea() const
{
    RECT frame{};
    ::GetClientRect(m_window, &frame);
    return frame;
}

LRESULT Win32Window::handleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_DESTROY:
        // Cleared first because the window is already being destroyed, so destroy() must only
        // release the content.
        m_window = nullptr;
        destroy();
        if (m_quitOnClose)
            ::PostQuitMessage(0);
        return 0;
    case WM_DPICHANGED: {
        // Windows passes the rectangle that suits the new DPI in lparam. Applying it changes the
        // size, and the resulting WM_SIZE refits the child.
        const auto *suggested = reinterpret_cast<const RECT *>(lparam);
        ::SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                       suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_SIZE:
        // Null until setChildContent() has run; the first WM_SIZE can come before that.
        if (m_childContent != nullptr) {
            const RECT frame = clientArea();
            ::MoveWindow(m_childContent, frame.left, frame.top, frame.right - frame.left,
                         frame.bottom - frame.top, TRUE);
        }
        return 0;
    case WM_ACTIVATE:
        // Focus goes on to the child, since keyboard input would otherwise stay with the frame
        // window.
        if (m_childContent != nullptr)
            ::SetFocus(m_childContent);
        return 0;
    case WM_DWMCOLORIZATIONCOLORCHANGED:
        updateTitleBarTheme(window);
        return 0;
    default:
        return ::DefWindowProcW(m_window, message, wparam, lparam);
    }
}

bool Win32Window::createContent()
{
    return true;
}

void Win32Window::releaseContent() {}

LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_NCCREATE) {
        // For this message lparam points to the creation data, whose lpCreateParams is the object
        // given to CreateWindowExW.
        const auto *creation = reinterpret_cast<const CREATESTRUCTW *>(lparam);
        auto *owner = static_cast<Win32Window *>(creation->lpCreateParams);
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(owner));
        // The scaling call has to be made while WM_NCCREATE is handled; later it has no effect.
        enableNonClientDpiScaling(window);
        owner->m_window = window;
        return ::DefWindowProcW(window, message, wparam, lparam);
    }
    // Messages sent before WM_NCCREATE, such as WM_GETMINMAXINFO, find no stored object and get
    // the default handling.
    if (auto *owner = reinterpret_cast<Win32Window *>(::GetWindowLongPtrW(window, GWLP_USERDATA)))
        return owner->handleMessage(window, message, wparam, lparam);
    return ::DefWindowProcW(window, message, wparam, lparam);
}

void updateTitleBarTheme(HWND window)
{
    DWORD lightTheme = 0;
    DWORD size = sizeof(lightTheme);
    const LSTATUS read = ::RegGetValueW(HKEY_CURRENT_USER, personalizeKey, L"AppsUseLightTheme", RRF_RT_REG_DWORD,
                                        nullptr, &lightTheme, &size);
    if (read != ERROR_SUCCESS)
        return;
    // The setting says whether apps are light, so it is inverted: 0 gives TRUE, 1 gives FALSE.
    const BOOL dark = lightTheme == 0 ? TRUE : FALSE;
    ::DwmSetWindowAttribute(window, useImmersiveDarkMode, &dark, sizeof(dark));
}
