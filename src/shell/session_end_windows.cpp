// Windows ends a program from outside in two ways: console events (Ctrl+C,
// Ctrl+Break, the console closed, logoff, shutdown) for a program that has a
// console, and WM_QUERYENDSESSION / WM_ENDSESSION to the top-level windows of
// every thread. Both arrive on threads of their own here and only note the
// request, which the frame loop answers with the orderly exit. The system
// ends the process once such a handler returns, so for the final events the
// handler waits a little for that exit instead of returning at once.
#include <windows.h>

#include <atomic>
#include <csignal>

#include "common/worker_thread.hpp"
#include "shell/session_end.hpp"

namespace kantar {

namespace {

// 0: nothing; a signal number standing for the event. The first cause stays.
std::atomic<int> g_request{0};
std::atomic<bool> g_watching{false};

// About what Windows grants a console handler or a window at shutdown.
constexpr DWORD kExitGraceMs = 4500;

void note(int cause) {
    int none = 0;
    g_request.compare_exchange_strong(none, cause);
}

// The process ends (main returns) while this sleeps; past the grace the
// system's own ending goes ahead.
void wait_for_orderly_exit() { Sleep(kExitGraceMs); }

BOOL WINAPI on_console_event(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
            note(SIGINT);
            return TRUE;
        case CTRL_BREAK_EVENT:
            note(SIGBREAK);
            return TRUE;
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            note(SIGTERM);
            wait_for_orderly_exit();
            return TRUE;
        default:
            return FALSE;
    }
}

LRESULT CALLBACK session_window_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_QUERYENDSESSION:
            return TRUE;
        case WM_ENDSESSION:
            if (wp) {
                note(SIGTERM);
                wait_for_orderly_exit();
            }
            return 0;
        default:
            return DefWindowProcW(w, msg, wp, lp);
    }
}

// A hidden top-level window (a message-only one gets no session messages)
// with its own message loop, so the GUI thread is never the one that waits.
void session_window_loop() {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSW cls{};
    cls.lpfnWndProc = &session_window_proc;
    cls.hInstance = instance;
    cls.lpszClassName = L"PAVRONKantarSessionEnd";
    if (!RegisterClassW(&cls) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return;
    HWND w = CreateWindowExW(WS_EX_TOOLWINDOW, cls.lpszClassName, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, instance,
                             nullptr);
    if (!w) return;
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0) > 0) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
}

}  // namespace

void watch_end_signals() {
    if (g_watching.exchange(true)) return;
    SetConsoleCtrlHandler(&on_console_event, TRUE);
    // Lives as long as the process; the system ends it with the process.
    auto thread = WorkerThread::spawn("oturum", &session_window_loop);
    if (thread) thread->detach();
}

// Windows has no display connection that can go away under the program.
void watch_display_connection(void*) {}
void watch_toolkit_display(void*) {}
bool display_connection_lost(void*) { return false; }

SessionEnd session_end_request() {
    const int v = g_request.load();
    if (v == 0) return {};
    return {SessionEndCause::Signal, v};
}

}  // namespace kantar
