// Fatal signals end in a crash.log line too. Everything the handler needs is
// prepared here beforehand, since it may only make async-signal-safe calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace kantar {

void install_crash_signal_handlers(const std::filesystem::path& crash_log);

// True once per process: the first of std::terminate and a fatal signal
// claims the crash line, so an abort after a logged terminate adds none.
bool claim_crash_report();
bool on_main_thread();

// "%Y-%m-%d %H:%M:%S.mmm" of a Unix time shifted by a fixed UTC offset,
// without localtime_r; writes 23 bytes, no terminator.
void format_timestamp_signal_safe(char* out, std::int64_t unix_seconds, int millis, long utc_offset_s);
// "SIGSEGV" and friends; "SIG?" for others.
std::string_view signal_name(int sig);

}  // namespace kantar
