// A file another program holds for a moment: real-time virus scanners, indexers
// and backup tools open a freshly written file right after it is closed, and a
// rename or open of it is refused until they let go. Such a step is tried again
// for about two seconds, with a short, growing pause, before its error counts.
#pragma once

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <thread>
#include <type_traits>
#include <utility>

namespace kantar {

// Whether a step on `files` (names in one folder) that failed with this
// error met a passing hold, worth trying again. On Windows: a sharing or lock
// violation, and "access denied", which a file being deleted or held by a
// scanner gives too, unless the refusal lasts: one of the files is read-only,
// or the folder takes no new file. Nothing on Linux, where no other program
// can hold a file against us.
[[nodiscard]] bool os_error_is_busy(int error_number, std::initializer_list<std::filesystem::path> files);

// The time rule of the retries; the clock and the pause are seams for tests.
struct BusyWait {
    std::chrono::milliseconds limit{2000};
    std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
    std::function<void(std::chrono::milliseconds)> pause = [](std::chrono::milliseconds d) {
        std::this_thread::sleep_for(d);
    };
};

inline constexpr std::chrono::milliseconds kBusyFirstPause{10};
inline constexpr std::chrono::milliseconds kBusyLongestPause{100};

// Runs `step` until `is_busy` says its result is not a passing hold, or until
// `wait.limit` has passed since the first try; the last result is returned.
template <class Step, class IsBusy>
std::invoke_result_t<Step&> retry_while_busy(Step&& step, IsBusy&& is_busy, const BusyWait& wait = {}) {
    const auto start = wait.now();
    auto pause = kBusyFirstPause;
    for (;;) {
        auto result = step();
        if (!is_busy(std::as_const(result))) return result;
        const auto elapsed = wait.now() - start;
        if (elapsed >= wait.limit) return result;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(wait.limit - elapsed);
        wait.pause(std::min(pause, left));
        pause = std::min(pause * 2, kBusyLongestPause);
    }
}

}  // namespace kantar
