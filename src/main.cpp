// The program's entry: "--check-runtime" ends at once, everything else is the
// start-up sequence.
#include <exception>

#include "common/worker_thread.hpp"
#include "runtime/command_line.hpp"
#include "runtime/gui_launch.hpp"
#include "runtime/startup.hpp"

int main(int argc, char** argv) {
    const kantar::ArgumentList args = kantar::process_argument_list(argc, argv);
    if (kantar::has_argument(args, kantar::kOptionCheckRuntime)) return kantar::kExitOk;
    try {
        return kantar::run_startup(args, &kantar::start_gui_window);
    } catch (...) {
        // An escaped panic of the main thread: the crash hook logs it (a check
        // window's silent hook does not), and the process fails like a panic.
        kantar::report_panic("", kantar::panic_payload_text(std::current_exception()));
        return 101;
    }
}
