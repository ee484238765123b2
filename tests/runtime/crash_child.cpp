// A small program with the normal start's crash hook, for the crash-log
// process tests: it panics on a named worker thread, lets a fatal signal hit
// one, lets an exception escape the main thread, throws from the update of
// a real window under the launcher's guard, or from the window's start.
#include <csignal>
#include <cstring>
#include <expected>
#include <stdexcept>
#include <string>

#include "common/worker_thread.hpp"
#include "runtime/crash_log.hpp"
#include "runtime/gui_launch.hpp"
#include "runtime/renderer_run.hpp"

namespace {

// The window's second frame throws: a std::exception with a text, or a value without one.
int window_panic(bool with_text) {
    kantar::WindowOptions options;
    options.title = "kantar-panic-window";
    kantar::FrameHooks hooks;
    hooks.update = [with_text](kantar::Frame& frame) {
        if (frame.number() < 2) return;
        if (with_text) throw std::runtime_error("pencere güncellemesi bozuk");
        throw 7;
    };
    const kantar::ArgumentList args;
    kantar::InstanceLock lock;
    kantar::WindowStart start{args, kantar::RendererChoice::OpenGl, kantar::RendererChoice::OpenGl, lock, {}};
    return kantar::start_window_run(
        start, [&] { return kantar::run_window_with_renderer(kantar::RendererChoice::OpenGl, options, hooks); });
}

// The window's run itself throws before any window opens: a std::exception
// with a text or an empty one, a thrown string, or a value with no text.
int start_throws(const std::string& kind) {
    const kantar::ArgumentList args;
    kantar::InstanceLock lock;
    kantar::WindowStart start{args, kantar::RendererChoice::OpenGl, kantar::RendererChoice::OpenGl, lock, {}};
    return kantar::start_window_run(start, [&]() -> std::expected<void, std::string> {
        if (kind == "text") throw std::runtime_error("başlatma bozuk");
        if (kind == "empty") throw std::runtime_error("");
        if (kind == "string") throw std::string("metin olarak atıldı");
        throw 7;
    });
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    kantar::install_crash_hook();
    const std::string mode = argv[1];
    if (mode == "panic") {
        auto w = kantar::WorkerThread::spawn("seri", [] { throw std::runtime_error("telgraf bozuk"); });
        if (!w) return 3;
        // The program goes on after a worker's panic.
        return w->join() ? 0 : 4;
    }
    if (mode == "signal") {
        auto w = kantar::WorkerThread::spawn("http", [] { std::raise(SIGSEGV); });
        if (!w) return 3;
        (void)w->join();
        return 5;  // never reached: the signal ends the process
    }
    if (mode == "terminate") throw std::runtime_error("ana iş parçacığı");
    if (mode == "window-panic") return window_panic(true);
    if (mode == "window-panic-untyped") return window_panic(false);
    if (mode == "start-throws" && argc > 2) return start_throws(argv[2]);
    return 2;
}
