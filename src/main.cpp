// The program's entry: "--check-runtime" ends at once, everything else is the
// start-up sequence.
#include <exception>

#include <fmt/format.h>

#include "app/fleet/fleet.hpp"
#include "app/frame/frame_opengl.hpp"
#include "common/worker_thread.hpp"
#include "runtime/command_line.hpp"
#include "runtime/startup.hpp"

namespace {

// The fleet's window on OpenGL; the renderer choice and its fallback come later.
int start_window(kantar::WindowStart& start) {
    kantar::AppLaunch launch;
    launch.lock_error = start.lock_error;
    launch.test_profile = kantar::has_argument(start.args, kantar::kOptionTestProfile);
    launch.start_in_tray = kantar::has_argument(start.args, kantar::kOptionTray);
    auto run = kantar::run_opengl_window(kantar::fleet_window_options(), kantar::fleet_frame_hooks(std::move(launch)));
    if (!run) {
        fmt::print(stderr, "{}\n", run.error());
        return 1;
    }
    return kantar::kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
    const kantar::ArgumentList args = kantar::make_argument_list(argc, argv);
    if (kantar::has_argument(args, kantar::kOptionCheckRuntime)) return kantar::kExitOk;
    try {
        return kantar::run_startup(args, &start_window);
    } catch (...) {
        // An escaped panic of the main thread: the crash hook logs it (a check
        // window's silent hook does not), and the process fails like a panic.
        kantar::report_panic("", kantar::panic_payload_message(std::current_exception()));
        return 101;
    }
}
