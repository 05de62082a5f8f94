// The window manager's attribute call, recorded instead of applied.
#include "standin_log.h"

#include <windows.h>

#include <cstdio>

extern "C" __declspec(dllexport) HRESULT WINAPI DwmSetWindowAttribute(HWND, DWORD attribute, LPCVOID value,
                                                                     DWORD size)
{
    char line[120];
    // The value is read only when it is present and four bytes long; otherwise 999 is logged. A
    // four-byte TRUE, for instance, gives "value=1 size=4".
    const unsigned flag = (value && size == 4) ? *static_cast<const unsigned *>(value) : 999;
    std::snprintf(line, sizeof line, "dwm attribute=%lu value=%u size=%lu", static_cast<unsigned long>(attribute),
                  flag, static_cast<unsigned long>(size));
    standinLog(line);
    return S_OK;
}
