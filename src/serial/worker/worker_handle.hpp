// The owner's grip on a worker thread: a shared stop flag the thread polls and
// the thread itself. Both the serial worker and the HTTP server use this shape.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "common/worker_thread.hpp"

namespace kantar {

using StopFlag = std::shared_ptr<std::atomic<bool>>;

inline StopFlag make_stop_flag() { return std::make_shared<std::atomic<bool>>(false); }

struct WorkerHandle {
    StopFlag stop;        // set by the owner, only read by the thread
    WorkerThread thread;  // join handle with its finished flag

    void request_stop() const {
        if (stop) stop->store(true, std::memory_order_release);
    }
    bool stop_requested() const { return stop && stop->load(std::memory_order_acquire); }
    bool is_finished() const { return thread.is_finished(); }
    // Waits for the thread; the panic text when its body threw.
    std::optional<std::string> join() { return thread.join(); }
};

// Waits `duration`, in slices of at most 100 ms, and returns early once `stop`
// is set. The flag is looked at before the first slice. True when it ended
// because of the flag.
template <class Rep, class Period>
bool sleep_unless_stopped(const std::atomic<bool>& stop,
                          std::chrono::duration<Rep, Period> duration) {
    using Clock = std::chrono::steady_clock;
    constexpr auto kSlice = std::chrono::milliseconds(100);
    // A settings value near the 64-bit limit must not overflow the deadline.
    constexpr auto kLongest = std::chrono::hours(24 * 365 * 100);
    const auto wait = duration > kLongest ? Clock::duration(kLongest)
                                          : std::chrono::ceil<Clock::duration>(duration);
    const auto deadline = Clock::now() + wait;
    while (!stop.load(std::memory_order_acquire)) {
        const auto now = Clock::now();
        if (now >= deadline) return false;
        std::this_thread::sleep_for(std::min<Clock::duration>(deadline - now, kSlice));
    }
    return true;
}

}  // namespace kantar
