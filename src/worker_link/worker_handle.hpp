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

#include "common/stop_signal.hpp"
#include "common/worker_thread.hpp"

namespace kantar {

using StopFlag = std::shared_ptr<StopSignal>;

inline StopFlag make_stop_flag() { return std::make_shared<StopSignal>(false); }

struct WorkerHandle {
    StopFlag stop;        // set by the owner, only read by the thread
    WorkerThread thread;  // join handle with its finished flag

    void request_stop() const {
        if (stop) stop->store(true, std::memory_order_release);
    }
    bool stop_requested() const { return stop && stop->load(std::memory_order_acquire); }
    bool is_finished() const { return thread.is_finished(); }
    // Waits for the thread; the panic text when its body threw.
    [[nodiscard]] std::optional<std::string> join() { return thread.join(); }
};

// Waits `duration` and returns early, at once, when `stop` is set. The flag is
// looked at before waiting. True when it ended because of the flag.
template <class Rep, class Period>
bool sleep_unless_stopped(const StopSignal& stop, std::chrono::duration<Rep, Period> duration) {
    // A settings value near the 64-bit limit must not overflow the conversion.
    constexpr auto kLongest = std::chrono::hours(24 * 365 * 100);
    if (duration > kLongest) return stop.wait_for(kLongest);
    return stop.wait_for(std::chrono::ceil<std::chrono::nanoseconds>(duration));
}

}  // namespace kantar
