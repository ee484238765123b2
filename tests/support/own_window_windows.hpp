// This process's own top-level window of a class or title: the Windows
// suites run side by side under one wine desktop, where other processes have
// windows of the same class and title, and FindWindowW returns whichever
// comes first.
#pragma once

#include <windows.h>

namespace kantar::testing {

// `window_class` or `title` may be null (any).
inline HWND own_top_level_window(const wchar_t* window_class, const wchar_t* title) {
    HWND w = nullptr;
    while ((w = FindWindowExW(nullptr, w, window_class, title)) != nullptr) {
        DWORD pid = 0;
        GetWindowThreadProcessId(w, &pid);
        if (pid == GetCurrentProcessId()) return w;
    }
    return nullptr;
}

}  // namespace kantar::testing
