// A top-level Win32 window that sizes itself by the monitor's DPI, follows
// the system's dark or light title bar, and can host one child window that
// fills its client area.
#pragma once

#include <windows.h>

class Win32Window {
public:
    struct Point {
        unsigned x;
        unsigned y;
    };
    struct Size {
        unsigned width;
        unsigned height;
    };

    Win32Window();
    virtual ~Win32Window();
    Win32Window(const Win32Window &) = delete;
    Win32Window &operator=(const Win32Window &) = delete;

    // Creates the window, hidden, at the origin and size given in pixels at
    // 96 DPI and scaled to the DPI of the monitor there; then its content.
    bool create(const wchar_t *title, const Point &origin, const Size &size);
    // Shows the window; true when it was visible before.
    bool show();
    void destroy();
    void setChildContent(HWND content);
    void setQuitOnClose(bool quitOnClose);
    RECT clientArea() const;
    HWND handle() const { return m_window; }

protected:
    virtual LRESULT handleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    virtual bool createContent();
    virtual void releaseContent();

private:
    friend LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

    bool m_quitOnClose = false;
    HWND m_window = nullptr;
    HWND m_childContent = nullptr;

    static int s_liveWindows;
    static bool s_classRegistered;
};

LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// Dark title bar when the system's apps use the dark theme; unchanged when
// the setting cannot be read.
void updateTitleBarTheme(HWND window);
