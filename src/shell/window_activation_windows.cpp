// The running copy's main window by its class and its title.
#include <windows.h>

#include "common/utf16.hpp"
#include "shell/main_window_class_windows.hpp"
#include "shell/window_activation.hpp"

namespace kantar {

bool activate_existing_window(std::string_view title) {
    const std::wstring wide = widen_utf8(title);
    HWND w = FindWindowW(kMainWindowClass, wide.c_str());
    if (!w) return false;
    if (!IsWindowVisible(w)) ShowWindow(w, SW_SHOW);
    if (IsIconic(w)) ShowWindow(w, SW_RESTORE);
    // The system may refuse the foreground; the window was found all the same.
    SetForegroundWindow(w);
    return true;
}

}  // namespace kantar
