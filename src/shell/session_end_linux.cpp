// Signal handlers may only make async-signal-safe calls: they store the
// signal in a lock-free atomic and the frame loop, which wakes at least
// every 100 ms, acts on it. The X side uses Xlib's exit handler (libX11
// 1.7+), which may return instead of ending the process.
#include <X11/Xlib.h>
#include <signal.h>

#include <atomic>

#include "shell/session_end.hpp"

namespace kantar {

namespace {

constexpr int kDisplayLost = -1;
constexpr int kEndSignals[] = {SIGTERM, SIGINT, SIGHUP};

// 0: nothing; a signal number; kDisplayLost. The first cause stays.
std::atomic<int> g_request{0};
static_assert(std::atomic<int>::is_always_lock_free);
bool g_watching = false;  // GUI thread only

void note(int cause) {
    int none = 0;
    g_request.compare_exchange_strong(none, cause);
}

void on_end_signal(int sig) { note(sig); }

// Runs for every display; a toolkit's own handler would end the process here.
int on_io_error(Display*) {
    note(kDisplayLost);
    return 0;
}

void on_io_error_exit(Display*, void*) { note(kDisplayLost); }

}  // namespace

void watch_end_signals() {
    struct sigaction sa {};
    sa.sa_handler = &on_end_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : kEndSignals) sigaction(sig, &sa, nullptr);
}

void watch_display_connection(void* x_display) {
    g_watching = true;
    XSetIOErrorHandler(&on_io_error);
    if (x_display != nullptr) XSetIOErrorExitHandler(static_cast<Display*>(x_display), &on_io_error_exit, nullptr);
}

void watch_toolkit_display(void* x_display) {
    if (g_watching) watch_display_connection(x_display);
}

bool display_connection_lost(void* x_display) {
    if (x_display != nullptr) XSync(static_cast<Display*>(x_display), False);
    return g_request.load() == kDisplayLost;
}

SessionEnd session_end_request() {
    const int v = g_request.load();
    if (v == 0) return {};
    if (v == kDisplayLost) return {SessionEndCause::DisplayLost, 0};
    return {SessionEndCause::Signal, v};
}

}  // namespace kantar
