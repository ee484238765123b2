// The process's threads read from /proc, in the order the system made them.
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "app_fleet/fleet_rig.hpp"

namespace kantar::testing {

std::vector<ThreadSeen> threads_in_creation_order() {
    long pid_max = 32768;
    std::ifstream("/proc/sys/kernel/pid_max") >> pid_max;
    std::vector<ThreadSeen> threads;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        ThreadSeen t;
        t.id = std::stol(entry.path().filename().string());
        std::ifstream(entry.path() / "comm") >> t.name;
        threads.push_back(std::move(t));
    }
    // Thread ids grow until they wrap at pid_max; a span over half of it
    // means the low ones came after the wrap.
    const auto [lo, hi] = std::minmax_element(threads.begin(), threads.end(),
                                              [](const ThreadSeen& a, const ThreadSeen& b) { return a.id < b.id; });
    const bool wrapped = !threads.empty() && hi->id - lo->id > pid_max / 2;
    const auto key = [&](const ThreadSeen& t) { return wrapped && t.id < pid_max / 2 ? t.id + pid_max : t.id; };
    std::sort(threads.begin(), threads.end(),
              [&](const ThreadSeen& a, const ThreadSeen& b) { return key(a) < key(b); });
    return threads;
}

}  // namespace kantar::testing
