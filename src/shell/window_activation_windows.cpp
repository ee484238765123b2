// The running copy's main window by its title, any window class.
#include <windows.h>

#include "common/utf16.hpp"
#include "shell/window_activation.hpp"

namespace kantar {

bool activate_existing_window(std::string_view title) {
    const std::wstring wide = widen_utf8(title);
    HWND w = FindWindowW(nullptr, wide.c_str());
    if (!w) return false;
    if (!IsWindowVisible(w)) ShowWindow(w, SW_SHOW);
    if (IsIconic(w)) ShowWindow(w, SW_RESTORE);
    // The system may refuse the foreground; the window was found all the same.
    SetForegroundWindow(w);
    return true;
}

}  // namespace kantar
