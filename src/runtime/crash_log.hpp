// crash.log beside config.json: one line for every panic of any thread, from
// the guards' panic hook, std::terminate and fatal signals.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "common/local_time.hpp"
#include "common/worker_thread.hpp"

namespace kantar {

std::filesystem::path crash_file_path();

// The name a crash line shows: the given one, else "main" on the main thread,
// else "adsız".
std::string_view crash_thread_name(std::string_view name);
// "panicked at {file}:{line}:{column}:\n{message}", or only up to the place
// when the panic carries no text; with no location the place stays empty
// ("panicked at :\nSIGSEGV" for a fatal signal).
std::string panic_description(const PanicInfo& info);
// "[{time}] windows-pavron-kantar v1.3.6 '{thread}' thread'i çöktü: {description}\n".
std::string crash_log_line(const LocalTime& time, std::string_view thread_name, std::string_view description);

// The crash hook's body: the crash.log line, then the previous hook (the
// default report on the error output when there was none).
void write_crash_log(PanicHook previous, const PanicInfo& info);

// The normal start's crash hook, installed once, after the instance lock and
// before any other thread: the panic hook, std::terminate (chained) and the
// fatal signals SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT.
void install_crash_hook();
// The check window's hook: a panic neither writes crash.log nor prints anything.
void install_silent_panic_hook();

}  // namespace kantar
