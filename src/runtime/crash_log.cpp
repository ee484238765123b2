/*
 * Writes panic and unhandled-exception reports to crash.log beside the settings file.
 * install_crash_hook sets crash_hook as the panic hook, chaining to the hook it replaced, and
 * on_terminate as the terminate handler. It also installs signal handlers for the same file.
 * claim_crash_report lets on_terminate report only when no earlier claim was made.
 */
#include "runtime/crash_log.hpp"

#include <atomic>
#include <exception>

#include <fmt/format.h>

#include "runtime/append_file.hpp"
#include "runtime/crash_signals.hpp"
#include "runtime/startup_log.hpp"
#include "settings/paths.hpp"

namespace kantar {

namespace {

// The hook active before install_crash_hook, called after the log line is written.
std::atomic<PanicHook> g_previous_hook{nullptr};
// Lock-free, so a signal handler may claim it too.
std::atomic<bool> g_crash_reported{false};
static_assert(std::atomic<bool>::is_always_lock_free);
std::terminate_handler g_previous_terminate = nullptr;

void default_panic_report(const PanicInfo& info) {
    fmt::print(stderr, "thread '{}' {}\n", crash_thread_name(info.thread_name), panic_description(info));
    std::fflush(stderr);
}

void crash_hook(const PanicInfo& info) { write_crash_log(g_previous_hook.load(), info); }

void silent_hook(const PanicInfo&) {}

[[noreturn]] void on_terminate() {
    // When the crash was already claimed, this skips straight to the previous handler and abort.
    if (claim_crash_report()) {
        const std::optional<std::string> message = panic_payload_text(std::current_exception());
        report_panic(current_thread_name(), message);
    }
    if (g_previous_terminate) g_previous_terminate();
    // A terminate handler must not return, so abort ends the process if the previous handler
    // returns or none was set.
    std::abort();
}

}  // namespace

// exchange returns the old value, so the first call gets true and every later call false.
bool claim_crash_report() { return !g_crash_reported.exchange(true); }

std::filesystem::path crash_file_path() { return config_file_path().replace_filename("crash.log"); }

std::string_view crash_thread_name(std::string_view name) {
    if (!name.empty()) return name;
    return on_main_thread() ? std::string_view("main") : std::string_view("adsız");
}

std::string panic_description(const PanicInfo& info) {
    std::string place;
    if (info.location)
        place = fmt::format("{}:{}:{}", info.location->file_name(), info.location->line(), info.location->column());
    // Without a location, place is empty and the text reads "panicked at "; a message follows on
    // its own line.
    if (!info.message) return "panicked at " + place;
    return fmt::format("panicked at {}:\n{}", place, *info.message);
}

std::string crash_log_line(const LocalTime& time, std::string_view thread_name, std::string_view description) {
    return fmt::format("[{}] windows-pavron-kantar v{} '{}' thread'i çöktü: {}\n", format_file_timestamp(time),
                       kStartupAppVersion, crash_thread_name(thread_name), description);
}

void write_crash_log(PanicHook previous, const PanicInfo& info) {
    append_to_file(crash_file_path(), crash_log_line(local_now(), info.thread_name, panic_description(info)));
    if (previous)
        previous(info);
    else
        default_panic_report(info);
}

void install_crash_hook() {
    PanicHook previous = set_panic_hook(&crash_hook);
    // Installing twice must not record crash_hook as its own predecessor, or it would call itself
    // without end.
    if (previous != &crash_hook) g_previous_hook.store(previous);
    std::terminate_handler old = std::set_terminate(&on_terminate);
    // The same guard keeps on_terminate from chaining to itself.
    if (old != &on_terminate) g_previous_terminate = old;
    install_crash_signal_handlers(crash_file_path());
}

void install_silent_panic_hook() { set_panic_hook(&silent_hook); }

}  // namespace kantar
