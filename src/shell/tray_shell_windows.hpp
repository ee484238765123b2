// The shell calls of the Windows tray icon, replaceable by tests: a test
// decides what the shell answers (a busy Explorer answers an add with a
// failure though it took the icon) and sees every call made.
#pragma once

#include <functional>

namespace kantar {

struct TrayShellCalls {
    // Shell_NotifyIconW: the NIM_ message and its NOTIFYICONDATAW; empty: the real call.
    std::function<bool(unsigned message, void* data)> notify_icon;
    // ChangeWindowMessageFilterEx(owner, message, MSGFLT_ALLOW); empty: the real call.
    std::function<bool(void* owner, unsigned message)> allow_message;
};

// Used from then on by every icon of the process; returns the calls it replaces.
TrayShellCalls set_tray_shell_calls(TrayShellCalls calls);

}  // namespace kantar
