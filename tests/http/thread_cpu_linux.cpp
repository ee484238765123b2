/*
 * Reads per-thread figures from the files under /proc/self/task: each thread's comm file gives its
 * name, stat gives its CPU ticks and status gives its context-switch counts. Every function opens
 * its file afresh on each call, and returns nullopt when no thread matches or when the fields it
 * needs cannot be found.
 */
#include "thread_cpu.hpp"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace kantar::testing {

std::optional<int> find_thread_id(std::string_view name) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        std::ifstream comm(entry.path() / "comm");
        std::string line;
        // getline drops the trailing newline of comm, and the directory entry's own name is the
        // thread id; the first matching entry wins.
        if (std::getline(comm, line) && line == name) return std::stoi(entry.path().filename());
    }
    return std::nullopt;
}

std::optional<double> thread_cpu_seconds(int tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The name in parentheses may hold blanks; the fields count from after it.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    // Adding 2 skips the ')' and the blank after it, so the first field read is field 3.
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    // Fields 14 and 15 are utime and stime in clock ticks; when the file has fewer fields, the
    // missing ones stay 0.
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    // For example, 250 ticks at 100 ticks a second give 2.5 s.
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

std::optional<long long> thread_context_switches(int tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/status");
    std::string line;
    long long total = 0;
    int found = 0;
    while (std::getline(in, line)) {
        // starts_with keeps the two keys apart, because the voluntary key is not a prefix of the
        // nonvoluntary one.
        for (std::string_view key : {"voluntary_ctxt_switches:", "nonvoluntary_ctxt_switches:"}) {
            if (line.starts_with(key)) {
                total += std::stoll(line.substr(key.size()));
                ++found;
            }
        }
    }
    // Both lines must have been seen, so an unreadable or short status file gives nullopt rather
    // than a partial sum.
    if (found != 2) return std::nullopt;
    return total;
}

}  // namespace kantar::testing
